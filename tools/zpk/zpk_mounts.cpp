// zpk mounts and zpk which: a game folder as the library sees it. The tool
// makes GAMEDIR its working directory, as the game's process has it, and
// then runs the library's own configuration reading, mount rules, path
// normalisation and lookups, so relative archive paths, duplicates and
// lookups resolve exactly as they do in the game.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "filesystem/diskfiles.h"
#include "filesystem/filesystem.h"
#include "platcore/platform.h"
#include "zpk_json.h"
#include "zpk_tool.h"

namespace fs = std::filesystem;

namespace zpktool {

namespace {

// A relative name, so it is read from the working directory and only found after OpenGameFolder
// has entered GAMEDIR.
const char kConfigFile[] = "qorin_zpks.vdf";

// The library's messages while a configuration is parsed or an archive is
// opened, kept for the report instead of being printed as they come.
std::vector<std::string>* g_captured = nullptr;

// Installed as the library's spew output while a CCapture lives. Trailing line ends are stripped
// so each message is one report line, e.g. "bad key\r\n" becomes "bad key". Lines left empty are
// dropped, and SPEW_CONTINUE is returned for every message. With no target set, nothing is kept.
SpewRetval_t CaptureSpew(SpewType_t kind, const char* text) {
  if (g_captured && text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) g_captured->push_back(line);
  }
  return SPEW_CONTINUE;
}

// Scoped redirection of the library's messages into one vector. The constructor installs
// CaptureSpew and keeps the previous output function; the destructor clears g_captured and
// restores that function. Only one capture should be alive at a time: ending an inner one would
// clear g_captured for the outer one too.
class CCapture {
 public:
  explicit CCapture(std::vector<std::string>* into) : m_previous(SetSpewOutputFunc(&CaptureSpew)) { g_captured = into; }
  ~CCapture() {
    g_captured = nullptr;
    SetSpewOutputFunc(m_previous);
  }

 private:
  SpewOutputFunc_t m_previous;
};

// The token written as "configStatus" in the JSON documents and named in the warning of `which`.
const char* StatusName(MountConfigStatus status) {
  switch (status) {
    case MountConfigStatus::kMounts: return "ok";
    case MountConfigStatus::kNoMountKey: return "no-mount-key";
    case MountConfigStatus::kMissing: return "missing";
    case MountConfigStatus::kUnparsable: return "unparsable";
  }
  return "?";
}

// One configured archive and what mounting it gave. `store` is set only when `result` is kMounted,
// and `messages` holds what the library said during that entry's MountArchive call.
struct Entry {
  MountConfiguration::Entry config;
  MountResult result = MountResult::kMissing;
  CPackedStore* store = nullptr;  // when mounted
  std::vector<std::string> messages;
};

// `entries` follows the configuration's order, while `mounted` follows the library's search order.
// The two can differ in length, since already-mounted, missing and empty entries have no store.
struct GameFolder {
  std::string dir;  // as given
  MountConfigStatus status = MountConfigStatus::kMissing;
  bool spewFileIo = false;
  std::vector<std::string> configMessages;
  std::vector<Entry> entries;
  std::vector<CPackedStore*> mounted;  // search order
};

// Enters GAMEDIR and mounts what its configuration names, through the
// library. False with a message when GAMEDIR cannot be entered.
bool OpenGameFolder(const std::string& dir, GameFolder* game) {
  game->dir = dir;
  std::error_code ec;
  // Changes the whole process's working directory, so relative bases in the configuration resolve
  // against GAMEDIR. A failure is reported through `ec` rather than an exception.
  fs::current_path(fs::u8path(dir), ec);
  // InitWorkingDirectory runs only when current_path succeeded, because `||` stops early. When
  // only it fails, the parentheses in the message are empty.
  if (ec || !InitWorkingDirectory()) {
    fprintf(stderr, "zpk: %s: cannot enter the folder (%s)\n", dir.c_str(), ec ? ec.message().c_str() : "");
    return false;
  }
  MountConfiguration config;
  {
    // The capture ends with this block, so the configuration's messages never mix with an
    // archive's mount messages.
    CCapture capture(&game->configMessages);
    game->status = ReadMountConfiguration(kConfigFile, &config);
  }
  // Taken whatever the status; it is only reported when the configuration has mounts.
  game->spewFileIo = config.spewFileIo;
  for (const MountConfiguration::Entry& c : config.entries) {
    Entry entry;
    entry.config = c;
    {
      CCapture capture(&entry.messages);
      // The base is passed as the configuration wrote it, so a relative one resolves against
      // GAMEDIR.
      entry.result = MountArchive(c.base.c_str());
    }
    // A new archive goes to the front of the list.
    if (entry.result == MountResult::kMounted) entry.store = MountedArchive(0);
    game->entries.push_back(std::move(entry));
  }
  // Walks the library's list from index 0 until MountedArchive returns null. This records the
  // search order as the library holds it, not the configuration's order.
  for (size_t i = 0; CPackedStore* store = MountedArchive(i); ++i) game->mounted.push_back(store);
  return true;
}

// Linear search by store pointer. It returns null when no entry of this run mounted the store, and
// callers then fall back to the store's own data.
const Entry* EntryOf(const GameFolder& game, const CPackedStore* store) {
  for (const Entry& e : game.entries)
    if (e.store == store) return &e;
  return nullptr;
}

// The base path as the configuration wrote it: the store itself keeps the
// absolute path it was opened from.
std::string BaseText(const GameFolder& game, const CPackedStore* store) {
  const Entry* e = EntryOf(game, store);
  // Falls back to the store's absolute BasePath when no entry owns the store.
  return e ? e->config.base : std::string(store->BasePath());
}

// A short token for the JSON "reason" member; ResultText gives the sentence for people.
const char* ResultName(MountResult result) {
  switch (result) {
    case MountResult::kMounted: return "mounted";
    case MountResult::kAlreadyMounted: return "already-mounted";
    case MountResult::kMissing: return "missing";
    case MountResult::kEmpty: return "empty";
  }
  return "?";
}

// For kEmpty, the last message captured during that entry's mount, if there is one, becomes the
// reason. For kMissing the directory file's name is built from the base, e.g. "zpk/core" gives
// "missing: cannot open zpk/core_dir.zpk".
std::string ResultText(const Entry& e) {
  switch (e.result) {
    case MountResult::kMounted: return "mounted";
    case MountResult::kAlreadyMounted: return "already mounted (an earlier entry has this absolute path)";
    case MountResult::kMissing: return "missing: cannot open " + e.config.base + "_dir.zpk";
    case MountResult::kEmpty:
      if (!e.messages.empty()) return "not an archive: " + e.messages.back();
      return "holds no files";
  }
  return "?";
}

// What the configuration says, for the text output; false when it names
// nothing to mount.
bool PrintConfigLine(const GameFolder& game) {
  const char* dir = game.dir.c_str();
  // Every status except kMounts returns false, and Mounts then exits with 1 before listing
  // anything.
  switch (game.status) {
    case MountConfigStatus::kMissing:
      printf("%s: no %s; the game mounts the application's installed depots instead\n", dir, kConfigFile);
      return false;
    case MountConfigStatus::kUnparsable:
      printf("%s: %s does not parse; the game's start-up fails\n", dir, kConfigFile);
      for (const std::string& m : game.configMessages) {
        // Parse errors come with a second line naming the keys around them.
        std::string text = m;
        // Each newline becomes "\n  ", and the search resumes 3 characters on, past the inserted
        // text, so the same newline is not found again. "a\nb" prints as "  a" and "    b",
        // keeping continuation lines under the message.
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3) text.replace(at, 1, "\n  ");
        printf("  %s\n", text.c_str());
      }
      return false;
    case MountConfigStatus::kNoMountKey:
      printf("%s: %s has no \"mount\" key; the game mounts the application's installed depots instead\n", dir,
             kConfigFile);
      return false;
    case MountConfigStatus::kMounts:
      // The plural is chosen by count: 1 gives "names 1 archive", 3 gives "names 3 archives".
      printf("%s: %s names %zu archive%s, spewfileio %s\n", dir, kConfigFile, game.entries.size(),
             game.entries.size() == 1 ? "" : "s", game.spewFileIo ? "on" : "off");
      return true;
  }
  return false;
}

// The first members shared by the `mounts` and `which` documents; written inside an object the
// caller has already begun.
void WriteConfigMembers(zpkjson::Writer& json, const GameFolder& game) {
  json.Member("gameDir", game.dir).Member("config", kConfigFile).Member("configStatus", StatusName(game.status));
  json.Member("spewfileio", game.spewFileIo);
  json.Key("configMessages").BeginArray();
  for (const std::string& m : game.configMessages) json.String(m);
  json.EndArray();
}

// `position` is a zero-based index into game.mounted, written one-based to match the "#N" of the
// text output. "name" is empty when no entry owns the store.
void WriteArchiveRef(zpkjson::Writer& json, const GameFolder& game, size_t position) {
  const Entry* e = EntryOf(game, game.mounted[position]);
  json.BeginObject().Member("position", int64_t(position + 1));
  json.Member("name", e ? e->config.name : std::string());
  json.Member("base", BaseText(game, game.mounted[position])).EndObject();
}

}  // namespace

// Exit codes: 2 for wrong arguments; 1 when GAMEDIR cannot be entered, the configuration names
// nothing, any mounted archive fails the quick check, or any entry is missing or empty; 0
// otherwise. Already-mounted entries do not count against the result.
int Mounts(int argc, char** argv) {
  // The flag is removed before the count is checked, so it may stand anywhere; argv[0] is then
  // GAMEDIR.
  bool asJson = TakeFlag(argc, argv, "--json");
  if (argc != 1) {
    fprintf(stderr, "zpk: mounts needs GAMEDIR\n");
    return 2;
  }
  GameFolder game;
  if (!OpenGameFolder(argv[0], &game)) return 1;
  // Soundness starts from the configuration status, so a folder without mounts can never report
  // ok.
  bool allSound = game.status == MountConfigStatus::kMounts;

  struct Checked {
    std::vector<PackedEntryInfo_t> files;
    std::vector<Fault> faults;
  };
  // Indexed in parallel with game.mounted.
  std::vector<Checked> checked(game.mounted.size());
  for (size_t i = 0; i < game.mounted.size(); ++i) {
    // Enumerate fills the list before QuickCheck reads one byte per chunk through the same store.
    game.mounted[i]->Enumerate(checked[i].files);
    checked[i].faults = QuickCheck(*game.mounted[i], checked[i].files);
    if (!checked[i].faults.empty()) allSound = false;
  }
  for (const Entry& e : game.entries)
    if (e.result == MountResult::kMissing || e.result == MountResult::kEmpty) allSound = false;

  // The document is printed even when something is wrong; only the exit code reflects allSound.
  if (asJson) {
    zpkjson::Writer json;
    json.BeginObject();
    WriteConfigMembers(json, game);
    json.Key("mounted").BeginArray();
    for (size_t i = 0; i < game.mounted.size(); ++i) {
      CPackedStore* store = game.mounted[i];
      const Entry* e = EntryOf(game, store);
      json.BeginObject()
          .Member("position", int64_t(i + 1))
          .Member("name", e ? e->config.name : std::string())
          .Member("base", BaseText(game, store))
          .Member("directoryFile", store->DirectoryFileName())
          .Member("version", store->Version())
          .Member("fileCount", int64_t(checked[i].files.size()))
          .Member("totalBytes", int64_t(TotalBytes(checked[i].files)))
          .Member("sound", checked[i].faults.empty());
      // Adds the "faults" member to the archive's own object before it is closed.
      WriteFaults(json, checked[i].faults);
      json.EndObject();
    }
    json.EndArray();
    json.Key("notMounted").BeginArray();
    for (const Entry& e : game.entries) {
      // Already-mounted entries appear here too, with reason "already-mounted".
      if (e.result == MountResult::kMounted) continue;
      json.BeginObject()
          .Member("name", e.config.name)
          .Member("base", e.config.base)
          .Member("reason", ResultName(e.result))
          .Member("message", ResultText(e))
          .EndObject();
    }
    // EndArray closes "notMounted", and the "ok" member follows inside the top-level object.
    json.EndArray().Member("ok", allSound).EndObject().Print();
    return allSound ? 0 : 1;
  }

  // The text output stops after the configuration line when the configuration names nothing to
  // mount.
  if (!PrintConfigLine(game)) return 1;
  if (game.mounted.empty())
    printf("no archive is mounted\n");
  else
    printf("search order (first searched first):\n");
  for (size_t i = 0; i < game.mounted.size(); ++i) {
    CPackedStore* store = game.mounted[i];
    const Checked& c = checked[i];
    printf("  %zu. %s  version %d, %zu files, %lld bytes, %s\n", i + 1, BaseText(game, store).c_str(), store->Version(),
           c.files.size(), TotalBytes(c.files), c.faults.empty() ? "ok" : "DAMAGED");
    for (const Fault& f : c.faults) printf("       %s\n", f.message.c_str());
  }
  // Set at the first entry that is not mounted, so the heading is printed once and only when
  // needed.
  bool header = false;
  for (const Entry& e : game.entries) {
    if (e.result == MountResult::kMounted) continue;
    if (!header) printf("not mounted:\n");
    header = true;
    printf("  %s  %s\n", e.config.base.c_str(), ResultText(e).c_str());
  }
  return allSound ? 0 : 1;
}

// argv[0] is GAMEDIR and each further argument is a path. An archive is searched first and the
// disk only when none serves the path. The exit code is 1 when any path is served by neither,
// though every path is still reported.
int Which(int argc, char** argv) {
  bool asJson = TakeFlag(argc, argv, "--json");
  if (argc < 2) {
    fprintf(stderr, "zpk: which needs GAMEDIR and at least one PATH\n");
    return 2;
  }
  GameFolder game;
  if (!OpenGameFolder(argv[0], &game)) return 1;
  // Only text mode warns, since the JSON document carries "configStatus"; the lookups run either
  // way.
  if (game.status != MountConfigStatus::kMounts && !asJson)
    fprintf(stderr, "zpk: %s: no archives mounted from %s (%s); only the disk is searched\n", argv[0], kConfigFile,
            StatusName(game.status));
  // Declared outside the branch so one document spans every path of the loop.
  zpkjson::Writer json;
  if (asJson) {
    json.BeginObject();
    WriteConfigMembers(json, game);
    json.Key("paths").BeginArray();
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const char* path = argv[i];
    char normalised[FS_PATH_SIZE];
    // The archive lookup takes the library's normalised form; the disk check below uses the path
    // as given.
    NormalisePath(path, normalised, sizeof(normalised));
    PackedFile_t found;
    // Used below as an index into game.mounted, so a non-negative result counts in the same search
    // order; negative means no archive serves the path.
    int position = ArchiveFindServing(normalised, &found);
    // The disk side as the game's open falls back to it: the path as given.
    DiskEntryInfo info;
    // The disk is consulted only when no archive serves the path, and a directory does not count
    // as found.
    bool onDisk = position < 0 && DiskStatPath(path, &info) && info.isFile;
    long long diskSize = onDisk ? (long long)info.size : 0;
    if (position < 0 && !onDisk) status = 1;
    if (asJson) {
      json.BeginObject().Member("path", path).Member("normalised", normalised);
      json.Member("servedBy", position >= 0 ? "archive" : onDisk ? "disk" : "none");
      json.Key("archive");
      if (position >= 0)
        WriteArchiveRef(json, game, size_t(position));
      else
        json.Null();
      // Every path object gets a "size": archive data with preload, chunk and embedded flag; the
      // disk size; or null when nothing serves the path.
      if (position >= 0) {
        json.Member("size", found.fileSize)
            .Member("preload", int(found.preloadSize))
            .Member("chunk", found.chunkIndex)
            .Member("embedded", found.chunkIndex == ZPK_EMBEDDED_CHUNK);
      } else if (onDisk) {
        json.Member("size", int64_t(diskSize));
      } else {
        json.Key("size").Null();
      }
      json.EndObject();
      // Skips the text printing below for this path.
      continue;
    }
    if (position >= 0) {
      printf("%s: %s (#%d)  size %d, preload %u, chunk %s\n", path,
             BaseText(game, game.mounted[size_t(position)]).c_str(), position + 1, int(found.fileSize),
             unsigned(found.preloadSize), ChunkName(found.chunkIndex).c_str());
    } else if (onDisk) {
      printf("%s: disk  size %lld\n", path, diskSize);
    } else {
      printf("%s: not found\n", path);
    }
  }
  // The paths array and top-level object are closed only after every path has been written.
  if (asJson) json.EndArray().EndObject().Print();
  return status;
}

}  // namespace zpktool
