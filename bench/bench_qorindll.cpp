// The file calls of qorin.dll measured as a game makes them: the DLL is
// loaded with LoadLibrary and its exports are called through GetProcAddress.
// Every figure comes with the variant it is compared against, measured in the
// same run with the variants interleaved, so that machine drift cancels in
// the ratio. Every byte read is checked. This is a benchmark, not a test: it
// fails (exit status 1) only when a byte is wrong or a call fails.
//   bench_qorindll.exe [work folder]   (default: the current folder)
// The archive of 1,000,000 files is written once and kept in the work folder.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qorin/qorin_api.h"
#include "qorin/qorinfileinfo.h"
#include "zpkwriter.h"

namespace {

// --- The exports -------------------------------------------------------------

using OpenFileFn = uint32_t(__cdecl*)(const char*, const char*, TQorinError*);
using CloseFileFn = int(__cdecl*)(uint32_t, TQorinError*);
using ReadFileFn = uint32_t(__cdecl*)(void*, uint32_t, uint32_t, uint32_t, TQorinError*);
using StatFn = int(__cdecl*)(const char*, TQorinFileInfo*, TQorinError*);
using FindFirstFn = uint32_t(__cdecl*)(const char*, uint32_t, TQorinFileInfo*, TQorinError*);
using FindNextFn = int(__cdecl*)(uint32_t, TQorinFileInfo*, TQorinError*);
using FindCloseFn = int(__cdecl*)(uint32_t, TQorinError*);
using MountAppFn = uint32_t(__cdecl*)(TQorinError*);
using UnmountAppFn = uint32_t(__cdecl*)(TQorinError*);

// Entry points of qorin.dll, filled once by LoadDll and called through g_api by every measure.
// Each signature must match the export it is bound to, because calls go through these casts with
// no other check.
struct Api {
  OpenFileFn open;
  CloseFileFn close;
  ReadFileFn read;
  StatFn stat;
  FindFirstFn findFirst;
  FindNextFn findNext;
  FindCloseFn findClose;
  MountAppFn mountApp;
  UnmountAppFn unmountApp;
};
Api g_api;

// The streams are flushed before ExitProcess ends the process with status 1, so the message and
// all earlier output are written.
[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  fprintf(stderr, "bench_qorindll: FAILED: %s %s\n", what, detail.c_str());
  fflush(nullptr);
  ExitProcess(1);
}

// GetProcAddress yields a FARPROC, and the cast through void* turns it into the typed pointer. A
// name the DLL lacks leaves null and fails the run.
template <typename Fn>
void Bind(HMODULE dll, Fn* fn, const char* name) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  if (!*fn) Fail("qorin.dll does not export", name);
}

void LoadDll() {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  // Keeps the exe's folder up to and including its last slash or backslash, so the DLL is loaded
  // from beside the program. With no separator, find_last_of gives npos and npos + 1 is 0, leaving
  // the bare name qorin.dll.
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"qorin.dll";
  HMODULE dll = LoadLibraryW(path.c_str());
  if (!dll) Fail("cannot load qorin.dll beside the program");
  Bind(dll, &g_api.open, "QorinOpenFile");
  Bind(dll, &g_api.close, "QorinCloseFile");
  Bind(dll, &g_api.read, "QorinReadFile");
  Bind(dll, &g_api.stat, "QorinStat");
  Bind(dll, &g_api.findFirst, "QorinFindFirst");
  Bind(dll, &g_api.findNext, "QorinFindNext");
  Bind(dll, &g_api.findClose, "QorinFindClose");
  Bind(dll, &g_api.mountApp, "QorinMountAppFilesystem");
  Bind(dll, &g_api.unmountApp, "QorinUnmountAppFilesystem");
}

// --- Clocks, memory, bytes ---------------------------------------------------

double Now() {
  // The counter frequency is read once, on the first call, and turned into seconds per tick.
  static const double scale = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / double(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * scale;
}

// Wine leaves PrivateUsage 0; PagefileUsage counts committed private memory.
double CommittedMB() {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof(pmc);
  // Returns 0 when the query fails, so a memory delta then reads as 0.
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) return 0;
  return double(pmc.PagefileUsage) / 1048576.0;
}

// The bytes of file `id`: its id in the first four bytes, then a xorshift
// stream seeded by it.
void FillContent(uint32_t id, char* out, size_t size) {
  // The state advances only from byte 4 on, so bytes 0 to 3 hold the id in little-endian order: id
  // 0x01020304 gives bytes 04 03 02 01. WriteSmallArchives reads the id back from there.
  uint32_t x = id * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    if (i < 4) {
      out[i] = char(id >> (8 * i));
      continue;
    }
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out[i] = char(x);
  }
}

std::string Content(uint32_t id, size_t size) {
  std::string s(size, '\0');
  FillContent(id, &s[0], size);
  return s;
}

// Wine's msvcrt memcmp goes byte by byte: compare words ourselves.
bool Same(const void* a, const void* b, size_t n) {
  // Compares four bytes at a time through memcpy, which has no alignment requirement, then the
  // last n % 4 bytes one by one; n = 0 gives true.
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t u, v;
    memcpy(&u, x + i, 4);
    memcpy(&v, y + i, 4);
    if (u != v) return false;
  }
  for (; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// Takes the vector by value and sorts the copy. For an even count it returns the upper of the two
// middle values: six values give index 3. An empty vector gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // False when the file cannot be opened, the write is short or fclose fails. Empty bytes create
  // an empty file, which is how the million stamp is made.
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // -1 when the path is absent or cannot be queried, so a missing file never reads as size 0.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (long long)(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

void WriteArchive(const std::string& base, const std::vector<zpkwriter::Source>& sources) {
  zpkwriter::Options options;
  options.preloadBytes = 0;
  std::string error;
  // Every archive here is written with preloadBytes 0, and any writer error ends the run with the
  // writer's message.
  if (!zpkwriter::WriteArchive(base, sources, options, &error)) Fail("cannot write archive", error);
}

void WriteMountConfig(const std::vector<std::string>& bases) {
  // Writes qorin_zpks.vdf in the current folder: a zpks block holding a mount block whose keys are
  // the indexes 0, 1, ... and whose values are archive base names. Example: {"small", "large"}
  // gives "0" "small" and "1" "large". Each caller writes it before its mount calls.
  std::string text = "\"zpks\"\n{\n\t\"mount\"\n\t{\n";
  for (size_t i = 0; i < bases.size(); ++i) text += "\t\t\"" + std::to_string(i) + "\" \"" + bases[i] + "\"\n";
  text += "\t}\n}\n";
  if (!WriteFileBytes("qorin_zpks.vdf", text)) Fail("cannot write qorin_zpks.vdf");
}

void Remount() {
  TQorinError err;
  // The unmount result is ignored because nothing may be mounted yet; only a mount that returns 1
  // lets the run go on.
  g_api.unmountApp(&err);
  if (g_api.mountApp(&err) != 1) Fail("QorinMountAppFilesystem");
}

// --- The table ---------------------------------------------------------------

struct Row {
  // now holds fixed reference text passed in by each caller; met is shown only for rows that have
  // a goal.
  std::string what, figure, ratio, goal, now;
  bool met;
};
std::vector<Row> g_rows;

std::string Format(const char* fmt, double a, double b = 0) {
  char text[128];
  // fmt takes up to two doubles; formats that use one ignore b, and output past 127 characters is
  // cut.
  snprintf(text, sizeof(text), fmt, a, b);
  return text;
}

void AddRow(const std::string& what, const std::string& figure, const std::string& ratio, const std::string& goal,
            const std::string& now, bool met) {
  // Each row is printed as soon as it is measured and kept for the closing table.
  g_rows.push_back({what, figure, ratio, goal, now, met});
  printf("  %s: %s%s%s%s%s\n", what.c_str(), figure.c_str(), ratio.empty() ? "" : ", ", ratio.c_str(),
         goal.empty() ? "" : "; goal ", goal.c_str());
  fflush(stdout);
}

void PrintTable() {
  printf("\n| what | figure | ratio | goal | issue's \"now\" | goal |\n|---|---|---|---|---|---|\n");
  // The last column is empty for rows without a goal, whatever met holds.
  for (const Row& r : g_rows)
    printf("| %s | %s | %s | %s | %s | %s |\n", r.what.c_str(), r.figure.c_str(), r.ratio.c_str(), r.goal.c_str(),
           r.now.c_str(), r.goal.empty() ? "" : (r.met ? "met" : "NOT met"));
}

// --- 1,000,000 files: mount, first search, lookups ---------------------------

constexpr uint32_t kMillion = 1000000;
// 1000 folders of 1000 files each, 8 bytes per file: the 4 id bytes and 4 stream bytes.
constexpr uint32_t kMillionDirs = 1000;
constexpr size_t kMillionFileSize = 8;

std::string MillionPath(uint32_t i) {
  static const char* const exts[] = {"dat", "txt", "bin", "wav"};
  char path[64];
  // Folder is i % 1000 and extension i % 4. Example: i = 123456 gives d456/f0123456.dat.
  snprintf(path, sizeof(path), "d%03u/f%07u.%s", i % kMillionDirs, i, exts[i % 4]);
  return path;
}

// Written once: a stamp beside the archive says that it is complete.
void EnsureMillionArchive() {
  const char* stamp = "million.complete";
  // Skips the write only when the stamp exists with size 0 and the directory file is non-empty.
  // The stamp is deleted before writing and made only after WriteArchive succeeds, so an
  // interrupted write is redone on the next run.
  if (FileSize(stamp) == 0 && FileSize("million_dir.zpk") > 0) return;
  printf("writing the archive of 1,000,000 files (once; kept in the work folder) ...\n");
  fflush(stdout);
  double start = Now();
  DeleteFileA(stamp);
  std::vector<zpkwriter::Source> sources(kMillion);
  for (uint32_t i = 0; i < kMillion; ++i) {
    sources[i].archivePath = MillionPath(i);
    sources[i].bytes = Content(i, kMillionFileSize);
  }
  WriteArchive("million", sources);
  if (!WriteFileBytes(stamp, "")) Fail("cannot write", stamp);
  printf("  written in %.1f s\n", Now() - start);
}

void MillionFiles() {
  EnsureMillionArchive();
  const long long dirSize = FileSize("million_dir.zpk");
  printf("archive of 1,000,000 files in %u folders, directory file %.1f MB\n", kMillionDirs, dirSize / 1048576.0);
  WriteMountConfig({"million"});
  TQorinError err;

  // Seven rounds with the first dropped leave six values, and Median then takes index 3.
  const int reps = 7;
  std::vector<double> freadTimes, mountTimes, ratios, findTimes, findMemory;
  for (int rep = 0; rep < reps; ++rep) {
    // The floor of a mount: the file read in one request into fresh memory.
    double t0 = Now();
    char* bytes = static_cast<char*>(malloc(size_t(dirSize) + 1));
    FILE* f = fopen("million_dir.zpk", "rb");
    // Asking for one byte more than the file holds makes any count other than dirSize fail, so the
    // whole file must come in one request.
    if (!bytes || !f || fread(bytes, 1, size_t(dirSize) + 1, f) != size_t(dirSize)) Fail("fread of million_dir.zpk");
    fclose(f);
    free(bytes);
    double tRead = Now() - t0;

    // Unmounting before the timed mount makes each round measure a full mount of the million
    // archive.
    g_api.unmountApp(&err);
    t0 = Now();
    uint32_t mounted = g_api.mountApp(&err);
    double tMount = Now() - t0;
    if (mounted != 1) Fail("QorinMountAppFilesystem of the million archive");

    TQorinFileInfo info;
    double mem0 = CommittedMB();
    t0 = Now();
    // Only this call is timed, with committed memory read just before and after it; the FindNext
    // loop that follows only counts.
    uint32_t h = g_api.findFirst("d123/*", 1, &info, &err);
    double tFind = Now() - t0;
    double mem1 = CommittedMB();
    int count = 0;
    if (h) {
      do ++count;
      while (g_api.findNext(h, &info, &err) == 0);
      g_api.findClose(h, &err);
    }
    // d123 must list exactly 1000 entries, since file i lives in folder i % 1000.
    if (count != int(kMillion / kMillionDirs)) Fail("QorinFindFirst of d123/* found", std::to_string(count));
    if (rep == 0) continue;  // the first round warms the page cache
    freadTimes.push_back(tRead);
    mountTimes.push_back(tMount);
    // Each round's ratio pairs its own mount and read, so the median ratio is not the ratio of the
    // medians.
    ratios.push_back(tMount / tRead);
    findTimes.push_back(tFind);
    findMemory.push_back(mem1 - mem0);
  }
  AddRow("QorinMountAppFilesystem of 1,000,000 files vs fread of the directory file",
         Format("%.1f ms vs %.1f ms", Median(mountTimes) * 1e3, Median(freadTimes) * 1e3),
         Format("%.2fx", Median(ratios)), "<= 2x", "96 ms, 5.0x", Median(ratios) <= 2.0);
  AddRow("first QorinFindFirst after that mount",
         Format("%.1f ms, %+.1f MB", Median(findTimes) * 1e3, Median(findMemory)), "", "<= 50 ms, <= +8 MB",
         "0.59 s, +38 MB", Median(findTimes) <= 0.05 && Median(findMemory) <= 8.0);

  // Lookups of existing names, in random order, stat and open interleaved.
  const int lookups = 50000;
  std::mt19937 rng(17);
  std::vector<std::string> names(lookups);
  // Names are drawn with replacement from seed 17, so some repeat. The same rng continues into the
  // byte sample below.
  for (std::string& name : names) name = MillionPath(rng() % kMillion);
  std::vector<double> statTimes, openTimes;
  for (int rep = 0; rep < 4; ++rep) {
    TQorinFileInfo info;
    double t0 = Now();
    for (const std::string& name : names) {
      // Stat must succeed, report 8 bytes and report fromDisk as 0.
      if (g_api.stat(name.c_str(), &info, &err) != 0 || info.size != kMillionFileSize || info.fromDisk != 0)
        Fail("QorinStat", name);
    }
    double tStat = Now() - t0;
    t0 = Now();
    for (const std::string& name : names) {
      uint32_t h = g_api.open(name.c_str(), "rb", &err);
      // An archived open counts as successful only when the handle has bit 0x40000000 set.
      if ((h & 0x40000000u) == 0) Fail("QorinOpenFile", name);
      g_api.close(h, &err);
    }
    double tOpen = Now() - t0;
    if (rep == 0) continue;
    // Per-call figures are the total divided by the 50,000 names, with round 0 dropped.
    statTimes.push_back(tStat / lookups);
    openTimes.push_back(tOpen / lookups);
  }
  // The bytes behind a sample of the names.
  for (int i = 0; i < 2000; ++i) {
    uint32_t id = rng() % kMillion;
    uint32_t h = g_api.open(MillionPath(id).c_str(), "rb", &err);
    // The buffer is one byte larger than the file and the read asks for all of it, so a read
    // returning more than 8 bytes also fails.
    char buf[kMillionFileSize + 1];
    uint32_t n = g_api.read(buf, 1, sizeof(buf), h, &err);
    g_api.close(h, &err);
    if (n != kMillionFileSize || !Same(buf, Content(id, kMillionFileSize).data(), n)) Fail("bytes of", MillionPath(id));
  }
  double statUs = Median(statTimes) * 1e6, openUs = Median(openTimes) * 1e6;
  AddRow("QorinStat of an existing name at 1,000,000 files", Format("%.2f us", statUs), "", "<= 1 us", "0.94 us",
         statUs <= 1.0);
  AddRow("QorinOpenFile + QorinCloseFile of an existing name at 1,000,000 files", Format("%.2f us", openUs), "",
         "<= 1 us", "0.94 us", openUs <= 1.0);
  g_api.unmountApp(&err);
}

// --- Small files, threads, request sizes ------------------------------------

constexpr uint32_t kSmallFiles = 4096;
// 4096 archived files of 4 KB, of which the first 256 also exist as loose copies, plus one 16 MB
// file in its own archive and as loose/big.bin.
constexpr size_t kSmallSize = 4096;
constexpr uint32_t kLooseFiles = 256;
constexpr uint32_t kLargeId = 0xB16F11E;
constexpr size_t kLargeSize = 16u << 20;

std::string SmallPath(uint32_t i) {
  char path[64];
  // 32 folders by id % 32: id 70 gives s06/f00070.bin.
  snprintf(path, sizeof(path), "s%02u/f%05u.bin", i % 32, i);
  return path;
}
std::string LoosePath(uint32_t i) {
  char path[64];
  snprintf(path, sizeof(path), "loose/f%05u.bin", i);
  return path;
}

struct SmallSet {
  std::vector<std::string> paths;     // by id, made once: no allocation while measuring
  std::vector<std::string> contents;  // by id
  std::vector<long> chunkOffsets;     // by id: where the writer put the file in small_000.zpk
  // Content of the 16 MB file, written as large/big.bin in the large archive and as loose/big.bin.
  std::string large;
};

// Writes the small and large archives and the loose copies into the current folder, then records
// each small file's offset in small_000.zpk.
void WriteSmallArchives(SmallSet* set) {
  std::vector<zpkwriter::Source> sources(kSmallFiles);
  set->contents.resize(kSmallFiles);
  set->paths.resize(kSmallFiles);
  for (uint32_t i = 0; i < kSmallFiles; ++i) {
    set->paths[i] = SmallPath(i);
    set->contents[i] = Content(i, kSmallSize);
    sources[i].archivePath = SmallPath(i);
    sources[i].bytes = set->contents[i];
  }
  WriteArchive("small", sources);
  set->large = Content(kLargeId, kLargeSize);
  std::vector<zpkwriter::Source> large(1);
  large[0].archivePath = "large/big.bin";
  large[0].bytes = set->large;
  WriteArchive("large", large);

  CreateDirectoryA("loose", nullptr);
  for (uint32_t i = 0; i < kLooseFiles; ++i)
    if (!WriteFileBytes(LoosePath(i), set->contents[i])) Fail("cannot write", LoosePath(i));
  if (!WriteFileBytes("loose/big.bin", set->large)) Fail("cannot write loose/big.bin");

  // Every file is 4 KB and the writer puts them one after another: find each
  // one's place in the chunk file by the id in its first bytes.
  set->chunkOffsets.assign(kSmallFiles, -1);
  FILE* f = fopen("small_000.zpk", "rb");
  if (!f) Fail("cannot open small_000.zpk");
  std::vector<char> block(kSmallSize);
  // Reads the chunk file in 4 KB blocks until a short read. Each block must start with a valid id
  // and match that file's content, so any header, padding or other layout fails the run.
  for (long offset = 0; fread(block.data(), 1, kSmallSize, f) == kSmallSize; offset += long(kSmallSize)) {
    uint32_t id;
    memcpy(&id, block.data(), 4);
    if (id >= kSmallFiles || !Same(block.data(), set->contents[id].data(), kSmallSize)) Fail("unexpected chunk layout");
    set->chunkOffsets[id] = offset;
  }
  fclose(f);
  // Every id must have been matched to a block.
  for (long o : set->chunkOffsets)
    if (o < 0) Fail("a file is missing from small_000.zpk");
}

// One file through the DLL: open, read 4 KB, close. False on wrong bytes.
bool ArchiveReadOne(const SmallSet& set, uint32_t id, char* buf) {
  TQorinError err;
  uint32_t h = g_api.open(set.paths[id].c_str(), "rb", &err);
  // Returns false instead of calling Fail, so worker threads can report wrong bytes through a
  // flag.
  if ((h & 0x40000000u) == 0) return false;
  uint32_t n = g_api.read(buf, 1, kSmallSize, h, &err);
  g_api.close(h, &err);
  return n == kSmallSize && Same(buf, set.contents[id].data(), kSmallSize);
}

// Each round times three pairs: archived open+read+close against fseek+fread on the open chunk
// file, fopen of a loose copy, and the DLL opening that same loose file.
void OpenReadClose(const SmallSet& set) {
  FILE* chunk = fopen("small_000.zpk", "rb");
  if (!chunk) Fail("cannot open small_000.zpk");
  std::mt19937 rng(3);
  std::vector<char> buf(kSmallSize);
  TQorinError err;
  // Per call: the clock is read around the calls only, the bytes checked after.
  std::vector<double> archive, floor, loose, fallback, floorRatio, fallbackRatio;
  const int perRound = 1000, rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    double tArchive = 0, tFloor = 0, tLoose = 0, tFallback = 0;
    for (int k = 0; k < perRound; ++k) {
      uint32_t id = rng() % kSmallFiles;
      const std::string& path = set.paths[id];
      // Both read the same bytes, and each goes first every other time: the
      // second finds the bytes in the processor's cache (about 0.8 us less
      // per 4 KB on this machine).
      for (int turn = 0; turn < 2; ++turn) {
        // True for turn 0 on even k and for turn 1 on odd k, so the archive read goes first on
        // even k and the floor read goes first on odd k.
        if ((turn == 0) == (k % 2 == 0)) {
          double t0 = Now();
          uint32_t h = g_api.open(path.c_str(), "rb", &err);
          uint32_t n = g_api.read(buf.data(), 1, kSmallSize, h, &err);
          g_api.close(h, &err);
          tArchive += Now() - t0;
          if ((h & 0x40000000u) == 0 || n != kSmallSize || !Same(buf.data(), set.contents[id].data(), kSmallSize))
            Fail("archive read of", path);
        } else {
          double t0 = Now();
          // The floor reads the same 4 KB from the chunk file at the recorded offset, with the
          // file already open.
          fseek(chunk, set.chunkOffsets[id], SEEK_SET);
          size_t got = fread(buf.data(), 1, kSmallSize, chunk);
          tFloor += Now() - t0;
          if (got != kSmallSize || !Same(buf.data(), set.contents[id].data(), kSmallSize)) Fail("chunk file read");
        }
      }

      if (k % 8) continue;  // loose opens cost a server round trip: fewer of them
      // Loose copies exist only for ids 0 to 255, so the loose id wraps: id 300 reads
      // loose/f00044.bin.
      uint32_t lid = id % kLooseFiles;
      const std::string lpath = LoosePath(lid);
      double t0 = Now();
      FILE* f = fopen(lpath.c_str(), "rb");
      size_t got = f ? fread(buf.data(), 1, kSmallSize, f) : 0;
      if (f) fclose(f);
      tLoose += Now() - t0;
      if (got != kSmallSize || !Same(buf.data(), set.contents[lid].data(), kSmallSize)) Fail("loose read of", lpath);

      t0 = Now();
      uint32_t h = g_api.open(lpath.c_str(), "rb", &err);
      uint32_t n = g_api.read(buf.data(), 1, kSmallSize, h, &err);
      g_api.close(h, &err);
      tFallback += Now() - t0;
      // A fallback open must return a nonzero handle with bit 0x40000000 clear, the opposite of
      // the archived case.
      if (h == 0 || (h & 0x40000000u) || n != kSmallSize || !Same(buf.data(), set.contents[lid].data(), kSmallSize))
        Fail("disk fallback read of", lpath);
    }
    if (round == 0) continue;
    archive.push_back(tArchive / perRound);
    floor.push_back(tFloor / perRound);
    // The loose pair runs on every 8th k, 125 times per round, so loose times are divided by 125.
    loose.push_back(tLoose / (perRound / 8));
    fallback.push_back(tFallback / (perRound / 8));
    // Ratios of neighbouring measurements: a busy machine slows both alike.
    floorRatio.push_back(tArchive / tFloor);
    fallbackRatio.push_back(tFallback / tLoose);
  }
  fclose(chunk);
  double a = Median(archive), fl = Median(floor), lo = Median(loose), fb = Median(fallback);
  double ra = Median(floorRatio), rf = Median(fallbackRatio);
  AddRow("open + read 4 KB + close of an archived file, one thread, vs fseek+fread on the open chunk file (floor)",
         Format("%.2f us vs %.2f us", a * 1e6, fl * 1e6), Format("%.2fx", ra), "<= 1.3x", "1.95-2.26x", ra <= 1.3);
  AddRow("loose file: fopen + fread 4 KB + fclose, vs the archived file through the DLL",
         Format("%.1f us vs %.2f us", lo * 1e6, a * 1e6), Format("archive %.2fx faster", lo / a), "", "", true);
  AddRow("the DLL's disk fallback: QorinOpenFile + read 4 KB + close of a loose file, vs fopen/fread/fclose",
         Format("%.1f us vs %.1f us", fb * 1e6, lo * 1e6), Format("%.2fx", rf), "", "", true);
}

// Files per second with `threads` threads, each opening, reading 4 KB and
// closing random archived files for `seconds`.
double FilesPerSecond(const SmallSet& set, int threads, double seconds) {
  // Workers count themselves in through ready and spin until go, so the clock starts only once
  // every thread is running.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false}, bad{false};
  std::atomic<long long> files{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(1000u + unsigned(t));
      std::vector<char> buf(kSmallSize);
      long long done = 0;
      ++ready;
      while (!go.load()) Sleep(0);
      // stop only needs to be seen eventually, so a relaxed load is enough. Each worker adds its
      // count to files once, after it stops.
      while (!stop.load(std::memory_order_relaxed)) {
        if (!ArchiveReadOne(set, rng() % kSmallFiles, buf.data())) bad = true;
        ++done;
      }
      files += done;
    });
  }
  while (ready.load() < threads) Sleep(0);
  double t0 = Now();
  go = true;
  Sleep(DWORD(seconds * 1000));
  stop = true;
  for (std::thread& th : pool) th.join();
  // elapsed runs from go to the last join, so it includes calls that finish after stop is set.
  double elapsed = Now() - t0;
  if (bad) Fail("wrong bytes with threads:", std::to_string(threads));
  // Files per elapsed second. A wrong read at any thread count has already ended the run.
  return double(files.load()) / elapsed;
}

void Threads(const SmallSet& set) {
  const int counts[] = {1, 2, 4, 8, 16};
  // ratios[0] stays empty, while rates[0] collects every one-thread run, 20 in all.
  std::vector<double> ratios[5], rates[5];
  // Each thread count is measured right after one thread, and its ratio
  // taken to that neighbour: a machine that slows down for a while slows
  // both alike.
  for (int round = 0; round < 5; ++round) {
    for (int c = 1; c < 5; ++c) {
      // Each pair takes about 0.6 s, so 5 rounds of 4 pairs take about 12 s.
      double one = FilesPerSecond(set, 1, 0.3);
      double many = FilesPerSecond(set, counts[c], 0.3);
      rates[0].push_back(one);
      rates[c].push_back(many);
      ratios[c].push_back(many / one);
    }
  }
  double lowest = 1e9;
  std::string figure;
  for (int c = 1; c < 5; ++c) {
    lowest = std::min(lowest, Median(ratios[c]));
    char part[64];
    snprintf(part, sizeof(part), "%s%d threads %.2fx", c > 1 ? ", " : "", counts[c], Median(ratios[c]));
    figure += part;
  }
  // Index 3 is the 8-thread entry of counts.
  double eight = Median(ratios[3]);
  // The goal is met only when the 8-thread median is at least 1.6 and no thread count's median
  // falls below 1.
  AddRow("files/s opening, reading 4 KB and closing random archived files, threads vs 1 thread",
         Format("1 thread %.0f files/s; ", Median(rates[0])) + figure, Format("8 threads %.2fx", eight),
         ">= 1.6x at 8, none below 1x", "0.55x (2: 0.77x, 4: 0.73x)", eight >= 1.6 && lowest >= 1.0);
}

void RequestSizes(const SmallSet& set) {
  TQorinError err;
  std::vector<char> got(kLargeSize);
  // 1 MB in 64-byte requests is 16384 calls per variant.
  const size_t smallSpan = 1u << 20;  // read in 64-byte requests
  std::vector<double> small64Archive, small64Loose, bigArchive, bigLoose, smallRatio, bigRatio;
  for (int rep = 0; rep < 12; ++rep) {
    // 64-byte requests on an open handle.
    uint32_t h = g_api.open("large/big.bin", "rb", &err);
    if ((h & 0x40000000u) == 0) Fail("open large/big.bin");
    double t0 = Now();
    for (size_t at = 0; at < smallSpan; at += 64)
      if (g_api.read(&got[at], 1, 64, h, &err) != 64) Fail("64-byte read");
    double tArchive = Now() - t0;
    g_api.close(h, &err);
    // Bytes are checked after the clock stops, over the span both variants fill.
    if (!Same(got.data(), set.large.data(), smallSpan)) Fail("bytes of 64-byte reads through the DLL");

    FILE* f = fopen("loose/big.bin", "rb");
    if (!f) Fail("open loose/big.bin");
    t0 = Now();
    for (size_t at = 0; at < smallSpan; at += 64)
      if (fread(&got[at], 1, 64, f) != 64) Fail("64-byte fread");
    double tLoose = Now() - t0;
    fclose(f);
    if (!Same(got.data(), set.large.data(), smallSpan)) Fail("bytes of 64-byte freads");

    // 1 MB requests over the whole file, open and close included.
    t0 = Now();
    // This case times open and close too; 16 reads of 1 MB cover the whole file.
    h = g_api.open("large/big.bin", "rb", &err);
    for (size_t at = 0; at < kLargeSize; at += 1u << 20)
      if (g_api.read(&got[at], 1, 1u << 20, h, &err) != 1u << 20) Fail("1 MB read");
    g_api.close(h, &err);
    double tBig = Now() - t0;
    if (!Same(got.data(), set.large.data(), kLargeSize)) Fail("bytes of 1 MB reads through the DLL");

    t0 = Now();
    f = fopen("loose/big.bin", "rb");
    for (size_t at = 0; f && at < kLargeSize; at += 1u << 20)
      if (fread(&got[at], 1, 1u << 20, f) != 1u << 20) Fail("1 MB fread");
    if (f) fclose(f);
    double tBigLoose = Now() - t0;
    if (!Same(got.data(), set.large.data(), kLargeSize)) Fail("bytes of 1 MB freads");
    // 12 rounds with the first dropped leave 11 values for each median.
    if (rep == 0) continue;
    small64Archive.push_back(tArchive);
    small64Loose.push_back(tLoose);
    bigArchive.push_back(tBig);
    bigLoose.push_back(tBigLoose);
    smallRatio.push_back(tLoose / tArchive);
    bigRatio.push_back(tBigLoose / tBig);
  }
  // Ratios of speed (loose time / archive time): above 1 the DLL is faster.
  double mb = smallSpan / 1048576.0, big = kLargeSize / 1048576.0;
  double s = Median(smallRatio), b = Median(bigRatio);
  AddRow("64-byte requests on an open archive handle vs fread on a loose FILE*",
         Format("%.0f MB/s vs %.0f MB/s", mb / Median(small64Archive), mb / Median(small64Loose)), Format("%.2fx", s),
         ">= 1.0x", "0.5-0.7x (native)", s >= 1.0);
  AddRow("1 MB reads of a 16 MB archived file vs loose fread",
         Format("%.0f MB/s vs %.0f MB/s", big / Median(bigArchive), big / Median(bigLoose)), Format("%.2fx", b),
         ">= 1.0x", "1.0-1.1x", b >= 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Line-buffered stdout, so progress lines appear as they are printed.
  setvbuf(stdout, nullptr, _IOLBF, 4096);
  // Every relative file goes to the folder given here: archives, stamp, mount config and loose
  // copies.
  if (argc > 1 && !SetCurrentDirectoryA(argv[1])) Fail("cannot enter", argv[1]);
  double start = Now();
  LoadDll();
  printf("qorin.dll through its exports, %u processors\n", std::thread::hardware_concurrency());

  // MillionFiles writes its own mount config and unmounts when it ends. The small and large
  // archives are then mounted with a new config through Remount.
  MillionFiles();

  SmallSet set;
  WriteSmallArchives(&set);
  WriteMountConfig({"small", "large"});
  Remount();
  printf("archives of %u files of 4 KB and one of 16 MB, loose copies beside them\n", kSmallFiles);
  OpenReadClose(set);
  Threads(set);
  RequestSizes(set);
  TQorinError err;
  // Unmounts after every measure and before the table is printed.
  g_api.unmountApp(&err);

  PrintTable();
  printf("\nbench_qorindll: every byte read was checked; %.0f s\n", Now() - start);
  return 0;
}
