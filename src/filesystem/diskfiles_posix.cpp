// The disk side of the file exports for native builds: stdio, stat and
// directory streams. "\" in a caller's path is read as a separator; search
// patterns match case-insensitively, "*.*" matching every name.
#include "filesystem/diskfiles.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Turns every backslash into a forward slash, so "data\\maps\\a.bsp" becomes "data/maps/a.bsp";
// open, stat, search and DiskPathToUtf8 all pass caller paths through it.
std::string SystemPath(const char* path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

void FillStat(DiskEntryInfo* info, const struct stat& st) {
  info->isDirectory = S_ISDIR(st.st_mode);
  info->isFile = S_ISREG(st.st_mode);
  // Directories report size 0 whatever st_size holds.
  info->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);  // as the C runtime reports folders
  info->lastAccessTime = static_cast<uint32_t>(st.st_atime);
  info->lastModificationTime = static_cast<uint32_t>(st.st_mtime);
  info->creationTime = static_cast<uint32_t>(st.st_ctime);
}

// Owned through the void* that DiskSearchFirst returns, and freed only by DiskSearchClose, which
// also closes the directory stream.
struct DiskSearch {
  DIR* dir = nullptr;
  std::string folder;   // with a trailing "/" (empty: the current directory)
  std::string pattern;  // the last component of the caller's pattern
};

bool NextMatch(DiskSearch* search, DiskEntryInfo* info) {
  while (struct dirent* entry = readdir(search->dir)) {
    // "*.*" skips fnmatch, so names without a dot also match.
    if (search->pattern != "*.*" && fnmatch(search->pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
    *info = DiskEntryInfo();
    struct stat st;
    std::string full = search->folder + entry->d_name;
    // When stat fails, the entry keeps its zeroed fields, so isDirectory stays false.
    if (stat(full.c_str(), &st) == 0) FillStat(info, st);
    // Set from isDirectory alone, so a device or pipe listed here reads as a file, unlike
    // DiskStatPath.
    info->isFile = !info->isDirectory;
    size_t n = strlen(entry->d_name);
    if (n >= sizeof(info->name)) n = sizeof(info->name) - 1;
    memcpy(info->name, entry->d_name, n);
    info->name[n] = '\0';
    return true;
  }
  return false;
}

}  // namespace

FILE* DiskOpenStream(const char* path, const char* mode) {
  if (!path || !mode || !*path) return nullptr;
  FILE* stream = fopen(SystemPath(path).c_str(), mode);
  // The C library here opens folders too; a folder is never a file to read.
  struct stat st;
  // The stream is closed before returning null, so a directory path leaks no FILE.
  if (stream && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(stream);
    return nullptr;
  }
  return stream;
}

uint32_t DiskStreamLength(FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return 0;
  // Sizes of 4 GiB or more are cut to their low 32 bits; a failed fstat gives 0.
  return static_cast<uint32_t>(st.st_size);
}

bool DiskStatPath(const char* path, DiskEntryInfo* info) {
  struct stat st;
  if (!path || !*path || stat(SystemPath(path).c_str(), &st) != 0) return false;
  FillStat(info, st);
  info->name[0] = '\0';
  return true;
}

void* DiskSearchFirst(const char* pattern, DiskEntryInfo* first) {
  if (!pattern || !*pattern) return nullptr;
  std::string full = SystemPath(pattern);
  DiskSearch* search = new (std::nothrow) DiskSearch();
  if (!search) return nullptr;
  // For "data\\*.TXT", folder becomes "data/" and pattern "*.TXT"; with no slash, folder stays
  // empty and "." is opened.
  size_t slash = full.rfind('/');
  if (slash == std::string::npos) {
    search->pattern = full;
  } else {
    search->folder = full.substr(0, slash + 1);
    search->pattern = full.substr(slash + 1);
  }
  search->dir = opendir(search->folder.empty() ? "." : search->folder.c_str());
  // A search with no matching entry is freed at once and returns null; `first` is filled only when
  // a handle comes back.
  if (!search->dir || search->pattern.empty() || !NextMatch(search, first)) {
    DiskSearchClose(search);
    return nullptr;
  }
  return search;
}

bool DiskSearchNext(void* search, DiskEntryInfo* next) {
  return search && NextMatch(static_cast<DiskSearch*>(search), next);
}

void DiskSearchClose(void* search) {
  DiskSearch* s = static_cast<DiskSearch*>(search);
  if (!s) return;
  if (s->dir) closedir(s->dir);
  delete s;
}

size_t DiskNameLength(const char* name, size_t limit) {
  size_t len = strlen(name);
  if (len <= limit) return len;
  len = limit;
  while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80) --len;
  return len;
}

std::string DiskPathToUtf8(const char* path) { return path ? SystemPath(path) : std::string(); }

// Consumes args, so DiskFormat needs its own va_list copy.
int DiskFormatLength(const char* format, va_list args) { return vsnprintf(nullptr, 0, format, args); }

int DiskFormat(char* out, size_t size, const char* format, va_list args) { return vsnprintf(out, size, format, args); }
