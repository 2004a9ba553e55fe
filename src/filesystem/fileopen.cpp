// Opening files for the stdio-like exports: the archives or the disk, by
// the mode, and the disk streams' registration.
#include <cstdint>
#include <cstdio>

#include "filesystem/diskfiles.h"
#include "filesystem/filesystem.h"

namespace {

bool IsWriteMode(const char* mode) {
  char c = mode[0];
  return c == 'a' || c == 'A' || c == 'w' || c == 'W';
}

}  // namespace

uint32_t OpenFileHandle(const char* path, const char* mode, uint32_t* size) {
  uint32_t handle = 0;
  if (!IsWriteMode(mode)) handle = OpenInArchives(path, mode, size);
  if (handle == 0) {
    if (FILE* stream = DiskOpenStream(path, mode)) {
      handle = InsertDiskStream(stream);
      if (handle == 0) {
        fclose(stream);
      } else if (size) {
        *size = DiskStreamLength(stream);
      }
    }
  }
  return handle;
}

uint32_t OpenTmpFileHandle() {
  FILE* stream = tmpfile();
  if (!stream) return 0;
  uint32_t handle = InsertDiskStream(stream);
  if (handle == 0) fclose(stream);
  return handle;
}
