// Stateful fuzzer of the file-system exports. The input is a sequence of
// operations (mount a configuration among a few archive sets, unmount, open in
// each read mode, reads of any size, seeks from each origin, tell, size,
// getc, close, stale and random handles, find first/next/close, stat), each
// checked against a small reference model of what the call must return: the
// bytes of every file the fuzzer wrote, which archive wins, the text-mode
// translation, positions and error classes. A difference aborts (a finding);
// the sanitizers catch crashes and leaks. Every input starts from nothing
// mounted and no handle open, and ends there.
//
// The archives, the disk files and the configuration are written once, at
// start, into a fresh folder under /dev/shm (or /tmp), which becomes the
// working directory.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qorin/qorinfiles.h"
#include "zpkwriter.h"

namespace {

constexpr uint32_t kArchiveFlag = 0x40000000u;
constexpr uint32_t kTextFlag = 0x20000000u;
constexpr uint32_t kIndexMask = 0x9FFFFFFFu;

[[noreturn]] void Fail(const std::string& what) { fuzz::Fail("fuzz_fsops", what.c_str()); }
#define EXPECT(cond, what)                                 \
  do {                                                     \
    if (!(cond)) Fail(std::string(what) + " (" #cond ")"); \
  } while (0)

// ---------------------------------------------------------------------------
// The fixed world: three archive sets, disk files and four configurations.

struct ArchiveSet {
  const char* base;
  zpkwriter::Options options;
  std::map<std::string, std::string> files;  // stored path -> bytes
};

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
  return s;
}

// Text with CR LF pairs, lone CRs, CR CR LF and a CR at the very end.
std::string CrText(unsigned seed) {
  std::string s;
  for (unsigned i = 0; i < 40 + seed * 7; ++i) {
    s += char('a' + (i * 7 + seed) % 26);
    switch ((i + seed) % 7) {
      case 0: s += "\r\n"; break;
      case 3: s += "\r"; break;
      case 5: s += "\r\r\n"; break;
    }
  }
  return s + "\r";
}

std::vector<ArchiveSet>& Sets() {
  static std::vector<ArchiveSet> sets;
  if (sets.empty()) {
    ArchiveSet a{"arch_a", {}, {}};
    a.options.preloadBytes = 4;
    a.options.embedMaxBytes = 16;
    a.files["readme.txt"] = "Archive A readme\r\nsecond line\r\n\r\nend\r\n";
    a.files["data/level1.dat"] = Pattern(300, 1);
    a.files["data/crlf.txt"] = CrText(1);
    a.files["data/sub/deep.bin"] = Pattern(50, 2);
    a.files["empty.txt"] = "";
    ArchiveSet b{"arch_b", {}, {}};
    b.options.preloadBytes = 16;
    b.options.embedMaxBytes = 64;
    b.files["data/level1.dat"] = Pattern(500, 3);
    b.files["b_only.bin"] = Pattern(20, 4);
    b.files["data/crlf.txt"] = CrText(2);
    ArchiveSet c{"arch_c", {}, {}};
    c.options.preloadBytes = 0;
    c.options.maxChunkBytes = 1024;  // several chunk files
    c.files["big.bin"] = Pattern(5000, 5);
    c.files["data/sub/deep.bin"] = CrText(3);
    c.files["readme.txt"] = "C readme\r";
    sets = {a, b, c};
  }
  return sets;
}

// Configurations by archive set index, in the order the file lists them
// (the last one listed is searched first). The last names none.
const std::vector<std::vector<int>> kConfigs = {{0}, {0, 1}, {2, 0, 1}, {}};

// Files on disk (relative to the working directory) and their bytes.
std::map<std::string, std::string>& DiskFiles() {
  static std::map<std::string, std::string> files = {
      {"disk.bin", CrText(4) + Pattern(700, 6)},
      {"readme.txt", "readme on disk\r\n"},
      {"dsk/inner.txt", "inner\r\nfile\r\n"},
  };
  return files;
}

// Paths the operations name, with the stored form they reach ("" when the
// path names no file the fuzzer made).
struct NamedPath {
  const char* path;
  const char* stored;
};
const NamedPath kPaths[] = {
    {"readme.txt", "readme.txt"},
    {"data/level1.dat", "data/level1.dat"},
    {"data/crlf.txt", "data/crlf.txt"},
    {"data/sub/deep.bin", "data/sub/deep.bin"},
    {"empty.txt", "empty.txt"},
    {"b_only.bin", "b_only.bin"},
    {"big.bin", "big.bin"},
    {"disk.bin", "disk.bin"},
    {"dsk/inner.txt", "dsk/inner.txt"},
    {"DATA\\LEVEL1.DAT", "data/level1.dat"},
    {".\\data\\crlf.txt", "data/crlf.txt"},
    {"data/x/../sub/deep.bin", "data/sub/deep.bin"},
    {"dsk\\inner.txt", "dsk/inner.txt"},
    {"missing.bin", "missing.bin"},
    {"data", "data"},
    {"data/sub", "data/sub"},
    {"dsk", "dsk"},
    {"nothing", "nothing"},
};
constexpr size_t kPathCount = sizeof(kPaths) / sizeof(kPaths[0]);

// The C library opens disk files only for modes that begin with a lower-case
// letter; "RT" reaches archives only.
const char* const kModes[] = {"rb", "r", "rt", "RT", "r+b", "rB"};
constexpr size_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

const char* const kPatterns[] = {"*", "data/*", "data/sub/*", "dsk/*", "nothing/*", "DATA\\*"};
constexpr size_t kPatternCount = sizeof(kPatterns) / sizeof(kPatterns[0]);

std::string g_root;
std::set<std::string> g_rootListing;  // names in the working directory, with "." and ".."

bool WriteDiskFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

void WriteConfig(int config) {
  std::string text = "\"zpk\"\n{\n";
  if (!kConfigs[config].empty()) {
    text += "\t\"mount\"\n\t{\n";
    int i = 0;
    for (int set : kConfigs[config]) text += "\t\t\"" + std::to_string(i++) + "\" \"" + Sets()[set].base + "\"\n";
    text += "\t}\n";
  }
  text += "}\n";
  if (!WriteDiskFile("qorin_zpks.vdf", text)) Fail("cannot write the configuration");
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
void RemoveRoot() {
  if (!g_root.empty()) nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void BuildWorld() {
  char templ[] = "/dev/shm/qorin_fsops_XXXXXX";
  char templTmp[] = "/tmp/qorin_fsops_XXXXXX";
  const char* dir = mkdtemp(templ);
  if (!dir) dir = mkdtemp(templTmp);
  if (!dir || chdir(dir) != 0) Fail("cannot make the working folder");
  g_root = dir;
  atexit(RemoveRoot);
  for (const ArchiveSet& set : Sets()) {
    std::vector<zpkwriter::Source> sources;
    for (const auto& f : set.files) {
      zpkwriter::Source s;
      s.archivePath = f.first;
      s.bytes = f.second;
      sources.push_back(s);
    }
    std::string error;
    if (!zpkwriter::WriteArchive(set.base, sources, set.options, &error)) Fail("archive: " + error);
  }
  mkdir("dsk", 0777);
  for (const auto& f : DiskFiles())
    if (!WriteDiskFile(f.first, f.second)) Fail("cannot write " + f.first);
  WriteConfig(0);
  if (DIR* d = opendir(".")) {
    while (struct dirent* e = readdir(d)) g_rootListing.insert(e->d_name);
    closedir(d);
  }
}

// ---------------------------------------------------------------------------
// The model.

struct OpenFile {
  const std::string* bytes;
  int64_t position = 0;
  bool disk = false;
};

struct Model {
  std::vector<int> searchOrder;          // set indices, first searched first
  std::map<uint32_t, OpenFile> archive;  // by archive index
  std::map<uint32_t, OpenFile> disk;     // by handle
  std::vector<uint32_t> handles;         // handles handed out and still open
  std::vector<uint32_t> closed;          // handles closed since (may be reused)
  std::set<uint32_t> searches;           // search handles not closed
  std::vector<uint32_t> closedSearches;

  const std::string* ArchiveBytes(const std::string& stored) const {
    for (int set : searchOrder) {
      auto it = Sets()[set].files.find(stored);
      if (it != Sets()[set].files.end()) return &it->second;
    }
    return nullptr;
  }
  bool ArchiveDirectory(const std::string& stored) const {
    for (int set : searchOrder)
      for (const auto& f : Sets()[set].files)
        if (f.first.size() > stored.size() && f.first.compare(0, stored.size(), stored) == 0 &&
            f.first[stored.size()] == '/')
          return true;
    return false;
  }
  OpenFile* Find(uint32_t h) {
    if (h & kArchiveFlag) {
      auto it = archive.find(h & kIndexMask);
      return it == archive.end() ? nullptr : &it->second;
    }
    auto it = disk.find(h);
    return it == disk.end() ? nullptr : &it->second;
  }
};

bool IsTextMode(const char* mode) { return strcmp(mode, "r") == 0 || strcasecmp(mode, "rt") == 0; }

// A read through an archive handle, as the model sees it: raw bytes from the
// position, in text mode every CR LF pair read as one LF, a CR at the end of
// the bytes read completed by peeking at the next byte.
std::string ArchiveRead(OpenFile& f, uint32_t want, bool text) {
  const std::string& b = *f.bytes;
  int64_t size = int64_t(b.size());
  uint32_t got = uint32_t(std::min<int64_t>(want, size - f.position));
  std::string raw = b.substr(size_t(f.position), got);
  f.position += got;
  if (!text || raw.empty()) return raw;
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  if (out.back() == '\r' && f.position < size) {
    if (b[size_t(f.position)] == '\n') {
      out.back() = '\n';
      ++f.position;
    }
  }
  return out;
}

std::string DiskRead(OpenFile& f, uint32_t want) {
  const std::string& b = *f.bytes;
  int64_t size = int64_t(b.size());
  if (f.position >= size) return std::string();
  uint32_t got = uint32_t(std::min<int64_t>(want, size - f.position));
  std::string raw = b.substr(size_t(f.position), got);
  f.position += got;
  return raw;
}

// ---------------------------------------------------------------------------
// Operations.

uint32_t PickHandle(FuzzedDataProvider& in, const Model& m) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      if (!m.closed.empty()) return m.closed[in.ConsumeIntegralInRange<size_t>(0, m.closed.size() - 1)];
      break;
    case 1: return in.ConsumeIntegral<uint32_t>();
    case 2:  // an open archive handle's index with the other text flag
      if (!m.handles.empty()) {
        uint32_t h = m.handles[in.ConsumeIntegralInRange<size_t>(0, m.handles.size() - 1)];
        return (h & kArchiveFlag) ? (h ^ kTextFlag) : h;
      }
      break;
  }
  if (m.handles.empty()) return in.ConsumeBool() ? 0 : kArchiveFlag;
  return m.handles[in.ConsumeIntegralInRange<size_t>(0, m.handles.size() - 1)];
}

void ForgetHandle(Model& m, uint32_t h) {
  auto it = std::find(m.handles.begin(), m.handles.end(), h);
  if (it != m.handles.end()) m.handles.erase(it);
  if (m.closed.size() < 16) m.closed.push_back(h);
}

void OpMount(FuzzedDataProvider& in, Model& m) {
  int config = in.ConsumeIntegralInRange<int>(0, int(kConfigs.size()) - 1);
  if (m.searchOrder.empty()) WriteConfig(config);
  TQorinError err;
  EXPECT(QorinMountAppFilesystem(&err) == 1, "mount");
  EXPECT(err.errorClass == 0, "mount error class");
  if (m.searchOrder.empty()) {
    const std::vector<int>& sets = kConfigs[config];
    m.searchOrder.assign(sets.rbegin(), sets.rend());
  }
}

void OpUnmount(Model& m) {
  TQorinError err;
  EXPECT(QorinUnmountAppFilesystem(&err) == 1, "unmount");
  m.searchOrder.clear();
  for (auto& entry : m.archive) {
    for (uint32_t h : std::vector<uint32_t>(m.handles))
      if ((h & kArchiveFlag) && (h & kIndexMask) == entry.first) ForgetHandle(m, h);
  }
  m.archive.clear();
}

void OpOpen(FuzzedDataProvider& in, Model& m) {
  const NamedPath& p = kPaths[in.ConsumeIntegralInRange<size_t>(0, kPathCount - 1)];
  const char* mode = kModes[in.ConsumeIntegralInRange<size_t>(0, kModeCount - 1)];
  bool withSize = in.ConsumeBool();
  TQorinError err;
  uint32_t size = 0xDEADBEEF;
  uint32_t h = withSize ? QorinOpenFileEx(p.path, mode, &size, &err) : QorinOpenFile(p.path, mode, &err);
  std::string what = std::string("open ") + p.path + " " + mode;

  const std::string* bytes = m.ArchiveBytes(p.stored);
  bool disk = false;
  if (!bytes) {
    auto it = DiskFiles().find(p.stored);
    if (it != DiskFiles().end() && mode[0] == 'r') {
      bytes = &it->second;
      disk = true;
    }
  }
  if (!bytes) {
    EXPECT(h == 0, what + ": a handle for no file");
    EXPECT(err.errorClass == 9, what + ": class");
    if (withSize) EXPECT(size == 0, what + ": size");
    return;
  }
  EXPECT(h != 0, what + ": no handle");
  EXPECT(err.errorClass == 0, what + ": class");
  if (withSize) EXPECT(size == bytes->size(), what + ": size");
  OpenFile f;
  f.bytes = bytes;
  f.disk = disk;
  if (disk) {
    EXPECT(!(h & (kArchiveFlag | 0x80000000u)), what + ": disk handle flags");
    EXPECT(m.disk.count(h) == 0, what + ": a live disk handle handed out again");
    m.disk[h] = f;
  } else {
    EXPECT(h & kArchiveFlag, what + ": archive flag");
    EXPECT(bool(h & kTextFlag) == IsTextMode(mode), what + ": text flag");
    EXPECT(!(h & 0x80000000u), what + ": bit 31");
    EXPECT(m.archive.count(h & kIndexMask) == 0, what + ": a live archive index handed out again");
    m.archive[h & kIndexMask] = f;
  }
  m.handles.push_back(h);
  m.closed.erase(std::remove(m.closed.begin(), m.closed.end(), h), m.closed.end());
}

void OpRead(FuzzedDataProvider& in, Model& m) {
  uint32_t h = PickHandle(in, m);
  uint32_t size = in.ConsumeIntegralInRange<uint32_t>(0, 9);
  uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, in.ConsumeBool() ? 8 : 1200);
  // Exactly the bytes asked for, so that the sanitizer sees any write past them.
  std::vector<char> buffer(std::max<size_t>(size_t(size) * count, 1));
  TQorinError err;
  uint32_t n = QorinReadFile(buffer.data(), size, count, h, &err);
  OpenFile* f = m.Find(h);
  if (!f || size == 0 || count == 0) {
    EXPECT(n == 0, "read on no file or of nothing");
    // Elements of size 0 asked for at the end of an archived file: a read
    // that stopped at the end (class 11). Nothing else here sets a class.
    bool stoppedAtEnd = f && !f->disk && size == 0 && count != 0 && f->position >= int64_t(f->bytes->size());
    EXPECT(err.errorClass == (stoppedAtEnd ? 11 : 0), "read class on no file or of nothing");
    return;
  }
  std::string expected = f->disk ? DiskRead(*f, size * count) : ArchiveRead(*f, size * count, h & kTextFlag);
  EXPECT(n == expected.size() / size, "read element count");
  EXPECT(memcmp(buffer.data(), expected.data(), size_t(n) * size) == 0, "read bytes");
  bool atEnd = f->position >= int64_t(f->bytes->size());
  EXPECT(err.errorClass == ((n != count && atEnd) ? 11 : 0), "read error class");
}

void OpGetc(FuzzedDataProvider& in, Model& m) {
  uint32_t h = PickHandle(in, m);
  TQorinError err;
  int c = QorinGetc(h, &err);
  OpenFile* f = m.Find(h);
  EXPECT(err.errorClass == 0, "getc class");
  if (!f) {
    EXPECT(c == -1, "getc on no file");
  } else if (f->disk) {
    std::string b = DiskRead(*f, 1);
    EXPECT(c == (b.empty() ? -1 : int(static_cast<unsigned char>(b[0]))), "disk getc");
  } else {
    std::string b = ArchiveRead(*f, 1, h & kTextFlag);
    EXPECT(c == (b.empty() ? 0 : int(static_cast<signed char>(b[0]))), "archive getc");
  }
}

void OpSeek(FuzzedDataProvider& in, Model& m) {
  uint32_t h = PickHandle(in, m);
  int32_t origin = in.ConsumeIntegralInRange<int32_t>(0, 3);
  int32_t offset = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-700, 6000) : in.ConsumeIntegral<int32_t>();
  TQorinError err;
  int r = QorinSeekFile(h, offset, origin, &err);
  OpenFile* f = m.Find(h);
  EXPECT(err.errorClass == 0, "seek class");
  if (!f) {
    EXPECT(r == -1, "seek on no file");
    return;
  }
  int64_t size = int64_t(f->bytes->size());
  int64_t base = origin == 0 ? 0 : origin == 1 ? f->position : size;
  int64_t target = base + offset;
  if (f->disk) {
    if (target < 0) {
      EXPECT(r == -1, "disk seek before the start");
    } else {
      EXPECT(r == 0, "disk seek");
      f->position = target;
    }
  } else {
    EXPECT(r == 0, "archive seek");
    f->position = std::min(std::max<int64_t>(target, 0), size);
  }
}

void OpTellOrSize(FuzzedDataProvider& in, Model& m, bool tell) {
  uint32_t h = PickHandle(in, m);
  TQorinError err;
  int32_t r = tell ? QorinTellFile(h, &err) : QorinSizeFile(h, &err);
  OpenFile* f = m.Find(h);
  EXPECT(err.errorClass == 0, "tell/size class");
  if (!f) {
    EXPECT(r == -1, "tell/size on no file");
  } else if (tell) {
    // A disk position past 2 GiB does not fit the result.
    if (f->position <= INT32_MAX) EXPECT(r == f->position, "tell");
  } else {
    EXPECT(r == int32_t(f->bytes->size()), "size");
  }
}

void OpClose(FuzzedDataProvider& in, Model& m) {
  uint32_t h = PickHandle(in, m);
  TQorinError err;
  int r = QorinCloseFile(h, &err);
  EXPECT(err.errorClass == 0, "close class");
  if (h & kArchiveFlag) {
    EXPECT(r == 0, "archive close");
    auto it = m.archive.find(h & kIndexMask);
    if (it != m.archive.end()) {
      m.archive.erase(it);
      for (uint32_t open : std::vector<uint32_t>(m.handles))
        if ((open & kArchiveFlag) && (open & kIndexMask) == (h & kIndexMask)) ForgetHandle(m, open);
    }
    return;
  }
  auto it = m.disk.find(h);
  EXPECT(r == (it != m.disk.end() ? 0 : -1), "disk close");
  if (it != m.disk.end()) {
    m.disk.erase(it);
    ForgetHandle(m, h);
  }
}

// The names a search must return (any order; a name may come more than once
// when several sources have it).
std::set<std::string> ExpectedNames(const Model& m, const std::string& pattern, bool archives) {
  std::set<std::string> names;
  std::string dir = pattern.substr(0, pattern.size() - 1);  // "" or "x/"
  for (char& c : dir) c = (c == '\\') ? '/' : char(tolower(c));
  if (dir.empty()) {
    names = g_rootListing;
  } else if (dir == "dsk/") {
    names = {".", "..", "inner.txt"};
  }
  if (archives) {
    for (int set : m.searchOrder)
      for (const auto& f : Sets()[set].files) {
        if (f.first.compare(0, dir.size(), dir) != 0) continue;
        std::string rest = f.first.substr(dir.size());
        // A pattern without a folder lists the archives' files only, no
        // sub-directories.
        if (dir.empty() && rest.find('/') != std::string::npos) continue;
        names.insert(rest.substr(0, rest.find('/')));
      }
  }
  return names;
}

void OpFind(FuzzedDataProvider& in, Model& m) {
  const char* pattern = kPatterns[in.ConsumeIntegralInRange<size_t>(0, kPatternCount - 1)];
  uint32_t filter = in.ConsumeBool() ? 1 : 0;
  TQorinError err;
  TQorinFileInfo info;
  uint32_t h = QorinFindFirst(pattern, filter, &info, &err);
  std::set<std::string> expected = ExpectedNames(m, pattern, filter != 0);
  std::string what = std::string("find ") + pattern;
  if (expected.empty()) {
    EXPECT(h == 0, what + ": a handle for nothing");
    EXPECT(err.errorClass == 1, what + ": class");
    return;
  }
  EXPECT(h != 0 && err.errorClass == 0, what + ": no handle");
  EXPECT(m.searches.insert(h).second, what + ": a live search handle handed out again");
  std::set<std::string> seen;
  int entries = 0;
  do {
    EXPECT(expected.count(info.name) == 1, what + ": unexpected name " + info.name);
    seen.insert(info.name);
    EXPECT(++entries < 200, what + ": endless");
  } while (QorinFindNext(h, &info, &err) == 0);
  if (seen != expected) {
    std::string list = what + ": names differ; returned:";
    for (const std::string& n : seen) list += " " + n;
    list += "; expected:";
    for (const std::string& n : expected) list += " " + n;
    Fail(list);
  }
  EXPECT(QorinFindNext(h, &info, &err) == -1, what + ": next after the end");
  if (in.ConsumeBool()) {
    EXPECT(QorinFindClose(h, &err) == 0, what + ": close");
    m.searches.erase(h);
    m.closedSearches.push_back(h);
  }
}

void OpFindStale(FuzzedDataProvider& in, Model& m) {
  uint32_t h = in.ConsumeBool() && !m.closedSearches.empty() ? m.closedSearches.back() : in.ConsumeIntegral<uint32_t>();
  if (m.searches.count(h)) return;
  TQorinError err;
  TQorinFileInfo info;
  EXPECT(QorinFindNext(h, &info, &err) == -1, "find next on a closed search");
  EXPECT(QorinFindClose(h, &err) == -1, "find close on a closed search");
}

void OpStat(FuzzedDataProvider& in, Model& m) {
  const NamedPath& p = kPaths[in.ConsumeIntegralInRange<size_t>(0, kPathCount - 1)];
  TQorinError err;
  TQorinFileInfo info;
  int r = QorinStat(p.path, &info, &err);
  std::string what = std::string("stat ") + p.path;
  std::string stored = p.stored;
  if (const std::string* bytes = m.ArchiveBytes(stored)) {
    EXPECT(r == 0 && info.isDirectory == 0 && info.fromDisk == 0 && info.size == bytes->size(), what);
    return;
  }
  if (stored.find('.') == std::string::npos && m.ArchiveDirectory(stored)) {
    EXPECT(r == 0 && info.isDirectory == 1 && info.fromDisk == 0, what + " (archive folder)");
    return;
  }
  auto it = DiskFiles().find(stored);
  if (it != DiskFiles().end()) {
    EXPECT(r == 0 && info.isDirectory == 0 && info.fromDisk == 1 && info.size == it->second.size(), what + " (disk)");
  } else if (stored == "dsk") {
    EXPECT(r == 0 && info.isDirectory == 1 && info.fromDisk == 1, what + " (disk folder)");
  } else {
    EXPECT(r == -1 && err.errorClass == 9, what + " (missing)");
  }
}

// Back to nothing open and nothing mounted, checking the closes.
void Reset(Model& m) {
  TQorinError err;
  for (uint32_t h : m.handles) {
    int r = QorinCloseFile(h, &err);
    EXPECT(r == 0, "close at the end");
  }
  for (uint32_t h : m.searches) EXPECT(QorinFindClose(h, &err) == 0, "find close at the end");
  QorinUnmountAppFilesystem(&err);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceDiagnostics();
  BuildWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Model m;
  int ops = 0;
  while (in.remaining_bytes() > 0 && ops++ < 256) {
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
      case 0: OpMount(in, m); break;
      case 1: OpUnmount(m); break;
      case 2:
      case 3: OpOpen(in, m); break;
      case 4: OpRead(in, m); break;
      case 5: OpGetc(in, m); break;
      case 6: OpSeek(in, m); break;
      case 7: OpTellOrSize(in, m, true); break;
      case 8: OpTellOrSize(in, m, false); break;
      case 9: OpClose(in, m); break;
      case 10: OpFind(in, m); break;
      case 11: OpFindStale(in, m); break;
      case 12: OpStat(in, m); break;
    }
  }
  Reset(m);
  return 0;
}
