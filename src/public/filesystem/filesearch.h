// Stat, directory search and local copies over the disk and the mounted
// archives: the disk first or the archives first, as each file export's order
// requires. The exports turn the entries into their callers' records.
#pragma once

#include <cstdint>
#include <string>

// One entry found by a stat or a search.
struct FoundEntry {
  bool fromDisk = false;  // found on disk, not in a pack archive
  bool isDirectory = false;
  uint32_t size = 0;  // bytes; archive search results: 0 for a directory, 1 for a file
  // Last path component: archive names in UTF-8, disk names as the C runtime
  // gives them (uncut: the caller's record decides where to cut).
  std::string name;
  // Disk entries only, in seconds since 1970-01-01 UTC; archive entries have
  // no times of their own.
  uint32_t lastAccessTime = 0;
  uint32_t lastModificationTime = 0;
  uint32_t creationTime = 0;
};

enum class StatResult {
  kNotFound,     // neither the archives nor the disk have the path
  kFound,        // the entry is filled
  kSpecialFile,  // the disk has something that is neither file nor directory
};
// Looks the path up in the mounted archives, then on disk.
StatResult StatPath(const char* path, FoundEntry* entry);

// Starts a search over a wildcard pattern: the disk entries first, then (when
// `withArchives`) the matching directories and files of every mounted archive,
// listed when the search starts. Returns the search handle (never 0, never
// reused) with the first entry, or 0 when nothing matched. Takes the
// file-system lock.
uint32_t SearchFirst(const char* pattern, bool withArchives, FoundEntry* first);
// The next entry of a search; false at its end or for an unknown handle.
bool SearchNext(uint32_t handle, FoundEntry* next);
// Ends a search; false for an unknown handle.
bool SearchClose(uint32_t handle);

// True when the path is a file on disk, or when it could be copied there in
// whole out of the mounted archives.
bool MakeLocalCopy(const char* path);
