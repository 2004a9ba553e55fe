// Open directory searches: a disk search plus the archive entries collected
// when the search started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filesystem/diskfiles.h"

struct SearchObject {
  SearchObject() = default;
  ~SearchObject() { DiskSearchClose(diskSearch); }
  SearchObject(const SearchObject&) = delete;
  SearchObject& operator=(const SearchObject&) = delete;

  void* diskSearch = nullptr;  // disk search (diskfiles.h), null when none; closed with the object
  size_t fileIndex = 0;
  size_t subDirIndex = 0;
  std::vector<std::string> files;
  std::vector<std::string> subDirs;
};

// Stores the object under a new search handle (never 0, never reused) and
// takes ownership. Callers hold FileSystemLock().
uint32_t SearchTableInsert(SearchObject* search);
// The object behind a handle, or null.
SearchObject* SearchTableFind(uint32_t handle);
// Takes the object out of the table (the caller frees it); null when absent.
SearchObject* SearchTableRemove(uint32_t handle);
