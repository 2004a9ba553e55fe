// The disk and archive handle tables and reads through archive handles.
#include <cstring>
#include <new>

#include "filesystem/fsstate.h"
#include "platcore/asciicase.h"
#include "platcore/tryalloc.h"

namespace {

uint32_t ArchiveIndex(uint32_t handle) { return handle & ZPK_HANDLE_INDEX_MASK; }

bool IsTextMode(const char* mode) {
  if (!mode) return false;
  if (V_LowerAsciiChar(mode[0]) != 'r') return false;
  if (mode[1] == '\0') return true;
  return V_LowerAsciiChar(mode[1]) == 't' && mode[2] == '\0';
}

}  // namespace

uint32_t InsertDiskStream(FILE* stream) {
  CAutoLock lock(FileSystemLock());
  CHandleTable<FILE>& table = FsState().diskTable;
  uint32_t index = 0;
  if (!table.Insert(stream, &index)) return 0;         // no memory for the table
  if (index & (ZPK_FILE_HANDLE_FLAG | 0x80000000u)) {  // would read as an archive handle
    table.Remove(index, nullptr);
    return 0;
  }
  return index;
}

FILE* FindDiskStream(uint32_t handle) {
  if (handle == 0 || (handle & ZPK_FILE_HANDLE_FLAG)) return nullptr;
  return FsState().diskTable.Find(handle);
}

FILE* RemoveDiskStream(uint32_t handle) {
  // Index 0 holds the reserved null stream and is never released.
  if (handle == 0 || (handle & ZPK_FILE_HANDLE_FLAG)) return nullptr;
  CAutoLock lock(FileSystemLock());
  FILE* stream = nullptr;
  FsState().diskTable.Remove(handle, &stream);
  return stream;
}

namespace {

// A record for `found`, from the free list or the heap; null without
// memory. Under the file-system lock.
ArchiveFile* TakeRecord(FileSystemState& fs, const PackedFile_t& found) {
  ArchiveFile* record = fs.freeRecords;
  if (record) {
    fs.freeRecords = record->nextFree;
  } else if (!(record = Plat_TryNew<ArchiveFile>())) {
    return nullptr;
  }
  record->nextFree = nullptr;
  record->file = found;
  return record;
}

// Puts a record no call can reach on the free list. Under the file-system
// lock.
void RecycleRecord(FileSystemState& fs, ArchiveFile* record) {
  record->file = PackedFile_t();  // frees the read-ahead block
  record->nextFree = fs.freeRecords;
  fs.freeRecords = record;
}

}  // namespace

void RetireArchiveRecord(ArchiveFile* record) {
  // A call that took the lock before the record left the table ends first;
  // one that takes it later finds the record gone from the table and lets
  // go without touching it.
  record->lock.lock();
  record->lock.unlock();
  RecycleRecord(FsState(), record);
}

uint32_t OpenInArchives(const char* path, const char* mode, uint32_t* size) {
  if (!path) return 0;
  char normalised[FS_PATH_SIZE];
  NormalisePath(path, normalised, sizeof(normalised));
  zpk::QueryPath query;  // split once for every store
  if (!zpk::SplitQueryPath(normalised, &query)) return 0;
  const bool text = IsTextMode(mode);

  FileSystemState& fs = FsState();
  // The search runs without the file-system lock, over the mount list as it
  // was when it started; the lock is held only to put the record in the
  // table. Should the list have changed meanwhile, the open starts over, so
  // that no handle outlives the unmount that came before it.
  for (;;) {
    MountSnapshot* mounts = AcquireMounts();
    if (!mounts) return 0;
    PackedFile_t found;
    for (const auto& store : mounts->stores) {
      found = store->Find(query);
      if (found.IsValid()) break;
    }
    if (!found.IsValid()) {
      ReleaseMounts(mounts);
      return 0;
    }
    uint32_t index = 0;
    bool stale = false;
    bool opened = false;
    {
      CAutoLock lock(FileSystemLock());
      // No exception on this path: a record or table slot that cannot be
      // had is an open that fails.
      ArchiveFile* record = nullptr;
      if (fs.snapshot.load(std::memory_order_relaxed) != mounts) {
        stale = true;
      } else if ((record = TakeRecord(fs, found)) != nullptr) {
        opened = fs.archiveTable.Insert(record, &index);
        if (opened && index >= ZPK_TEXT_MODE_FLAG) {  // no room left in the handle encoding
          fs.archiveTable.Remove(index, nullptr);
          opened = false;
        }
        if (!opened) RecycleRecord(fs, record);  // no call could reach it
      }
    }
    ReleaseMounts(mounts);
    if (opened) {
      if (size) *size = static_cast<uint32_t>(found.fileSize);
      return index + (text ? (ZPK_FILE_HANDLE_FLAG | ZPK_TEXT_MODE_FLAG) : ZPK_FILE_HANDLE_FLAG);
    }
    if (!stale) return 0;
  }
}

bool ReleaseArchiveHandle(uint32_t handle) {
  if (!(handle & ZPK_FILE_HANDLE_FLAG)) return false;
  CAutoLock lock(FileSystemLock());
  ArchiveFile* record = nullptr;
  if (!FsState().archiveTable.Remove(ArchiveIndex(handle), &record)) return false;
  RetireArchiveRecord(record);
  return true;
}

ArchiveFile* AcquireArchiveFile(uint32_t handle) {
  if (!(handle & ZPK_FILE_HANDLE_FLAG)) return nullptr;
  const CHandleTable<ArchiveFile>& table = FsState().archiveTable;
  const uint32_t index = ArchiveIndex(handle);
  // No file-system lock: a record found here is never freed, only recycled,
  // and its lock can always be taken. A record still in the table once its
  // lock is held stays until ReleaseArchiveFile (closes wait for the lock).
  for (;;) {
    ArchiveFile* file = table.Find(index);
    if (!file) return nullptr;
    file->lock.lock();
    if (table.Find(index) == file) return file;
    file->lock.unlock();  // closed meanwhile: look again
  }
}

void ReleaseArchiveFile(ArchiveFile* file) {
  if (file) file->lock.unlock();
}

uint32_t ArchiveFileRead(ArchiveFile* file, void* dest, uint32_t bytes) {
  if (!file || !file->file.owner || bytes == 0) return 0;
  // CPackedStore::Read takes a signed count; no file is larger than that.
  int count = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
  int got = file->file.owner->Read(file->file, dest, count);
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

int32_t ArchiveFileSize(const ArchiveFile* file) { return file->file.fileSize; }
int32_t ArchiveFilePosition(const ArchiveFile* file) { return file->file.position; }

void ArchiveFileSetPosition(ArchiveFile* file, int64_t position) {
  if (position < 0) position = 0;
  if (position > file->file.fileSize) position = file->file.fileSize;
  file->file.position = static_cast<int32_t>(position);
}

namespace {

// Reads `bytes` bytes at the file's position, dropping the CR of every CR LF
// pair in text mode; the count of bytes stored.
uint32_t ReadBytes(uint32_t handle, ArchiveFile* file, void* dest, uint32_t bytes) {
  uint32_t got = ArchiveFileRead(file, dest, bytes);
  if (!(handle & ZPK_TEXT_MODE_FLAG) || got == 0) return got;

  unsigned char* p = static_cast<unsigned char*>(dest);
  // Drop every CR that a LF follows inside the bytes read.
  uint32_t out = 0;
  for (uint32_t i = 0; i < got; ++i) {
    if (p[i] == '\r' && i + 1 < got && p[i + 1] == '\n') continue;
    p[out++] = p[i];
  }
  // A CR at the end may be the first half of a pair: look at the next byte.
  if (p[out - 1] == '\r') {
    unsigned char next = 0;
    if (ArchiveFileRead(file, &next, 1) == 1) {
      if (next == '\n') {
        p[out - 1] = '\n';
      } else {
        ArchiveFileSetPosition(file, int64_t(ArchiveFilePosition(file)) - 1);
      }
    }
  }
  return out;
}

}  // namespace

ArchiveReadResult ReadArchiveHandle(uint32_t handle, void* dest, uint32_t size, uint32_t count) {
  ArchiveReadResult result;
  CArchiveFileRef ref(handle);
  ArchiveFile* file = ref.get();
  if (!file) return result;
  result.open = true;
  uint64_t want = uint64_t(size) * count;
  uint32_t bytes = want > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(want);
  uint32_t got = bytes ? ReadBytes(handle, file, dest, bytes) : 0;
  // Element size 0 reads nothing; at the end of the file that is still a
  // read that stopped there.
  result.elements = size ? got / size : 0;
  result.stoppedAtEnd = result.elements != count && file->file.position >= file->file.fileSize;
  return result;
}
