// The disk side of the file exports: opening stdio streams, stat and
// directory search by the caller's path. One implementation per platform
// (diskfiles_win.cpp, diskfiles_posix.cpp); nothing here throws.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct DiskEntryInfo {
  bool isDirectory = false;
  bool isFile = false;  // a regular file (stat only; a search entry is a file when not a directory)
  uint64_t size = 0;
  uint32_t lastAccessTime = 0;  // seconds since 1970-01-01 UTC
  uint32_t lastModificationTime = 0;
  uint32_t creationTime = 0;
  char name[1040] = {};  // search entries only: the entry's name, as the C runtime gives it
};

// Games pass their own paths as they would to the C runtime (on Windows in
// the process's ANSI code page): every function here hands them on unchanged.

// Opens a disk stream with a stdio mode; null when it does not open.
FILE* DiskOpenStream(const char* path, const char* mode);
// The length in bytes of an open stream (0 when it cannot be read).
uint32_t DiskStreamLength(FILE* stream);
// Stat of a path: true when it exists (name is left empty).
bool DiskStatPath(const char* path, DiskEntryInfo* info);

// A directory search over a wildcard pattern ("dir\\*.txt"): the first entry
// comes with the search, which is null when nothing matched.
void* DiskSearchFirst(const char* pattern, DiskEntryInfo* first);
// The next entry; false at the end (the search stays open until closed).
bool DiskSearchNext(void* search, DiskEntryInfo* next);
void DiskSearchClose(void* search);

// The length in bytes of the longest start of `name` that is at most `limit`
// bytes and does not cut a character of the disk names' encoding in half
// (double-byte characters of the ANSI code page on Windows, UTF-8 elsewhere).
size_t DiskNameLength(const char* name, size_t limit);
// A caller's disk path in UTF-8 with the library's own file layer's
// separators, for the disk layer's writer; empty when it does not convert.
std::string DiskPathToUtf8(const char* path);

// printf-style formatting by the rules of the C runtime the callers were
// built against. The length a text needs (without terminator; negative on a
// bad format), and the text itself into `out` of `size` bytes.
int DiskFormatLength(const char* format, va_list args);
int DiskFormat(char* out, size_t size, const char* format, va_list args);
