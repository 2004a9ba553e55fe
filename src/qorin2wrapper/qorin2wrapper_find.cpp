// The stat, search, availability and local-copy exports: the file system
// finds the entries (filesystem/filesearch.h), these fill the callers'
// records and error records.
#include <cstdint>
#include <cstring>

#include "filesystem/diskfiles.h"
#include "filesystem/filesearch.h"
#include "platcore/platform.h"
#include "qorin/qorinerror.h"
#include "qorin/qorinfiles.h"
#include "qorin/qorinfileinfo.h"
#include "exportbarrier.h"

namespace {

// Copies at most 255 bytes of an archive name (UTF-8) into the record, never
// cutting a UTF-8 sequence in half.
void SetName(TQorinFileInfo* info, const char* name) {
  size_t len = strlen(name);
  if (len >= QORIN_FILEINFO_NAME_SIZE) {
    len = QORIN_FILEINFO_NAME_SIZE - 1;
    while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80) --len;
  }
  memcpy(info->name, name, len);
  info->name[len] = '\0';
}

// Disk names come as the C runtime gives them: cut at 255 bytes, never
// inside a character.
void SetDiskName(TQorinFileInfo* info, const char* name) {
  size_t len = DiskNameLength(name, QORIN_FILEINFO_NAME_SIZE - 1);
  memcpy(info->name, name, len);
  info->name[len] = '\0';
}

void SetArchiveTimes(TQorinFileInfo* info) {
  info->lastAccessTime = QORIN_ARCHIVE_FILE_TIME;
  info->lastModificationTime = QORIN_ARCHIVE_FILE_TIME;
  info->creationTime = QORIN_ARCHIVE_FILE_TIME;
}

// Fills the caller's record from a found entry.
void FillInfo(TQorinFileInfo* info, const FoundEntry& entry) {
  info->isDirectory = entry.isDirectory ? 1 : 0;
  info->size = entry.size;
  info->fromDisk = entry.fromDisk ? 1 : 0;
  if (entry.fromDisk) {
    SetDiskName(info, entry.name.c_str());
    info->lastAccessTime = entry.lastAccessTime;
    info->lastModificationTime = entry.lastModificationTime;
    info->creationTime = entry.creationTime;
  } else {
    SetName(info, entry.name.c_str());
    SetArchiveTimes(info);
  }
}

int StatInto(const char* path, TQorinFileInfo* info, TQorinError* err) {
  memset(info, 0, sizeof(*info));
  FoundEntry entry;
  switch (StatPath(path, &entry)) {
    case StatResult::kFound: FillInfo(info, entry); return 0;
    case StatResult::kSpecialFile:
      // A device or other special file ("nul", a pipe) exists, so the result
      // is 0 as callers that only test for -1 expect; class 9 and the empty
      // record tell those that look further that there is no file to read here.
      if (err) err->errorClass = QORIN_ERROR_NOT_FOUND;
      return 0;
    case StatResult::kNotFound: break;
  }
  if (err) err->errorClass = QORIN_ERROR_NOT_FOUND;
  return -1;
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
    FoundEntry first;
    uint32_t handle = SearchFirst(pattern, filter != 0, &first);
    if (handle != 0) {
      FillInfo(info, first);
    } else {
      SetErrorRecord(err, QORIN_ERROR_FAILURE, "QorinFindFirst failed");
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
    FoundEntry next;
    if (SearchNext(handle, &next)) {
      FillInfo(info, next);
      result = 0;
    }
    QTRACE("find next %s, ret %u", info->name, static_cast<uint32_t>(result));
    return result;
  });
}

int32_t __cdecl QorinFindClose(uint32_t handle, TQorinError* err) {
  return QorinBarrier<int32_t>("QorinFindClose", -1, err, QORIN_ERROR_FAILURE, [&]() -> int32_t {
    ClearErrorRecord(err);
    int result = SearchClose(handle) ? 0 : -1;
    QTRACE("find close %u, ret %u", handle, static_cast<uint32_t>(result));
    return result;
  });
}

uint32_t __cdecl QorinGetLocalFileCopy(const char* path, TQorinError* err) {
  return QorinBarrier<uint32_t>("QorinGetLocalFileCopy", 0, err, QORIN_ERROR_NOT_FOUND, [&]() -> uint32_t {
    ClearErrorRecord(err);
    uint32_t result = path && MakeLocalCopy(path) ? 1 : 0;
    QTRACE("local copy %s, ret %u", path, result);
    return result;
  });
}

}  // extern "C"
