// Archive file input through POSIX file descriptors (native builds).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "zpklib/archivefile.h"

namespace zpk {

bool CArchiveFile::IsOpen() const { return m_file >= 0; }

bool CArchiveFile::Open(const char* path) {
  Close();
  if (!path) return false;
  // "\" in a base path is a separator, as on the disk side of the file
  // system, so configurations written for Windows ("zpks\base") open here too.
  // A buffer of its own, not a string: chunk files are opened on the read
  // path, which never allocates in a way that can throw.
  char systemPath[PATH_MAX];
  size_t length = strlen(path);
  if (length >= sizeof(systemPath)) return false;  // the system could not open it either
  for (size_t i = 0; i <= length; ++i) systemPath[i] = path[i] == '\\' ? '/' : path[i];
  int fd;
  do fd = open(systemPath, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info;
  // A folder opens for reading here but is no archive file.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return false;
  }
  m_file = fd;
  return true;
}

uint32_t CArchiveFile::ReadAt(uint64_t offset, void* dest, uint32_t count) const {
  if (!IsOpen()) return 0;
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = pread(int(m_file), out + total, count - total, off_t(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += uint32_t(got);
  }
  return total;
}

bool CArchiveFile::Size(uint64_t* size) const {
  struct stat info;
  if (!IsOpen() || fstat(int(m_file), &info) != 0) return false;
  *size = uint64_t(info.st_size);
  return true;
}

void CArchiveFile::Close() {
  if (IsOpen()) close(int(m_file));
  m_file = -1;
}

}  // namespace zpk
