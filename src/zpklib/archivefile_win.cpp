// Archive file input through the disk layer's file handles (Windows build).
#include <windows.h>
#include <winternl.h>

#include "utilcore/fileio.h"
#include "zpklib/archivefile.h"

namespace zpk {

namespace {
FileHandle_t Handle(intptr_t file) { return reinterpret_cast<FileHandle_t>(file); }
const intptr_t kClosed = reinterpret_cast<intptr_t>(FIO_INVALID_HANDLE);

// The system's read at an offset. ReadFile with an OVERLAPPED offset does
// the same, but under Wine it costs a server round trip per call (about
// 90 us against 1 us measured on a 4 KB read), which would make every small
// archive read dearer than opening a loose file.
typedef LONG(NTAPI* NtReadFileFn)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, PLARGE_INTEGER, PULONG);
NtReadFileFn SystemReadAt() {
  static const NtReadFileFn fn = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<NtReadFileFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtReadFile")))
                 : nullptr;
  }();
  return fn;
}

// Reads one piece at `at`; false on an error or at the end of the file.
bool ReadPiece(HANDLE handle, uint64_t at, void* dest, DWORD count, DWORD* got) {
  *got = 0;
  if (NtReadFileFn read = SystemReadAt()) {
    IO_STATUS_BLOCK status = {};
    LARGE_INTEGER offset;
    offset.QuadPart = LONGLONG(at);
    // A handle opened for synchronous input: the call returns when done.
    if (read(handle, nullptr, nullptr, nullptr, &status, dest, count, &offset, nullptr) < 0) return false;
    *got = DWORD(status.Information);
    return true;
  }
  OVERLAPPED where = {};
  where.Offset = DWORD(at);
  where.OffsetHigh = DWORD(at >> 32);
  return ReadFile(handle, dest, count, got, &where) != FALSE;
}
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
    DWORD got = 0;
    if (!ReadPiece(Handle(m_file), offset + total, out + total, piece, &got) || got == 0) break;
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
