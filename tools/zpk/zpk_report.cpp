// Archive checks shared by verify and mounts, and the --json forms of list
// and verify.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zpk_json.h"
#include "zpk_tool.h"

namespace zpktool {

// Pads to three digits, e.g. 7 gives "007"; larger indexes are printed wider, and
// ZPK_EMBEDDED_CHUNK gives "dir".
std::string ChunkName(int chunkIndex) {
  if (chunkIndex == ZPK_EMBEDDED_CHUNK) return "dir";
  char text[16];
  snprintf(text, sizeof(text), "%03d", chunkIndex);
  return text;
}

// Zero-padded, e.g. 0xABC gives "00000abc".
std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "%08x", unsigned(value));
  return text;
}

// An empty fault path is written as JSON null, marking a fault of the whole archive.
void WriteFaults(zpkjson::Writer& json, const std::vector<Fault>& faults) {
  json.Key("faults").BeginArray();
  for (const Fault& f : faults) {
    json.BeginObject().Member("kind", f.kind);
    if (f.path.empty())
      json.Key("path").Null();
    else
      json.Member("path", f.path);
    json.Member("message", f.message).EndObject();
  }
  json.EndArray();
}

// Compacts argv in place, keeping the order of the other arguments and removing every copy of the
// flag. For example, {"dir","--json","a"} with argc 3 becomes {"dir","a"} with argc 2. Slots past
// the new argc are left as they were.
bool TakeFlag(int& argc, char** argv, const char* flag) {
  bool found = false;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (!strcmp(argv[i], flag))
      found = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return found;
}

// The result of Open is not examined; emptiness after Enumerate is the only test. An unreadable
// directory file and one that holds no files therefore give the same message.
bool OpenArchive(CPackedStore& store, const std::string& base, std::vector<PackedEntryInfo_t>& files) {
  store.Open(base.c_str());
  store.Enumerate(files);
  if (store.IsEmpty()) {
    fprintf(stderr, "zpk: %s: no archive (cannot read %s_dir.zpk, or it holds no files)\n", base.c_str(), base.c_str());
    return false;
  }
  return true;
}

// Summed in long long, so many files near the 2 GB limit do not overflow.
long long TotalBytes(const std::vector<PackedEntryInfo_t>& files) {
  long long total = 0;
  for (const PackedEntryInfo_t& f : files) total += f.file.fileSize;
  return total;
}

// For each chunk, the quick check finds the file whose fragment ends farthest and reads that
// file's last byte through the store. If the byte is there, every other fragment in the chunk ends
// earlier and lies within the chunk. A damaged tree is reported first.
std::vector<Fault> QuickCheck(CPackedStore& store, const std::vector<PackedEntryInfo_t>& files) {
  std::vector<Fault> faults;
  if (store.IsDamaged())
    faults.push_back({"tree-damaged", "",
                      "index tree damaged after " + std::to_string(files.size()) + " files; the rest is unreadable"});
  // Per chunk, the file whose data ends last in it.
  std::map<int, const PackedEntryInfo_t*> farthest;
  for (const PackedEntryInfo_t& f : files) {
    // Files with no fragment have all their data in the preload and place no byte in any chunk.
    if (f.fragmentLength <= 0) continue;
    // A reference into the map; it is null the first time a chunk is seen.
    const PackedEntryInfo_t*& far = farthest[f.file.chunkIndex];
    // Ends are compared in 64 bits. For example, offset 0 with length 100 ends at 100 and beats
    // offset 50 with length 20, which ends at 70.
    if (!far || int64_t(f.file.offset) + f.fragmentLength > int64_t(far->file.offset) + far->fragmentLength) far = &f;
  }
  for (const auto& item : farthest) {
    PackedFile_t cursor = item.second->file;
    // The file's last byte. With a fragment present, that byte is past the preload and so lies in
    // the chunk data.
    cursor.position = cursor.fileSize - 1;
    char last;
    if (store.Read(cursor, &last, 1) == 1) continue;
    // The byte count the chunk must reach, used only in the message.
    long long needed = (long long)item.second->file.offset + item.second->fragmentLength;
    std::string where =
        item.first == ZPK_EMBEDDED_CHUNK ? "the directory file's embedded data" : "chunk " + ChunkName(item.first);
    faults.push_back({"chunk-short", item.second->path,
                      where + " is missing or shorter than " + std::to_string(needed) + " bytes (needed by " +
                          item.second->path + ")"});
  }
  return faults;
}

// Each file is looked up again by its own path, then read whole and checked against its stored
// CRC. A file that fails one step is not tested further, so it yields at most one fault besides
// the tree fault.
std::vector<Fault> FullCheck(CPackedStore& store, const std::vector<PackedEntryInfo_t>& files) {
  std::vector<Fault> faults;
  if (store.IsDamaged())
    faults.push_back({"tree-damaged", "",
                      "index tree damaged after " + std::to_string(files.size()) + " files; the rest is unreadable"});
  std::vector<char> data;
  for (const PackedEntryInfo_t& f : files) {
    PackedFile_t found = store.Find(f.path.c_str());
    // Compared by entry, so a path that resolves to a different entry also fails, not only one
    // that finds nothing.
    if (found.entry != f.file.entry) {
      faults.push_back(
          {"not-found-by-path", f.path, "not found by its own path (names must be lower case and unique)"});
      continue;
    }
    PackedFile_t cursor = f.file;
    data.resize(size_t(cursor.fileSize));
    // A zero-size file skips the read. A negative result is taken as 0 bytes so the message shows
    // a count.
    int got = cursor.fileSize ? store.Read(cursor, data.data(), cursor.fileSize) : 0;
    if (got < 0) got = 0;
    if (got != cursor.fileSize) {
      faults.push_back({"short-read", f.path,
                        "short read, " + std::to_string(got) + " of " + std::to_string(cursor.fileSize) +
                            " bytes (chunk file missing or truncated)"});
      continue;
    }
    uint32_t crc = zpkwriter::Crc32(0, data.data(), size_t(got));
    if (crc != f.crc)
      faults.push_back({"crc-mismatch", f.path, "CRC mismatch (stored " + Hex32(f.crc) + ", data " + Hex32(crc) + ")"});
  }
  return faults;
}

// argv[0] is the archive base. On a damaged tree the document is still printed with the files
// listed before the fault, and the exit code is 1.
int ListJson(int argc, char** argv) {
  CPackedStore store;
  std::vector<PackedEntryInfo_t> files;
  if (!OpenArchive(store, argv[0], files)) return 1;
  zpkjson::Writer json;
  json.BeginObject()
      .Member("archive", argv[0])
      .Member("version", store.Version())
      .Member("damaged", store.IsDamaged())
      .Member("fileCount", int64_t(files.size()))
      .Member("totalBytes", int64_t(TotalBytes(files)));
  json.Key("files").BeginArray();
  for (const PackedEntryInfo_t& f : files) {
    json.BeginObject()
        .Member("path", f.path)
        .Member("size", f.file.fileSize)
        .Member("preload", int(f.file.preloadSize))
        .Member("chunk", f.file.chunkIndex)
        .Member("embedded", f.file.chunkIndex == ZPK_EMBEDDED_CHUNK)
        .Member("offset", f.file.offset)
        .Member("crc", Hex32(f.crc))
        .EndObject();
  }
  json.EndArray().EndObject().Print();
  if (store.IsDamaged()) {
    fprintf(stderr, "zpk: %s: index tree damaged; files after the fault are not listed\n", argv[0]);
    return 1;
  }
  return 0;
}

// Exit code 1 when the full check finds any fault.
int VerifyJson(int argc, char** argv) {
  CPackedStore store;
  std::vector<PackedEntryInfo_t> files;
  if (!OpenArchive(store, argv[0], files)) return 1;
  std::vector<Fault> faults = FullCheck(store, files);
  zpkjson::Writer json;
  json.BeginObject().Member("archive", argv[0]).Member("ok", faults.empty()).Member("fileCount", int64_t(files.size()));
  WriteFaults(json, faults);
  json.EndObject().Print();
  return faults.empty() ? 0 : 1;
}

}  // namespace zpktool
