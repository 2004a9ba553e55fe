// Archive reader figures: mount time and memory for 100,000 files in 1,000
// directories, lookup time per path (hits and misses), and read throughput
// through cursors against loose files read with fopen/fread.
//   bench_packedstore [work folder]   (default: a folder under the temp dir)
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platcore/platform.h"
#include "zpklib/packedstore.h"
#include "zpkwriter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds since the given point, used for the throughput figures; the mount and lookup
// figures use CpuSeconds instead.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
// Processor time of this (single-threaded) process: mount and lookup figures
// then hold on a busy machine too.
double CpuSeconds(std::clock_t since) { return double(std::clock() - since) / CLOCKS_PER_SEC; }

// Bytes the glibc heap has handed out, small blocks plus mapped large ones. On other C libraries
// it is 0, so the reported heap per store is 0 there.
size_t HeapInUse() {
#ifdef __GLIBC__
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small blocks and mapped large ones
#else
  return 0;
#endif
}

// Deterministic bytes: a xorshift stream whose state is derived from the seed, one byte per step,
// so the same size and seed always give the same content.
std::string Bytes(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return s;
}

// Spreads files round-robin over dir0 to dir999 and cycles five extensions, one of them empty.
// Example: i = 1002 gives dir2/file1002.bin, and i = 1004 gives dir4/file1004 with no extension.
std::string FilePath(int i) {
  static const char* const exts[] = {".txt", ".dat", ".bin", ".wav", ""};
  return "dir" + std::to_string(i % 1000) + "/file" + std::to_string(i) + exts[i % 5];
}

void MountAndLookup(const std::string& work) {
  const int files = 100000;
  std::vector<zpkwriter::Source> sources(files);
  for (int i = 0; i < files; ++i) {
    sources[i].archivePath = FilePath(i);
    // Sizes cycle from 16 to 215 bytes.
    sources[i].bytes = Bytes(size_t(16 + i % 200), uint32_t(i));
  }
  zpkwriter::Options options;
  options.preloadBytes = 0;
  std::string base = work + "/many";
  std::string error;
  if (!zpkwriter::WriteArchive(base, sources, options, &error)) {
    fprintf(stderr, "write failed: %s\n", error.c_str());
    exit(1);
  }
  printf("archive: %d files in 1000 directories, directory file %ju bytes\n", files,
         uintmax_t(fs::file_size(base + "_dir.zpk")));

  // Time is averaged over ten mounts. heap keeps only the growth measured across the last mount,
  // taken before that store is deleted.
  const int mounts = 10;
  double mountTime = 0;
  size_t heap = 0;
  for (int m = 0; m < mounts; ++m) {
    size_t before = HeapInUse();
    std::clock_t start = std::clock();
    CPackedStore* store = new CPackedStore;
    store->Open(base.c_str());
    mountTime += CpuSeconds(start);
    heap = HeapInUse() - before;
    delete store;
  }
  printf("mount: %.2f ms processor time per mount, %.2f MB heap per mounted store\n", mountTime / mounts * 1e3,
         heap / 1048576.0);

  CPackedStore store;
  store.Open(base.c_str());
  std::vector<std::string> hits, misses;
  for (int i = 0; i < files; ++i) hits.push_back(FilePath(i));
  // With a fixed seed, the hits are looked up in a shuffled but repeatable order rather than the
  // order they were written.
  std::shuffle(hits.begin(), hits.end(), std::mt19937(7));
  for (int i = 0; i < files; ++i) {
    // Three kinds of miss, one per residue of i: an unknown file in a known directory, a known
    // file name under an unknown directory, and a known name with .png, an extension no file uses.
    switch (i % 3) {
      case 0: misses.push_back("dir" + std::to_string(i % 1000) + "/nofile" + std::to_string(i) + ".txt"); break;
      case 1: misses.push_back("nodir" + std::to_string(i % 1000) + "/file" + std::to_string(i) + ".txt"); break;
      default: misses.push_back("dir" + std::to_string(i % 1000) + "/file" + std::to_string(i) + ".png"); break;
    }
  }
  for (const auto* set : {&hits, &misses}) {
    int found = 0;
    std::clock_t start = std::clock();
    // Each set is searched three times, so the per-path figure divides by 3 * files and the found
    // count by 3.
    for (int round = 0; round < 3; ++round)
      for (const std::string& p : *set) found += store.Find(p.c_str()).IsValid();
    double t = CpuSeconds(start);
    printf("lookup %s: %.0f ns per path (%d found)\n", set == &hits ? "hits  " : "misses", t / (3.0 * files) * 1e9,
           found / 3);
  }
  std::clock_t start = std::clock();
  store.IsDirectory("dir1");
  printf("directory list built in %.1f ms processor time\n", CpuSeconds(start) * 1e3);
}

void Throughput(const std::string& work) {
  struct Shape {
    const char* name;
    size_t fileSize;
    int count;
  } shapes[] = {{"4 KB", 4096, 16384}, {"64 KB", 65536, 1024}, {"16 MB", 16u << 20, 4}};
  const size_t requests[] = {64, 4096, 1u << 20};
  for (const Shape& shape : shapes) {
    std::string base = work + "/tp" + std::to_string(shape.fileSize);
    std::string loose = work + "/loose" + std::to_string(shape.fileSize);
    fs::create_directories(loose);
    std::vector<zpkwriter::Source> sources(size_t(shape.count));
    for (int i = 0; i < shape.count; ++i) {
      sources[i].archivePath = "f" + std::to_string(i) + ".bin";
      // Each source names a loose file on disk, and the same loose files are read back with
      // fopen/fread for the comparison.
      sources[i].diskPath = loose + "/f" + std::to_string(i) + ".bin";
      std::string bytes = Bytes(shape.fileSize, uint32_t(i));
      FILE* f = fopen(sources[i].diskPath.c_str(), "wb");
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    zpkwriter::Options options;
    options.preloadBytes = 0;
    options.maxChunkBytes = 64u << 20;
    std::string error;
    if (!zpkwriter::WriteArchive(base, sources, options, &error)) {
      fprintf(stderr, "write failed: %s\n", error.c_str());
      exit(1);
    }
    CPackedStore store;
    store.Open(base.c_str());
    double total = double(shape.fileSize) * shape.count / 1048576.0;
    for (size_t request : requests) {
      std::vector<char> buf(request);
      double best[3] = {1e9, 1e9, 1e9};    // archive open+read, archive read, loose open+read
      for (int rep = 0; rep < 3; ++rep) {  // the first round also warms the page cache
        auto start = Clock::now();
        std::vector<PackedFile_t> cursors(size_t(shape.count));
        // Lookups are timed apart from reads so the cursor rate can be reported with and without
        // them; best[0] takes the minimum of their sum.
        for (int i = 0; i < shape.count; ++i) cursors[i] = store.Find(sources[i].archivePath.c_str());
        double findTime = Seconds(start);
        start = Clock::now();
        size_t got = 0;
        // Each cursor is drained with requests of the current size until Read returns zero or
        // less.
        for (PackedFile_t& file : cursors) {
          int n;
          while ((n = store.Read(file, buf.data(), int(request))) > 0) got += size_t(n);
        }
        double readTime = Seconds(start);
        best[0] = std::min(best[0], findTime + readTime);
        best[1] = std::min(best[1], readTime);
        start = Clock::now();
        size_t gotLoose = 0;
        for (int i = 0; i < shape.count; ++i) {
          FILE* f = fopen(sources[i].diskPath.c_str(), "rb");
          size_t n;
          while ((n = fread(buf.data(), 1, request, f)) > 0) gotLoose += n;
          fclose(f);
        }
        best[2] = std::min(best[2], Seconds(start));
        // The archive and loose byte totals are compared as a check; a mismatch is reported on
        // stderr without stopping the run.
        if (got != gotLoose) fprintf(stderr, "byte counts differ: %zu vs %zu\n", got, gotLoose);
      }
      printf("%-6s files, %7zu-byte requests: cursors %7.0f MB/s (with lookups %7.0f), fopen/fread %7.0f MB/s\n",
             shape.name, request, total / best[1], total / best[0], total / best[2]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The work folder, whether given or default, is emptied with remove_all before use and removed
  // again at the end, so any folder passed here loses its contents.
  std::string work = argc > 1 ? argv[1] : (fs::temp_directory_path() / "zpk_bench").u8string();
  fs::remove_all(work);
  fs::create_directories(work);
  MountAndLookup(work);
  Throughput(work);
  fs::remove_all(work);
  return 0;
}
