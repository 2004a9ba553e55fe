// Disk access on UTF-16 long paths: handles, reader, directory iterator,
// whole-file loader and writer.
#include "utilcore/fileio.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platcore/platform.h"
#include "utilcore/fileio_internal.h"
#include "utilcore/pathstring.h"
#include "utilcore/strtools.h"
#include "utilcore/strtools_unicode.h"
#include "utilcore/utlbuffer.h"

namespace {

bool IsValid(FileHandle_t handle) { return handle != FIO_INVALID_HANDLE && handle != nullptr; }

// The system's last error, never 0: callers read 0 as success.
uint32_t LastErrorOr(uint32_t fallback) {
  DWORD e = GetLastError();
  return e != 0 ? e : fallback;
}

// The end of a read or write that moved `done` of `count` bytes: with a count
// out the short transfer is the caller's to judge; without one it becomes
// `shortError`, also set as the system's last error.
uint32_t FinishTransfer(uint32_t done, uint32_t count, uint32_t* outDone, uint32_t shortError) {
  if (outDone) {
    *outDone = done;
    return 0;
  }
  if (done < count) {
    SetLastError(shortError);
    return shortError;
  }
  return 0;
}

bool MapAccess(uint32_t access, DWORD* out) {
  switch (access) {
    case FIO_ACCESS_READ: *out = GENERIC_READ; return true;
    case FIO_ACCESS_WRITE: *out = GENERIC_WRITE; return true;
    case FIO_ACCESS_READ_WRITE: *out = GENERIC_READ | GENERIC_WRITE; return true;
  }
  return false;
}

bool MapShare(uint32_t share, DWORD* out) {
  switch (share) {
    case FIO_SHARE_NONE: *out = 0; return true;
    case FIO_SHARE_READ: *out = FILE_SHARE_READ; return true;
    case FIO_SHARE_WRITE: *out = FILE_SHARE_WRITE; return true;
    case FIO_SHARE_READ_WRITE: *out = FILE_SHARE_READ | FILE_SHARE_WRITE; return true;
    case FIO_SHARE_ALL: *out = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE; return true;
  }
  return false;
}

bool MapCreation(uint32_t creation, DWORD* out) {
  switch (creation) {
    case FIO_OPEN_EXISTING: *out = OPEN_EXISTING; return true;
    case FIO_OPEN_ALWAYS: *out = OPEN_ALWAYS; return true;
    case FIO_CREATE_NEW: *out = CREATE_NEW; return true;
    case FIO_CREATE_ALWAYS: *out = CREATE_ALWAYS; return true;
  }
  return false;
}

DWORD MapAttributes(uint32_t flags) {
  DWORD attributes = (flags & FIO_FLAG_TEMPORARY) ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
  if (flags & FIO_FLAG_OVERLAPPED) attributes |= FILE_FLAG_OVERLAPPED;
  if (flags & FIO_FLAG_NO_BUFFERING) attributes |= FILE_FLAG_NO_BUFFERING;
  if (flags & FIO_FLAG_SEQUENTIAL) attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (flags & FIO_FLAG_DELETE_ON_CLOSE) attributes |= FILE_FLAG_DELETE_ON_CLOSE;
  return attributes;
}

// The long-path form for the system, or null when the path did not convert
// (then only the prefix is left, which names no file of the caller's).
const wchar_t* SystemPath(CPathString& p) {
  const wchar_t* wide = p.GetWCharPathPrefixed();
  if (!wide) return nullptr;
  const wchar_t* rest = wide;
  if (wcsncmp(rest, L"\\\\?\\UNC\\", 8) == 0)
    rest += 8;
  else if (wcsncmp(rest, L"\\\\?\\", 4) == 0)
    rest += 4;
  return *rest ? wide : nullptr;
}

DWORD PathAttributes(const char* path) {
  if (!path) return INVALID_FILE_ATTRIBUTES;
  CPathString p(path);
  const wchar_t* wide = SystemPath(p);
  return wide ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// ---------------------------------------------------------------------------
// Low-level operations

uint32_t OpenFileHandle(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags,
                        FileHandle_t* outHandle) {
  if (outHandle) *outHandle = FIO_INVALID_HANDLE;
  DWORD desiredAccess, shareMode, disposition;
  if (!MapAccess(access, &desiredAccess) || !MapShare(share, &shareMode) || !MapCreation(creation, &disposition) ||
      !path || !outHandle) {
    return ERROR_INVALID_PARAMETER;
  }
  CPathString p(path);
  const wchar_t* wide = SystemPath(p);
  if (!wide) return ERROR_INVALID_NAME;
  HANDLE h = CreateFileW(wide, desiredAccess, shareMode, nullptr, disposition, MapAttributes(flags), nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_OPEN_FAILED);
  if (flags & FIO_FLAG_NO_ACCESS_TIME) {
    // All bits set tells the system to leave the last-access time alone for
    // the rest of this handle's life; failure is harmless.
    FILETIME keep = {0xFFFFFFFF, 0xFFFFFFFF};
    SetFileTime(h, nullptr, &keep, nullptr);
  }
  *outHandle = h;
  return 0;
}

void CloseFileHandle(FileHandle_t* handle) {
  if (!handle) return;
  if (IsValid(*handle)) CloseHandle(*handle);
  *handle = FIO_INVALID_HANDLE;
}

uint32_t ReadHandle(FileHandle_t handle, void* buffer, uint32_t count, uint32_t* outRead) {
  if (outRead) *outRead = 0;
  // The invalid value is also the current-process pseudo handle: refuse it
  // here rather than hand it to the system.
  if (!IsValid(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  if (!buffer && count > 0) return ERROR_INVALID_PARAMETER;
  DWORD got = 0;
  if (!ReadFile(handle, buffer, count, &got, nullptr)) return LastErrorOr(ERROR_READ_FAULT);
  return FinishTransfer(got, count, outRead, ERROR_HANDLE_EOF);
}

uint32_t SeekHandle(FileHandle_t handle, int64_t distance, uint32_t origin, uint64_t* outNewPos) {
  DWORD method;
  switch (origin) {
    case FIO_SEEK_BEGIN: method = FILE_BEGIN; break;
    case FIO_SEEK_CURRENT: method = FILE_CURRENT; break;
    case FIO_SEEK_END: method = FILE_END; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  if (!IsValid(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  LARGE_INTEGER move, now;
  move.QuadPart = distance;
  if (!SetFilePointerEx(handle, move, &now, method)) return LastErrorOr(ERROR_SEEK);
  if (outNewPos) *outNewPos = static_cast<uint64_t>(now.QuadPart);
  return 0;
}

uint32_t WriteHandle(FileHandle_t handle, const void* buffer, uint32_t count, uint32_t* outWritten) {
  if (outWritten) *outWritten = 0;
  if (!IsValid(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  if (!buffer && count > 0) return ERROR_INVALID_PARAMETER;
  const char* p = static_cast<const char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    DWORD request = count - total;
    if (request > FIO_MAX_IO_BYTES) request = FIO_MAX_IO_BYTES;
    DWORD put = 0;
    if (!WriteFile(handle, p + total, request, &put, nullptr)) {
      if (outWritten) *outWritten = total;
      return LastErrorOr(ERROR_WRITE_FAULT);
    }
    // A request that writes nothing would be repeated forever.
    if (put == 0) break;
    total += put;
  }
  return FinishTransfer(total, count, outWritten, ERROR_DISK_FULL);
}

uint32_t GetHandleSize(FileHandle_t handle, uint64_t* outSize) {
  if (outSize) *outSize = 0;
  if (!IsValid(handle)) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return LastErrorOr(ERROR_READ_FAULT);
  if (outSize) *outSize = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

bool PathExists(const char* path) { return PathAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool DirectoryExists(const char* path) {
  DWORD attributes = PathAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateOneDirectory(const char* path) {
  if (!path) return false;
  {
    CPathString p(path);
    const wchar_t* wide = SystemPath(p);
    if (!wide) return false;
    if (CreateDirectoryW(wide, nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  // Something of that name exists: only a directory will do for the callers,
  // which go on to create files inside it.
  return DirectoryExists(path);
}

bool CreateDirectoryChain(const char* path) {
  if (!path) return false;
  std::string full;
  {
    CPathString p(path);
    full = p.GetAbsolutePath();
  }
  if (full.empty()) return false;
  if (DirectoryExists(full.c_str())) return true;

  // The deepest separator whose prefix already exists; creation starts after it.
  size_t start = 0;
  for (size_t i = full.size(); i-- > 1;) {
    if (full[i] == '\\' && full[i - 1] != '\\' && PathExists(full.substr(0, i).c_str())) {
      start = i;
      break;
    }
  }
  for (size_t i = start + 1; i < full.size(); ++i) {
    if (full[i] == '\\' && full[i - 1] != '\\') CreateOneDirectory(full.substr(0, i).c_str());
  }
  return CreateOneDirectory(full.c_str());
}

// ---------------------------------------------------------------------------
// CDirIterator

CDirIterator::CDirIterator(const char* directory, const char* pattern) {
  if (!directory) return;
  m_findData = calloc(1, sizeof(WIN32_FIND_DATAW));
  if (!m_findData) return;

  std::string search;
  {
    CPathString dir(directory);
    search = dir.GetAbsolutePath();
  }
  if (search.empty() || search.back() != '\\') search += '\\';
  search += pattern ? pattern : "*";

  CPathString full(search.c_str());
  const wchar_t* wide = SystemPath(full);
  if (!wide) return;
  HANDLE h = FindFirstFileW(wide, static_cast<WIN32_FIND_DATAW*>(m_findData));
  if (h == INVALID_HANDLE_VALUE) return;
  m_findHandle = h;
  if (!ConvertCurrentName()) return;
  m_done = false;
  // "." and ".." are never handed out; any other first match waits for the
  // first NextEntry.
  m_firstConsumed = IsDotOrDotDot(m_name);
}

CDirIterator::~CDirIterator() {
  if (m_findHandle != FIO_INVALID_HANDLE) FindClose(m_findHandle);
  free(m_findData);
}

bool ConvertFindDataName(const wchar_t* name, char* out, int outSize) {
  if (V_UTF16ToUTF8(name, out, outSize, UTF_FAIL_INVALID) == 0) {
    QASSERT_FAILED("Assertion Failed: V_UTF16ToUTF8 failed on m_pFindData->cFileName in CDirIterator");
    if (outSize > 0) out[0] = '\0';
    return false;
  }
  return true;
}

bool CDirIterator::ConvertCurrentName() {
  const WIN32_FIND_DATAW* data = static_cast<const WIN32_FIND_DATAW*>(m_findData);
  return ConvertFindDataName(data->cFileName, m_name, sizeof m_name);
}

bool CDirIterator::NextEntry() {
  if (m_done) return false;
  if (!m_firstConsumed) {
    m_firstConsumed = true;
    return true;
  }
  for (;;) {
    if (!FindNextFileW(m_findHandle, static_cast<WIN32_FIND_DATAW*>(m_findData)) || !ConvertCurrentName()) {
      m_done = true;
      m_name[0] = '\0';
      return false;
    }
    if (!IsDotOrDotDot(m_name)) return true;
  }
}

bool CDirIterator::CurrentIsDirectory() const {
  if (m_done || !m_findData) return false;
  return (static_cast<const WIN32_FIND_DATAW*>(m_findData)->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ---------------------------------------------------------------------------
// CFileWriter

CFileWriter::~CFileWriter() { Close(); }

std::string WriterFullPath(const char* path) {
  CPathString p(path);
  return p.GetAbsolutePath();
}

void CFileWriter::Flush() {
  // No asynchronous writes are ever queued, so only the system buffers wait.
  if (IsOpen()) FlushFileBuffers(m_handle);
}

void CFileWriter::Close() {
  Flush();
  CloseFileHandle(&m_handle);
}
