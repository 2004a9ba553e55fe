// Writing pack archives: the directory file "<base>_dir.zpk" (header, index
// tree, embedded data) and the chunk files "<base>_NNN.zpk".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zpkwriter {

// Opens a file by UTF-8 path with a stdio mode. On Windows the name goes to
// the system as UTF-16, so any file or folder name works. The tool opens
// every file through it.
FILE* OpenFile(const std::string& path, const char* mode);
// Removes a file by UTF-8 path; true when it was removed.
bool RemoveFile(const std::string& path);

// CRC-32 (reflected, polynomial 0xEDB88320) continued from `crc`; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

struct Options {
  int version = 2;                      // 1 or 2
  uint32_t preloadBytes = 0;            // first bytes of each file kept in the tree (at most 65535)
  uint64_t maxChunkBytes = 200u << 20;  // a chunk file grows up to this (one larger file stands alone)
  uint32_t embedMaxBytes = 0;           // files whose non-preload part is at most this go into the
                                        // directory file (chunk index 0x7FFF); 0: none
};

// One file to pack: its archive path and either a disk file or bytes.
struct Source {
  std::string archivePath;  // any case, either separator; stored lower case with "/"
  std::string diskPath;     // read when not empty
  std::string bytes;        // used when diskPath is empty
};

// Why an archive path cannot be stored, or "" when it can. Names are stored
// as lookups split them: directory, base name before the last ".", extension.
std::string CheckArchivePath(const std::string& storedPath);
// The stored form: lower case, "/" separators, no leading "./" or "/".
std::string StoredPath(const std::string& archivePath);

typedef void (*ProgressFunc)(size_t done, size_t total, const std::string& path, void* context);

// Writes the archive. False with a message in `error` (naming the file) when
// a path cannot be stored, two paths clash, a file cannot be read, a file or
// chunk is too large for the format, more than 511 chunk files would be
// needed, or an output file cannot be written.
bool WriteArchive(const std::string& base, const std::vector<Source>& sources, const Options& options,
                  std::string* error, ProgressFunc progress = nullptr, void* context = nullptr);

}  // namespace zpkwriter
