// The parts of the disk access layer that are built on its handle
// operations alone, the same on every platform: the whole-file loader, the
// reader, the writer's opens and writes. fileio.cpp (Windows) and
// fileio_posix.cpp hold the handle operations, the directory iterator and
// the paths.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platcore/platform.h"
#include "utilcore/fileio.h"
#include "utilcore/fileio_internal.h"
#include "utilcore/strtools.h"
#include "utilcore/utlbuffer.h"

void CopyUtf8Prefix(char* dest, const char* src, size_t maxBytes) {
  size_t n = strlen(src);
  if (n >= maxBytes) {
    n = maxBytes - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(dest, src, n);
  dest[n] = '\0';
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool LoadFileIntoBuffer(const char* path, uint32_t startOffset, uint32_t maxBytes, CUtlBuffer& buffer, bool textMode) {
  buffer.SetTextFlags(textMode, textMode);
  FileHandle_t h;
  if (OpenFileHandle(path, FIO_ACCESS_READ, FIO_SHARE_READ_WRITE, FIO_OPEN_EXISTING, 0, &h) != 0) {
    return false;
  }
  // The whole 64-bit size counts: a file of 4 GiB and a few bytes must not
  // pass for a small one.
  uint64_t size = 0;
  bool ok = GetHandleSize(h, &size) == 0;
  uint64_t available = size > startOffset ? size - startOffset : 0;
  uint64_t n = available < maxBytes ? available : maxBytes;
  if (ok && n > FIO_MAX_IO_BYTES) ok = false;
  // Room for the bytes and the terminating zero; a refused growth leaves the
  // content as it was.
  if (ok) ok = buffer.EnsureCapacity(static_cast<int>(n));
  if (ok && startOffset != 0) ok = SeekHandle(h, startOffset, FIO_SEEK_BEGIN, nullptr) == 0;
  uint32_t got = 0;
  if (ok) {
    char* base = static_cast<char*>(buffer.Base());
    ok = ReadHandle(h, base, static_cast<uint32_t>(n), &got) == 0;
    if (ok) {
      buffer.SeekWrite(CUtlBuffer::SEEK_HEAD, static_cast<int>(got));
      base[got] = '\0';
    }
  }
  CloseFileHandle(&h);
  return ok;
}

// ---------------------------------------------------------------------------
// CFileReader

CFileReader::~CFileReader() { Close(); }

bool CFileReader::BOpenFile(const char* path, uint32_t flags) {
  Close();
  const uint32_t supported = FIO_FLAG_NO_ACCESS_TIME | FIO_FLAG_SEQUENTIAL;
  if (flags & ~supported) {
    char message[96];
    snprintf(message, sizeof message, "Assertion Failed: unsupported flags 0x%x passed to CFileReader::BOpenFile",
             static_cast<unsigned>(flags & ~supported));
    AssertFailed(message, false, __FILE__, __LINE__, false);
    flags &= supported;
  }
  OpenFileHandle(path, FIO_ACCESS_READ, FIO_SHARE_READ_WRITE, FIO_OPEN_EXISTING, flags, &m_handle);
  return IsOpen();
}

bool CFileReader::Read(void* dest, uint32_t count, uint32_t* pRead) {
  // Keep every system request below 2 GiB.
  const uint32_t kMaxPiece = 0x7FFFFFFE;
  if (count > kMaxPiece) {
    uint32_t total = 0;
    char* p = static_cast<char*>(dest);
    while (total < count) {
      uint32_t piece = count - total < kMaxPiece ? count - total : kMaxPiece;
      uint32_t got = 0;
      if (!Read(p + total, piece, &got)) {
        if (pRead) *pRead = total;
        return false;
      }
      if (got == 0) break;
      total += got;
    }
    if (pRead) {
      *pRead = total;
      return true;
    }
    return total == count;
  }

  uint32_t got = 0;
  bool ok = ReadHandle(m_handle, dest, count, &got) == 0;
  if (got > count) got = count;
  m_position += got;
  if (pRead) {
    *pRead = got;
    return ok;
  }
  return ok && got == count;
}

bool CFileReader::Seek(int64_t offset, uint32_t origin) {
  uint64_t now = 0;
  if (SeekHandle(m_handle, offset, origin, &now) != 0) return false;
  m_position = now;
  return true;
}

void CFileReader::Close() {
  CloseFileHandle(&m_handle);
  m_position = 0;
}

// ---------------------------------------------------------------------------
// CFileWriter

bool CFileWriter::Open(const char* path, bool append) {
  Close();
  m_bytesWritten = 0;
  m_fileName[0] = '\0';
  if (!path || !*path) return false;

  std::string full = WriterFullPath(path);
  std::string directory = full;
  directory.resize(V_TruncateToDirectory(&directory[0]));
  if (!directory.empty()) CreateDirectoryChain(directory.c_str());
  CopyUtf8Prefix(m_fileName, V_FileNameOf(full.c_str()), sizeof m_fileName);

  if (append) {
    uint32_t err = OpenFileHandle(full.c_str(), FIO_ACCESS_WRITE, FIO_SHARE_READ, FIO_OPEN_EXISTING, 0, &m_handle);
    if (err == 0) {
      uint64_t end = 0;
      if (SeekHandle(m_handle, 0, FIO_SEEK_END, &end) != 0) {
        CloseFileHandle(&m_handle);
        return false;
      }
      m_bytesWritten = end;
    } else if (err != FIO_ERROR_FILE_NOT_FOUND && err != FIO_ERROR_PATH_NOT_FOUND) {
      // The file is there but cannot be continued: never fall back to
      // creating it afresh, which would throw its content away.
      return false;
    }
  }
  if (!IsOpen()) {
    OpenFileHandle(full.c_str(), FIO_ACCESS_WRITE, FIO_SHARE_READ, FIO_CREATE_ALWAYS, 0, &m_handle);
  }
  return IsOpen();
}

bool CFileWriter::Write(const void* data, uint32_t count) {
  if (count > 0x7FFFFFFE) QASSERT_FAILED("Assertion Failed: cubData < INT32_MAX");
  if (count == 0) return true;
  uint32_t put = 0;
  uint32_t err = WriteHandle(m_handle, data, count, &put);
  m_bytesWritten += put;
  return err == 0 && put == count;
}
