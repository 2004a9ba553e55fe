// Internal state of the file system, shared by the sources of this folder.
// Everything here is guarded by FileSystemLock().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"
#include "filesystem/handletable.h"
#include "zpklib/packedstore.h"

// Made with Plat_TryNew and freed with Plat_TryDelete: opens never throw.
struct ArchiveFile {
  PackedFile_t file;
};

struct FileSystemState {
  char workingDir[FS_WORKING_DIR_SIZE] = {};
  size_t workingDirLength = 0;
  // The same prefix as callers spell their paths (the ANSI code page on
  // Windows); empty when the folder's name has no such spelling.
  std::string callerWorkingDir;
  // Index 0 is searched first.
  std::vector<std::unique_ptr<CPackedStore>> mounts;
  CHandleTable<FILE*> diskTable;
  // Records are heap objects so that a reader keeps its pointer while other
  // threads grow the table.
  CHandleTable<ArchiveFile*> archiveTable;
};

// The one instance. Its constructor reserves disk index 0.
FileSystemState& FsState();
