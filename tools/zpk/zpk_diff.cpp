// zpk diff: what differs between two archives; and the filter behind
// `create --changed-from`, which packs only what a base archive lacks.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "zpk_json.h"
#include "zpk_tool.h"

namespace fs = std::filesystem;

namespace zpktool {

namespace {

// Sizes and CRCs are filled only for kChanged. The kind values index counts[] and lists[] in Diff,
// so their order matters.
struct Change {
  enum Kind { kOnlyInA, kOnlyInB, kChanged } kind;
  std::string path;
  int32_t sizeA = 0, sizeB = 0;
  uint32_t crcA = 0, crcB = 0;
};

// The files a lookup can reach: an entry that its own path does not find
// (a later duplicate in the tree) is never served and takes no part.
std::vector<const PackedEntryInfo_t*> Reachable(CPackedStore& store, const std::vector<PackedEntryInfo_t>& files) {
  std::vector<const PackedEntryInfo_t*> out;
  for (const PackedEntryInfo_t& f : files)
    if (store.Find(f.path.c_str()).entry == f.file.entry) out.push_back(&f);
  return out;
}

// CRC-32 and size of a disk file; false when it cannot be read.
bool DiskCrc(const std::string& path, uint32_t* crc, uint64_t* size) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return false;
  char buf[65536];
  *crc = 0;
  *size = 0;
  // The last read usually fails with a partial gcount; those bytes are still added to the chained
  // CRC and size.
  while (in) {
    in.read(buf, sizeof(buf));
    std::streamsize got = in.gcount();
    *crc = zpkwriter::Crc32(*crc, buf, size_t(got));
    *size += uint64_t(got);
  }
  // True only when the loop stopped at end of file rather than on a read error.
  return in.eof();
}

}  // namespace

int Diff(int argc, char** argv) {
  // TakeFlag removes --json, so argc then counts only A and B.
  bool asJson = TakeFlag(argc, argv, "--json");
  if (argc != 2) {
    fprintf(stderr, "zpk: diff needs A and B\n");
    return 2;
  }
  CPackedStore a, b;
  std::vector<PackedEntryInfo_t> filesA, filesB;
  // Either archive failing to open gives status 2, the unreadable-archive status.
  if (!OpenArchive(a, argv[0], filesA) || !OpenArchive(b, argv[1], filesB)) return 2;

  std::vector<Change> changes;
  // Each reachable file of A is looked up by path in B; a hit with another size or CRC is a
  // change.
  for (const PackedEntryInfo_t* f : Reachable(a, filesA)) {
    PackedFile_t other = b.Find(f->path.c_str());
    if (!other.IsValid()) {
      changes.push_back({Change::kOnlyInA, f->path});
      continue;
    }
    uint32_t crcB = CPackedStore::EntryCrc(other);
    if (other.fileSize != f->file.fileSize || crcB != f->crc)
      changes.push_back({Change::kChanged, f->path, f->file.fileSize, other.fileSize, f->crc, crcB});
  }
  // Files in both were handled above, so this pass only adds paths B alone holds.
  for (const PackedEntryInfo_t* f : Reachable(b, filesB))
    if (!a.Find(f->path.c_str()).IsValid()) changes.push_back({Change::kOnlyInB, f->path});
  // Sorted by path so output is stable and the three kinds interleave in path order.
  std::sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) { return x.path < y.path; });

  size_t counts[3] = {};
  for (const Change& c : changes) ++counts[c.kind];
  if (asJson) {
    zpkjson::Writer json;
    json.BeginObject().Member("a", argv[0]).Member("b", argv[1]).Member("equal", changes.empty());
    json.Member("damaged", a.IsDamaged() || b.IsDamaged());
    const char* lists[2] = {"onlyInA", "onlyInB"};
    // kind doubles as the index into lists, relying on kOnlyInA being 0 and kOnlyInB being 1.
    for (int kind = Change::kOnlyInA; kind <= Change::kOnlyInB; ++kind) {
      json.Key(lists[kind]).BeginArray();
      for (const Change& c : changes)
        if (c.kind == kind) json.String(c.path);
      json.EndArray();
    }
    json.Key("changed").BeginArray();
    for (const Change& c : changes) {
      if (c.kind != Change::kChanged) continue;
      json.BeginObject()
          .Member("path", c.path)
          .Member("sizeA", c.sizeA)
          .Member("sizeB", c.sizeB)
          .Member("crcA", Hex32(c.crcA))
          .Member("crcB", Hex32(c.crcB))
          .EndObject();
    }
    json.EndArray().EndObject().Print();
  } else {
    for (const Change& c : changes) {
      if (c.kind == Change::kOnlyInA)
        printf("only in A  %s\n", c.path.c_str());
      else if (c.kind == Change::kOnlyInB)
        printf("only in B  %s\n", c.path.c_str());
      else
        printf("changed    %s (size %d -> %d, crc %s -> %s)\n", c.path.c_str(), int(c.sizeA), int(c.sizeB),
               Hex32(c.crcA).c_str(), Hex32(c.crcB).c_str());
    }
    if (changes.empty())
      printf("%s and %s hold the same files\n", argv[0], argv[1]);
    else
      printf("%zu only in A, %zu only in B, %zu changed\n", counts[0], counts[1], counts[2]);
  }
  // A cut tree hides files: the comparison is then not the whole truth.
  for (CPackedStore* store : {&a, &b}) {
    if (!store->IsDamaged()) continue;
    fprintf(stderr, "zpk: %s: index tree damaged; files after the fault are not compared\n", store->BasePath());
  }
  // Damage overrides the result: status 2 even when differences were found and printed.
  if (a.IsDamaged() || b.IsDamaged()) return 2;
  return changes.empty() ? 0 : 1;
}

bool KeepChangedFiles(const std::string& base, std::vector<zpkwriter::Source>& sources) {
  CPackedStore store;
  std::vector<PackedEntryInfo_t> files;
  if (!OpenArchive(store, base, files)) return false;
  // A damaged base is refused: entries after the fault could not be found, and every such file
  // would wrongly count as new.
  if (store.IsDamaged()) {
    fprintf(stderr, "zpk: %s: index tree damaged; cannot tell which files changed\n", base.c_str());
    return false;
  }
  std::set<std::string> inDir;
  std::vector<zpkwriter::Source> kept;
  for (zpkwriter::Source& src : sources) {
    // The stored form is used both for the lookup and for the missing-file count below.
    std::string stored = zpkwriter::StoredPath(src.archivePath);
    inDir.insert(stored);
    PackedFile_t found = store.Find(stored.c_str());
    if (found.IsValid()) {
      uint32_t crc;
      uint64_t size;
      // The disk file is read only when the base holds the path; one unreadable file stops the
      // whole create.
      if (!DiskCrc(src.diskPath, &crc, &size)) {
        fprintf(stderr, "zpk: cannot read %s\n", src.diskPath.c_str());
        return false;
      }
      // Same size and same CRC counts as unchanged, and the file is left out of the patch.
      if (size == uint64_t(found.fileSize) && crc == CPackedStore::EntryCrc(found)) continue;
    }
    kept.push_back(std::move(src));
  }
  size_t missing = 0;
  // Only reachable entries are counted, so a hidden duplicate is not reported as missing.
  for (const PackedEntryInfo_t* f : Reachable(store, files))
    if (!inDir.count(f->path)) ++missing;
  if (missing)
    fprintf(stderr, "zpk: note: %zu files of %s are not in the folder; a patch archive cannot remove them\n", missing,
            base.c_str());
  if (kept.empty())
    fprintf(stderr, "zpk: note: no file differs from %s; the archive holds no files and is never mounted\n",
            base.c_str());
  sources = std::move(kept);
  return true;
}

}  // namespace zpktool
