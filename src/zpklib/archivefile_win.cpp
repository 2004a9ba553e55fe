// Archive file input through the disk layer's file handles (Windows build).
#include <windows.h>

#include "utilcore/fileio.h"
#include "zpklib/archivefile.h"

namespace zpk {

namespace {
FileHandle_t Handle(intptr_t file) { return reinterpret_cast<FileHandle_t>(file); }
const intptr_t kClosed = reinterpret_cast<intptr_t>(FIO_INVALID_HANDLE);
}  // namespace

bool CArchiveFile::IsOpen() const { return m_file != kClosed && m_file != -1; }

bool CArchiveFile::Open(const char* path) {
  Close();
  FileHandle_t handle = FIO_INVALID_HANDLE;
  if (!path || OpenFileHandle(path, FIO_ACCESS_READ, FIO_SHARE_READ_WRITE, FIO_OPEN_EXISTING, 0, &handle) != 0)
    return false;
  m_file = reinterpret_cast<intptr_t>(handle);
  return IsOpen();
}

uint32_t CArchiveFile::ReadAt(uint64_t offset, void* dest, uint32_t count) const {
  if (!IsOpen()) return 0;
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t total = 0;
  // The offset travels with each request, so readers on other threads never
  // move this read; the handle's own file pointer is not used.
  while (total < count) {
    const uint32_t kMaxPiece = 0x40000000;  // keep each request well below 2 GiB
    DWORD piece = count - total < kMaxPiece ? count - total : kMaxPiece;
    uint64_t at = offset + total;
    OVERLAPPED where = {};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD got = 0;
    if (!ReadFile(Handle(m_file), out + total, piece, &got, &where) || got == 0) break;
    total += got;
  }
  return total;
}

bool CArchiveFile::Size(uint64_t* size) const { return IsOpen() && GetHandleSize(Handle(m_file), size) == 0; }

void CArchiveFile::Close() {
  if (IsOpen()) {
    FileHandle_t handle = Handle(m_file);
    CloseFileHandle(&handle);
  }
  m_file = -1;
}

}  // namespace zpk
