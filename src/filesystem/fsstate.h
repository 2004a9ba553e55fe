// Internal state of the file system, shared by the sources of this folder.
// Everything here is guarded by FileSystemLock().
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"
#include "filesystem/handletable.h"
#include "platcore/threadtools.h"
#include "zpklib/packedstore.h"

// The record behind an archive handle. The handle table holds one
// reference and every call working on the file holds one more
// (AcquireArchiveFile), so a close or an unmount on another thread never
// ends a record under a read. The record keeps its store alive for as long:
// an unmount racing with a read leaves it reading right bytes.
//
// Records are made with Plat_TryNew and never given back to the heap: when
// the last reference goes, a record returns to the state's free list and a
// later open reuses it. So a thread that found a record in the handle table
// may always touch its count, even when a close on another thread let it go
// meanwhile; it takes a reference only while the count is above 0 and then
// checks that the table still holds the record (AcquireArchiveFile).
struct ArchiveFile {
  PackedFile_t file;
  std::shared_ptr<CPackedStore> store;
  std::atomic<int32_t> refs{0};
  // Held by AcquireArchiveFile until ReleaseArchiveFile: calls on one record
  // take turns. Callers use a handle from one thread, but a handle kept past
  // an unmount may name the record of a later open on another thread (the
  // indices start again from 0); the two then share the record's position
  // and read-ahead block, and this keeps that from corrupting memory.
  CThreadMutex lock;
  ArchiveFile* nextFree = nullptr;  // on the free list; under the file-system lock
};

// Drops one reference to a record; the last one returns it to the free
// list (taking the file-system lock for that).
void DropArchiveRecord(ArchiveFile* record);

// An immutable copy of the mount list, published for lookups that run
// without the file-system lock. A reader takes a reference under the lock
// (a few instructions) and searches the stores after letting it go; mount
// and unmount publish a new list and drop the old one, which is freed by
// whoever lets go of it last.
struct MountSnapshot {
  std::atomic<int32_t> refs{1};
  std::vector<std::shared_ptr<CPackedStore>> stores;
};

struct FileSystemState {
  char workingDir[FS_WORKING_DIR_SIZE] = {};
  size_t workingDirLength = 0;
  // The same prefix as callers spell their paths (the ANSI code page on
  // Windows); empty when the folder's name has no such spelling.
  std::string callerWorkingDir;
  // Index 0 is searched first.
  std::vector<std::shared_ptr<CPackedStore>> mounts;
  // The same stores as `mounts`; null when none is mounted.
  MountSnapshot* snapshot = nullptr;
  CHandleTable<FILE> diskTable;
  CHandleTable<ArchiveFile> archiveTable;
  // Records no handle uses, linked through nextFree.
  ArchiveFile* freeRecords = nullptr;
};

// The one instance. Its constructor reserves disk index 0.
FileSystemState& FsState();

// The published mount list with a reference, or null when nothing is
// mounted. Give it back with ReleaseMounts (null is allowed).
MountSnapshot* AcquireMounts();
void ReleaseMounts(MountSnapshot* mounts);
