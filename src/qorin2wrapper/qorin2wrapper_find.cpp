// Stat, directory search, availability and local copies: the disk first or
// the archives first, as each export's order requires.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "filesystem/diskfiles.h"
#include "filesystem/filesystem.h"
#include "filesystem/searchtable.h"
#include "platcore/platform.h"
#include "qorin/qorinerror.h"
#include "qorin/qorinfiles.h"
#include "qorin/qorinfileinfo.h"
#include "utilcore/fileio.h"
#include "utilcore/strtools.h"
#include "exportbarrier.h"

namespace {

// Copies at most 255 bytes of `name` into the record, never cutting a UTF-8
// sequence in half.
void SetName(TQorinFileInfo* info, const char* name) {
  size_t len = strlen(name);
  if (len >= QORIN_FILEINFO_NAME_SIZE) {
    len = QORIN_FILEINFO_NAME_SIZE - 1;
    while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80) --len;
  }
  memcpy(info->name, name, len);
  info->name[len] = '\0';
}

void SetArchiveTimes(TQorinFileInfo* info) {
  info->lastAccessTime = QORIN_ARCHIVE_FILE_TIME;
  info->lastModificationTime = QORIN_ARCHIVE_FILE_TIME;
  info->creationTime = QORIN_ARCHIVE_FILE_TIME;
}

void FillFromDisk(TQorinFileInfo* info, const DiskEntryInfo& entry) {
  info->isDirectory = entry.isDirectory ? 1 : 0;
  info->size = static_cast<uint32_t>(entry.size);
  info->fromDisk = 1;
  SetName(info, entry.name);
  info->lastAccessTime = entry.lastAccessTime;
  info->lastModificationTime = entry.lastModificationTime;
  info->creationTime = entry.creationTime;
}

// Archive search results: a directory reads size 0, a file size 1.
void FillFromArchive(TQorinFileInfo* info, const std::string& entry, bool isDirectory) {
  info->isDirectory = isDirectory ? 1 : 0;
  info->size = isDirectory ? 0 : 1;
  info->fromDisk = 0;
  size_t slash = entry.rfind('/');
  SetName(info, slash == std::string::npos ? entry.c_str() : entry.c_str() + slash + 1);
  SetArchiveTimes(info);
}

bool ArchiveStat(const char* path, TQorinFileInfo* info) {
  char normalised[FS_PATH_SIZE];
  NormalisePath(path, normalised, sizeof(normalised));
  uint32_t size = 0;
  if (ArchiveFindFile(normalised, &size)) {
    info->isDirectory = 0;
    info->size = size;
  } else if (V_ExtensionOf(normalised) == nullptr && ArchiveIsDirectory(normalised)) {
    info->isDirectory = 1;
    info->size = 0;
  } else {
    return false;
  }
  info->fromDisk = 0;
  SetArchiveTimes(info);
  SetName(info, V_FileNameOf(normalised));
  return true;
}

int StatInto(const char* path, TQorinFileInfo* info, TQorinError* err) {
  memset(info, 0, sizeof(*info));
  if (!path) {
    if (err) err->errorClass = QORIN_ERROR_NOT_FOUND;
    return -1;
  }
  if (ArchiveStat(path, info)) return 0;
  DiskEntryInfo st;
  if (!DiskStatPath(path, &st)) {
    if (err) err->errorClass = QORIN_ERROR_NOT_FOUND;
    return -1;
  }
  if (!st.isDirectory && !st.isFile) {
    if (err) err->errorClass = QORIN_ERROR_NOT_FOUND;
    return 0;
  }
  info->fromDisk = 1;
  info->isDirectory = st.isDirectory ? 1 : 0;
  info->size = static_cast<uint32_t>(st.size);
  info->lastAccessTime = st.lastAccessTime;
  info->lastModificationTime = st.lastModificationTime;
  info->creationTime = st.creationTime;
  SetName(info, V_FileNameOf(path));
  return 0;
}

// Copies an archive file out to disk; true when the whole file was written.
bool CopyOutOfArchives(const char* path) {
  uint32_t size = 0;
  uint32_t handle = OpenInArchives(path, "rb", &size);
  if (handle == 0) return false;
  bool ok = false;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
  if (buffer) {
    ArchiveFile* file = FindArchiveFile(handle);
    if (file && ArchiveFileRead(file, buffer.get(), size) == size) {
      CFileWriter writer;
      if (writer.Open(path, false)) {
        ok = writer.Write(buffer.get(), size);
        writer.Close();
      }
    }
  }
  ReleaseArchiveHandle(handle);
  return ok;
}

}  // namespace

extern "C" {

int32_t __cdecl QorinStat(const char* path, TQorinFileInfo* info, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinStat", -1, err, QORIN_ERROR_NOT_FOUND, [&]() -> int32_t {
  ClearErrorRecord(err);
  TQorinFileInfo scratch;
  int result = StatInto(path, info ? info : &scratch, err);
  QTRACE("stat %s, ret %d", path, result);
  return result;
  });
}

uint32_t __cdecl QorinIsFileImmediatelyAvailable(const char* path, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinIsFileImmediatelyAvailable", 0, err, QORIN_ERROR_NOT_FOUND, [&]() -> uint32_t {
  TQorinFileInfo info;
  uint32_t available = QorinStat(path, &info, err) != -1 ? 1 : 0;
  QTRACE("immediately available %s, ret %u", path, available);
  return available;
  });
}

uint32_t __cdecl QorinFindFirst(const char* pattern, uint32_t filter, TQorinFileInfo* info, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinFindFirst", 0, err, QORIN_ERROR_FAILURE, [&]() -> uint32_t {
  ClearErrorRecord(err);
  TQorinFileInfo scratch;
  if (!info) info = &scratch;
  uint32_t handle = 0;
  {
    CAutoLock lock(FileSystemLock());
    std::unique_ptr<SearchObject> search(new SearchObject());
    DiskEntryInfo entry;
    if (pattern) search->diskSearch = DiskSearchFirst(pattern, &entry);
    if (search->diskSearch) FillFromDisk(info, entry);
    if (filter != 0 && pattern) {
      char normalised[FS_PATH_SIZE];
      NormalisePath(pattern, normalised, sizeof(normalised));
      ArchiveList(normalised, &search->subDirs, &search->files);
      if (!search->diskSearch) {
        if (!search->subDirs.empty()) {
          FillFromArchive(info, search->subDirs[0], true);
          search->subDirIndex = 1;
        } else if (!search->files.empty()) {
          FillFromArchive(info, search->files[0], false);
          search->fileIndex = 1;
        }
      }
    }
    if (search->diskSearch || !search->subDirs.empty() || !search->files.empty()) {
      handle = SearchTableInsert(search.get());
      search.release();
    } else {
      SetErrorRecord(err, QORIN_ERROR_FAILURE, "QorinFindFirst failed");
    }
  }
  QTRACE("find first %s, eFiler %u, ret %u", pattern, filter, handle);
  return handle;
  });
}

int32_t __cdecl QorinFindNext(uint32_t handle, TQorinFileInfo* info, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinFindNext", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
  ClearErrorRecord(err);
  TQorinFileInfo scratch;
  if (!info) info = &scratch;
  info->name[0] = '\0';
  int result = -1;
  {
    CAutoLock lock(FileSystemLock());
    if (SearchObject* search = SearchTableFind(handle)) {
      if (search->diskSearch) {
        DiskEntryInfo entry;
        if (DiskSearchNext(search->diskSearch, &entry)) {
          FillFromDisk(info, entry);
          result = 0;
        } else {
          DiskSearchClose(search->diskSearch);
          search->diskSearch = nullptr;
        }
      }
      if (result != 0) {
        if (search->subDirIndex < search->subDirs.size()) {
          FillFromArchive(info, search->subDirs[search->subDirIndex++], true);
          result = 0;
        } else if (search->fileIndex < search->files.size()) {
          FillFromArchive(info, search->files[search->fileIndex++], false);
          result = 0;
        }
      }
    }
  }
  QTRACE("find next %s, ret %u", info->name, static_cast<uint32_t>(result));
  return result;
  });
}

int32_t __cdecl QorinFindClose(uint32_t handle, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinFindClose", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
  ClearErrorRecord(err);
  int result = -1;
  {
    CAutoLock lock(FileSystemLock());
    if (SearchObject* search = SearchTableRemove(handle)) {
      delete search;  // closes its disk search
      result = 0;
    }
  }
  QTRACE("find close %u, ret %u", handle, static_cast<uint32_t>(result));
  return result;
  });
}

uint32_t __cdecl QorinGetLocalFileCopy(const char* path, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinGetLocalFileCopy", 0, err, QORIN_ERROR_NOT_FOUND, [&]() -> uint32_t {
  ClearErrorRecord(err);
  uint32_t result = 0;
  if (path) {
    DiskEntryInfo st;
    if (DiskStatPath(path, &st) && st.isFile) {
      result = 1;
    } else {
      result = CopyOutOfArchives(path) ? 1 : 0;
    }
  }
  QTRACE("local copy %s, ret %u", path, result);
  return result;
  });
}

}  // extern "C"
