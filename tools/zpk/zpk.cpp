// zpk: create, list, extract and verify pack archives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <io.h>
// The Windows C runtime spells these POSIX calls with a leading underscore; these macros let
// CProgress use the same names on every platform.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "platcore/platform.h"
#include "zpklib/packedstore.h"
#include "zpk_tool.h"
#include "zpkwriter.h"

namespace fs = std::filesystem;

namespace {

// Printed to stderr with exit status 2 on bad usage, and to stdout with status 0 for --help or -h.
const char USAGE[] =
    "usage: zpk create BASE DIR [options]   pack the files under DIR into BASE_dir.zpk\n"
    "                                        and BASE_000.zpk, BASE_001.zpk ...\n"
    "         --version N       archive version, 1 or 2 (default 2)\n"
    "         --preload BYTES   keep each file's first BYTES bytes in the index tree\n"
    "                           (0 to 65535, default 0)\n"
    "         --max-chunk BYTES largest chunk file (default 200M; a larger file gets a\n"
    "                           chunk file of its own)\n"
    "         --embed BYTES     store files whose data (after the preload bytes) is at\n"
    "                           most BYTES in the directory file itself (default 0: none)\n"
    "         --changed-from BASE  pack only the files that BASE lacks or holds with\n"
    "                           other contents: a patch archive to mount after BASE\n"
    "       zpk list BASE                    one line per file: size, preload bytes,\n"
    "                                        chunk (\"dir\" for the directory file),\n"
    "                                        offset, path\n"
    "       zpk extract BASE OUTDIR [PATTERN] write the files (those whose path matches\n"
    "                                        PATTERN: * any text, ? one character)\n"
    "       zpk verify BASE                  read every file and check its CRC-32 and\n"
    "                                        the index tree; exit status 1 on any fault\n"
    "       zpk diff A B                     files only in A, only in B, and in both with\n"
    "                                        other contents (size, CRC-32); exit status\n"
    "                                        0 equal, 1 different, 2 an archive unreadable\n"
    "       zpk mounts GAMEDIR               the archives GAMEDIR/qorin_zpks.vdf mounts, in\n"
    "                                        search order, with a quick check of each\n"
    "       zpk which GAMEDIR PATH...        where the game reads each PATH from: the\n"
    "                                        archive, the disk, or not found\n"
    "--json after list, verify, diff, mounts or which prints one JSON document.\n"
    "BYTES may end in K, M or G (1024-based). Names are stored lower case with \"/\".\n"
    "Exit status: 0 success, 1 a fault in the archive or a failed file operation,\n"
    "2 bad usage.\n";

// Returns 2, the bad-usage status, so every caller can return its result directly; a null message
// prints only the usage text.
int Usage(const char* message) {
  if (message) fprintf(stderr, "zpk: %s\n", message);
  fputs(USAGE, stderr);
  return 2;
}

// The library's fatal errors and assertions become messages: the tool
// reports the fault itself and goes on to the next file.
SpewRetval_t ToolSpew(SpewType_t kind, const char* text) {
  // Other kinds print nothing, and every kind returns SPEW_CONTINUE.
  if (kind == SPEW_ERROR || kind == SPEW_WARNING) fprintf(stderr, "zpk: %s", text);
  return SPEW_CONTINUE;
}

// Parses a decimal count with an optional K, M or G suffix (1024-based): "200M" gives 200 *
// 1048576 = 209715200.
bool ParseBytes(const char* text, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 10);
  // strtoull accepts a leading minus and negates the result, so a text starting with "-" is
  // refused here rather than turning into a huge value.
  if (end == text || errno || text[0] == '-') return false;
  uint64_t scale = 1;
  if (*end == 'k' || *end == 'K')
    scale = 1ull << 10, ++end;
  else if (*end == 'm' || *end == 'M')
    scale = 1ull << 20, ++end;
  else if (*end == 'g' || *end == 'G')
    scale = 1ull << 30, ++end;
  // Trailing text after the suffix is refused; so is any v whose product with scale would wrap,
  // e.g. with G (2^30) any v above about 1.7e10.
  if (*end || v > (~0ull) / scale) return false;
  *out = v * scale;
  return true;
}

// Shows "[done/total] path" on one terminal line while a long job runs.
class CProgress {
 public:
  // Progress is drawn only when stdout is a terminal, so redirected output holds no
  // carriage-return lines.
  CProgress() : m_active(isatty(fileno(stdout)) != 0) {}
  void Show(size_t done, size_t total, const std::string& path) {
    // Redraws only at every 64th file (0, 64, 128 ...) and at done == total, keeping terminal
    // output cheap on large archives.
    if (!m_active || (done % 64 != 0 && done != total)) return;
    // "\r" returns to the line start, and the path is padded and cut to 60 columns so a short path
    // covers a longer one drawn before it.
    printf("\r[%zu/%zu] %-60.60s", done, total, path.c_str());
    fflush(stdout);
  }
  void End() {
    // Blanks 80 columns and returns to the line start, so the next message starts on a clean line.
    if (m_active) printf("\r%80s\r", "");
  }
  // Static bridge for WriteArchive's plain function pointer: self must be the CProgress passed
  // next to it.
  static void Callback(size_t done, size_t total, const std::string& path, void* self) {
    static_cast<CProgress*>(self)->Show(done, total, path);
  }

 private:
  bool m_active;
};

// argv[0] is BASE and argv[1] is DIR; options follow as name/value pairs.
int Create(int argc, char** argv) {
  if (argc < 2) return Usage("create needs BASE and DIR");
  std::string base = argv[0], dir = argv[1], changedFrom;
  zpkwriter::Options options;
  // Each option takes exactly one value, hence the step of two; a missing value or an unparsable
  // number is bad usage.
  for (int i = 2; i < argc; i += 2) {
    uint64_t value;
    // --changed-from takes a path, not a number, so it is handled before ParseBytes; continue
    // still advances by two.
    if (!strcmp(argv[i], "--changed-from") && i + 1 < argc) {
      changedFrom = argv[i + 1];
      continue;
    }
    if (i + 1 >= argc || !ParseBytes(argv[i + 1], &value)) return Usage("option needs a number");
    // Out-of-range values are clamped rather than refused: --version 20 becomes 9; --max-chunk is
    // kept as given.
    if (!strcmp(argv[i], "--version"))
      options.version = int(value > 9 ? 9 : value);
    else if (!strcmp(argv[i], "--preload"))
      options.preloadBytes = uint32_t(value > 0xFFFFFFFF ? 0xFFFFFFFF : value);
    else if (!strcmp(argv[i], "--max-chunk"))
      options.maxChunkBytes = value;
    else if (!strcmp(argv[i], "--embed"))
      options.embedMaxBytes = uint32_t(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
    else
      return Usage("unknown option");
  }
  // The error_code forms of the filesystem calls report failures through ec instead of throwing.
  std::error_code ec;
  if (!fs::is_directory(fs::u8path(dir), ec)) {
    fprintf(stderr, "zpk: %s is not a folder\n", dir.c_str());
    return 1;
  }
  std::vector<zpkwriter::Source> sources;
  // The loop ends at the first failed step; the error left in ec is reported after the loop.
  for (fs::recursive_directory_iterator it(fs::u8path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    zpkwriter::Source src;
    // diskPath is the full path; archivePath is relative to DIR with "/" separators on every
    // platform.
    src.diskPath = it->path().u8string();
    src.archivePath = fs::relative(it->path(), fs::u8path(dir), ec).generic_u8string();
    sources.push_back(std::move(src));
  }
  if (ec) {
    fprintf(stderr, "zpk: cannot read folder %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  // KeepChangedFiles narrows sources in place; on false it has already printed its reason.
  if (!changedFrom.empty() && !zpktool::KeepChangedFiles(changedFrom, sources)) return 1;
  CProgress progress;
  std::string error;
  bool ok = zpkwriter::WriteArchive(base, sources, options, &error, &CProgress::Callback, &progress);
  // Cleared before the error message too, so the message does not land on the progress line.
  progress.End();
  if (!ok) {
    fprintf(stderr, "zpk: %s\n", error.c_str());
    return 1;
  }
  // The count is taken after --changed-from filtering.
  printf("%zu files packed into %s_dir.zpk\n", sources.size(), base.c_str());
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 1) return Usage("list needs BASE");
  CPackedStore store;
  std::vector<PackedEntryInfo_t> files;
  // files receives every entry the tree walk reached; a damaged tree gives only those before the
  // fault.
  if (!zpktool::OpenArchive(store, argv[0], files)) return 1;
  for (const PackedEntryInfo_t& f : files) {
    char chunk[16];
    // ZPK_EMBEDDED_CHUNK marks data kept in the directory file, shown as "dir"; others print as
    // three digits, the form of the BASE_000.zpk names.
    if (f.file.chunkIndex == ZPK_EMBEDDED_CHUNK)
      snprintf(chunk, sizeof(chunk), "dir");
    else
      snprintf(chunk, sizeof(chunk), "%03d", f.file.chunkIndex);
    printf("%10d %5u %4s %10u %s\n", int(f.file.fileSize), unsigned(f.file.preloadSize), chunk, unsigned(f.file.offset),
           f.path.c_str());
  }
  // The partial listing is printed first, then the damage is reported with status 1.
  if (store.IsDamaged()) {
    fprintf(stderr, "zpk: %s: index tree damaged; files after the fault are not listed\n", argv[0]);
    return 1;
  }
  return 0;
}

// '*' matches any text (including "/"), '?' one character.
bool Matches(const char* pattern, const char* text) {
  // star is the most recent '*' in the pattern and resume the text position it was last tried
  // from; only the latest star is ever retried.
  const char *star = nullptr, *resume = nullptr;
  while (*text) {
    if (*pattern == '?' || *pattern == *text) {
      ++pattern, ++text;
    } else if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return !*pattern;
}

// Reads a whole file through the store; false on a short read.
bool ReadAll(CPackedStore& store, PackedFile_t file, std::vector<char>& data, uint32_t* crc) {
  // Sized to the full file before reading; a zero-size file skips the Read call.
  data.resize(size_t(file.fileSize));
  int got = file.fileSize ? store.Read(file, data.data(), file.fileSize) : 0;
  *crc = zpkwriter::Crc32(0, data.data(), size_t(got > 0 ? got : 0));
  data.resize(size_t(got > 0 ? got : 0));
  return got == file.fileSize;
}

int Extract(int argc, char** argv) {
  if (argc != 2 && argc != 3) return Usage("extract needs BASE and OUTDIR");
  // PATTERN goes through StoredPath, the same conversion KeepChangedFiles uses for stored names.
  std::string pattern = argc == 3 ? zpkwriter::StoredPath(argv[2]) : "*";
  CPackedStore store;
  std::vector<PackedEntryInfo_t> files;
  if (!zpktool::OpenArchive(store, argv[0], files)) return 1;
  // A damaged tree still extracts the files before the fault, but the exit status is 1.
  int status = store.IsDamaged() ? 1 : 0;
  if (status) fprintf(stderr, "zpk: %s: index tree damaged; files after the fault are missing\n", argv[0]);
  CProgress progress;
  size_t written = 0;
  std::vector<char> data;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackedEntryInfo_t& f = files[i];
    // Progress counts every entry, including those the pattern skips.
    progress.Show(i, files.size(), f.path);
    if (!Matches(pattern.c_str(), f.path.c_str())) continue;
    // Never write outside OUTDIR, whatever the archive holds.
    if (!zpkwriter::CheckArchivePath(f.path).empty() || f.path[0] == '/') {
      fprintf(stderr, "zpk: %s: unsafe path, not extracted\n", f.path.c_str());
      status = 1;
      continue;
    }
    uint32_t crc;
    // A short read still writes the bytes it got, then reports it.
    bool complete = ReadAll(store, f.file, data, &crc);
    fs::path target = fs::u8path(argv[1]) / fs::u8path(f.path);
    std::error_code ec;
    // Its error is not checked: a folder that cannot be made makes OpenFile fail, which is
    // reported as a failed write.
    fs::create_directories(target.parent_path(), ec);
    FILE* out = zpkwriter::OpenFile(target.u8string(), "wb");
    bool ok = out && fwrite(data.data(), 1, data.size(), out) == data.size();
    // fclose flushes buffered data, so its failure also counts as a failed write.
    if (out && fclose(out) != 0) ok = false;
    if (!ok) {
      fprintf(stderr, "zpk: %s: cannot write %s\n", f.path.c_str(), target.u8string().c_str());
      status = 1;
    } else if (!complete) {
      fprintf(stderr, "zpk: %s: short read (%zu of %d bytes written)\n", f.path.c_str(), data.size(),
              int(f.file.fileSize));
      status = 1;
    }
    // Counts every file that reached the write step, whether or not the write succeeded.
    ++written;
  }
  progress.End();
  printf("%zu files extracted\n", written);
  return status;
}

int Verify(int argc, char** argv) {
  if (argc != 1) return Usage("verify needs BASE");
  CPackedStore store;
  std::vector<PackedEntryInfo_t> files;
  if (!zpktool::OpenArchive(store, argv[0], files)) return 1;
  int faults = 0;
  // A damaged tree counts as one fault, then the reachable files are still checked.
  if (store.IsDamaged()) {
    fprintf(stderr, "zpk: %s: index tree damaged after %zu files; the rest of the tree is unreadable\n", argv[0],
            files.size());
    ++faults;
  }
  CProgress progress;
  std::vector<char> data;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackedEntryInfo_t& f = files[i];
    progress.Show(i, files.size(), f.path);
    // The lookup must find the same entry that the walk found.
    PackedFile_t found = store.Find(f.path.c_str());
    if (found.entry != f.file.entry) {
      // Each message first clears the progress line so the two do not share a line.
      progress.End();
      fprintf(stderr, "zpk: %s: not found by its own path (names must be lower case and unique)\n", f.path.c_str());
      ++faults;
      continue;
    }
    uint32_t crc;
    bool complete = ReadAll(store, f.file, data, &crc);
    if (!complete) {
      progress.End();
      fprintf(stderr, "zpk: %s: short read, %zu of %d bytes (chunk file missing or truncated)\n", f.path.c_str(),
              data.size(), int(f.file.fileSize));
      ++faults;
    } else if (crc != f.crc) {
      progress.End();
      fprintf(stderr, "zpk: %s: CRC mismatch (stored %08x, data %08x)\n", f.path.c_str(), unsigned(f.crc),
              unsigned(crc));
      ++faults;
    }
  }
  progress.End();
  if (faults) {
    printf("%s: %d fault(s) in %zu files\n", argv[0], faults, files.size());
    return 1;
  }
  printf("%s: %zu files OK\n", argv[0], files.size());
  return 0;
}

#ifdef _WIN32
// Two calls per argument: the first, with no buffer, returns the UTF-8 length including the
// terminator (input length -1); the second fills the buffer.
bool Utf8Arguments(std::vector<std::string>* out) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // At least one byte, so the resize below cannot wrap when length is 0.
    std::string arg(length > 0 ? size_t(length) : 1, '\0');
    ok = length > 0 && WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], length, nullptr, nullptr) == length;
    // Drops the terminating NUL that length counts.
    arg.resize(arg.size() - 1);
    out->push_back(arg);
  }
  // The array from CommandLineToArgvW is freed with LocalFree.
  LocalFree(wide);
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Set before any command runs, so every library message goes through ToolSpew.
  SetSpewOutputFunc(&ToolSpew);
#ifdef _WIN32
  // The narrow arguments are in the ANSI code page and lose every character
  // it lacks: take the UTF-16 command line instead. Paths are UTF-8 inside.
  std::vector<std::string> utf8Args;
  // utf8Argv points into utf8Args' strings; both live until main returns, so argv stays valid for
  // the whole command.
  std::vector<char*> utf8Argv;
  if (Utf8Arguments(&utf8Args)) {
    for (std::string& arg : utf8Args) utf8Argv.push_back(&arg[0]);
    // A closing null, as in a C argv.
    utf8Argv.push_back(nullptr);
    argc = int(utf8Args.size());
    argv = utf8Argv.data();
  }
#endif
  // --json may stand anywhere after the program name.
  int count = argc - 1;
  // TakeFlag works on count and the arguments after the program name; argc is rebuilt from count.
  bool asJson = zpktool::TakeFlag(count, argv + 1, "--json");
  argc = count + 1;
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))
    return argc < 2 ? Usage(nullptr) : (fputs(USAGE, stdout), 0);
  std::string command = argv[1];
  int rest = argc - 2;
  char** restArgs = argv + 2;
  // list and verify have separate JSON versions, so they are dispatched here with their own
  // argument check.
  if (asJson && (command == "list" || command == "verify")) {
    if (rest != 1) return Usage(command == "list" ? "list needs BASE" : "verify needs BASE");
    return command == "list" ? zpktool::ListJson(rest, restArgs) : zpktool::VerifyJson(rest, restArgs);
  }
  // The other JSON-capable commands get "--json" back at the end of their arguments; argv[argc]
  // lies inside the original array because taking the flag out shortened argc by one.
  if (asJson) restArgs[rest++] = const_cast<char*>("--json");
  if (command == "diff") return zpktool::Diff(rest, restArgs);
  if (command == "mounts") return zpktool::Mounts(rest, restArgs);
  if (command == "which") return zpktool::Which(rest, restArgs);
  // create and extract have no JSON output.
  if (asJson) return Usage("--json goes with list, verify, diff, mounts and which");
  if (command == "create") return Create(argc - 2, argv + 2);
  if (command == "list") return List(argc - 2, argv + 2);
  if (command == "extract") return Extract(argc - 2, argv + 2);
  if (command == "verify") return Verify(argc - 2, argv + 2);
  return Usage("unknown command");
}
