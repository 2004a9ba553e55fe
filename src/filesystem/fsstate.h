// Internal state of the file system, shared by the sources of this folder.
// Changed under FileSystemLock(); what is read without it says so.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"
#include "filesystem/handletable.h"
#include "platcore/threadtools.h"
#include "zpklib/packedstore.h"

// The record behind an archive handle. A call working on the file holds the
// record's lock from AcquireArchiveFile to ReleaseArchiveFile, and a close or
// an unmount takes the record out of the handle table and then waits for
// that lock before it lets the record go: a close or an unmount on another
// thread never ends a record under a read. An unmount lets every record go
// before the stores, so the record's store (its cursor's owner) outlives
// it: an unmount racing with a read leaves it reading right bytes. A call
// holding a record never takes the file-system lock (a close waits for the
// record's lock while holding it).
//
// Records are made with Plat_TryNew and never given back to the heap: a
// record let go returns to the state's free list and a later open reuses
// it. So a thread that found a record in the handle table may always take
// its lock, even when a close on another thread let it go meanwhile; once it
// holds the lock it checks that the table still holds the record.
//
// The lock also keeps calls on one record apart. Callers use a handle from
// one thread, but a handle kept past an unmount may name the record of a
// later open on another thread (the indices start again from 0); the two
// then share the record's position and read-ahead block, and take turns.
struct ArchiveFile {
  PackedFile_t file;  // its owner is a store of the mount list
  CThreadMutex lock;
  ArchiveFile* nextFree = nullptr;  // on the free list; under the file-system lock
};

// Lets go of a record that the handle table no longer holds: waits for a
// call still working on it, then puts it on the free list. The caller holds
// the file-system lock.
void RetireArchiveRecord(ArchiveFile* record);

// An immutable copy of the mount list, published for lookups that run
// without the file-system lock. A reader takes a reference without any lock
// and searches the stores; mount and unmount publish a new list and drop
// the published reference of the old one, whose stores are let go by
// whoever lets go of it last. The objects themselves are never freed (a
// mount refills one whose stores were let go), so a reader that loaded the
// published pointer may always look at its count: it takes a reference only
// while the count is above 0 (AcquireMounts).
struct MountSnapshot {
  std::atomic<int32_t> refs{0};
  std::vector<std::shared_ptr<CPackedStore>> stores;
  // Set once the last reference went and the stores were let go; cleared
  // by the mount that refills it (under the file-system lock).
  std::atomic<bool> idle{true};
};

struct FileSystemState {
  char workingDir[FS_WORKING_DIR_SIZE] = {};
  size_t workingDirLength = 0;
  // The same prefix as callers spell their paths (the ANSI code page on
  // Windows); empty when the folder's name has no such spelling.
  std::string callerWorkingDir;
  // Index 0 is searched first.
  std::vector<std::shared_ptr<CPackedStore>> mounts;
  // The same stores as `mounts`; null when none is mounted. Written under
  // the file-system lock, read without it.
  std::atomic<MountSnapshot*> snapshot{nullptr};
  // Every snapshot ever made, published, in use or idle.
  std::vector<std::unique_ptr<MountSnapshot>> snapshots;
  CHandleTable<FILE> diskTable;
  CHandleTable<ArchiveFile> archiveTable;
  // Records no handle uses, linked through nextFree.
  ArchiveFile* freeRecords = nullptr;
};

// The one instance. Its constructor reserves disk index 0.
FileSystemState& FsState();

// The published mount list with a reference, or null when nothing is
// mounted. Give it back with ReleaseMounts (null is allowed). No lock.
MountSnapshot* AcquireMounts();
void ReleaseMounts(MountSnapshot* mounts);
