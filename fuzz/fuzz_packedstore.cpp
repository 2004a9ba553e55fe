// Builds an archive index from arbitrary tree bytes and runs lookups,
// directory tests, listings and reads on it. No chunk file exists, so reads
// deliver preload bytes only. The sanitizers catch any access outside the
// store's copy of the tree; the checks below catch wrong counts and bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platcore/platform.h"
#include "zpklib/packedstore.h"

namespace {

SpewRetval_t Quiet(SpewType_t, const char*) { return SPEW_CONTINUE; }

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Reads the cursor to its end: at least the preload bytes, never more than
// the file's size, the preload bytes unchanged.
void ReadThrough(CPackedStore& store, PackedFile_t file) {
  if (!file.IsValid()) return;
  Check(file.fileSize >= file.preloadSize && file.position == 0);
  std::vector<uint8_t> buf(size_t(file.preloadSize) + 16);
  int got = store.Read(file, buf.data(), int(buf.size()));
  Check(got >= 0 && got <= file.fileSize && got >= std::min<int>(int(buf.size()), file.preloadSize));
  if (file.preloadSize) Check(memcmp(buf.data(), file.preloadData, file.preloadSize) == 0);
  Check(file.position == got);
}

// The directory index and the sorted list of every path must answer every
// directory query alike.
void CompareDirectoryQueries(CPackedStore& store, CPackedStore& reference, const std::string& pattern) {
  Check(store.IsDirectory(pattern.c_str()) == reference.IsDirectory(pattern.c_str()));
  for (int mode = 0; mode < 2; ++mode) {
    std::vector<std::string> subDirs, names, refSubDirs, refNames;
    int n = store.List(pattern.c_str(), subDirs, names, mode == 1, false);
    int refN = reference.List(pattern.c_str(), refSubDirs, refNames, mode == 1, false);
    Check(n == refN && subDirs == refSubDirs && names == refNames);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (SetSpewOutputFunc(&Quiet), true);
  (void)quiet;
  CPackedStore store;
  store.OpenFromMemory(data, size, "/nonexistent/zpkfuzz");
  {
    CPackedStore reference;
    reference.UseSortedPathList();
    reference.OpenFromMemory(data, size, "/nonexistent/zpkfuzz");
    std::vector<PackedEntryInfo_t> all;
    store.Enumerate(all);
    static const char* const patterns[] = {"*",     "*.*", "a/*", "A/*", "a/b*", "a*",  "*.t*",
                                           "a/*.t", "",    "/",   "a",   "a/",   " /*", "a/../*"};
    for (const char* p : patterns) CompareDirectoryQueries(store, reference, p);
    size_t budget = 8;
    for (const PackedEntryInfo_t& info : all) {
      if (!budget--) break;
      std::string dir = info.path.substr(0, info.path.rfind('/') + 1);
      CompareDirectoryQueries(store, reference, dir + "*");
      CompareDirectoryQueries(store, reference, dir.empty() ? dir : dir.substr(0, dir.size() - 1));
      CompareDirectoryQueries(store, reference, info.path);
      if (dir.size() > 1) CompareDirectoryQueries(store, reference, dir.substr(0, dir.size() / 2) + "*");
    }
  }
  std::vector<PackedEntryInfo_t> files;
  store.Enumerate(files);

  static const char* const queries[] = {
      "a.txt", "data/level1.dat", "x/../a.txt", "A/B/C", "", "/", "a/", ".", "..", "../x", "a.", " ", "a/b/../../c.d"};
  for (const char* q : queries) {
    ReadThrough(store, store.Find(q));
    store.IsDirectory(q);
  }
  // A bounded share of the entries, so that each input stays quick.
  size_t budget = 16;
  for (const PackedEntryInfo_t& info : files) {
    if (!budget--) break;
    Check(info.file.owner == &store);
    ReadThrough(store, info.file);
    ReadThrough(store, store.Find(info.path.c_str()));
    store.IsDirectory(info.path.c_str());
    if (budget % 4 == 0) {
      std::string dir = info.path.substr(0, info.path.rfind('/') + 1);
      std::vector<std::string> subDirs, names;
      store.List((dir + "*").c_str(), subDirs, names, true, true);
    }
  }
  std::vector<std::string> subDirs, names;
  store.List("*.*", subDirs, names, false, false);
  store.List("a/*.t*", subDirs, names, true, false);
  return 0;
}
