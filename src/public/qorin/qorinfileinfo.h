// TQorinFileInfo: the record that QorinStat, QorinFindFirst and QorinFindNext
// fill. Legacy callers were built against this exact layout.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QORIN_FILEINFO_NAME_SIZE = 256;
// Archive entries carry no times; every time field reads this value
// (1975-08-26 00:00:00 UTC).
constexpr uint32_t QORIN_ARCHIVE_FILE_TIME = 178243200u;

struct TQorinFileInfo {
  uint32_t isDirectory;                 // 1 for a directory, 0 for a file
  uint32_t size;                        // bytes; archive search results: 0 for a directory, 1 for a file
  uint32_t fromDisk;                    // 1 when found on disk, 0 when found in a pack archive
  char name[QORIN_FILEINFO_NAME_SIZE];  // last path component, NUL-terminated
  uint32_t lastAccessTime;              // seconds since 1970-01-01 UTC
  uint32_t lastModificationTime;
  uint32_t creationTime;
};

static_assert(offsetof(TQorinFileInfo, isDirectory) == 0, "TQorinFileInfo layout");
static_assert(offsetof(TQorinFileInfo, size) == 4, "TQorinFileInfo layout");
static_assert(offsetof(TQorinFileInfo, fromDisk) == 8, "TQorinFileInfo layout");
static_assert(offsetof(TQorinFileInfo, name) == 12, "TQorinFileInfo layout");
static_assert(offsetof(TQorinFileInfo, lastAccessTime) == 268, "TQorinFileInfo layout");
static_assert(offsetof(TQorinFileInfo, lastModificationTime) == 272, "TQorinFileInfo layout");
static_assert(offsetof(TQorinFileInfo, creationTime) == 276, "TQorinFileInfo layout");
static_assert(sizeof(TQorinFileInfo) == 280, "TQorinFileInfo layout");
