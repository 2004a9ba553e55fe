// Archive file input through the disk layer's reader (Windows build).
#include "utilcore/fileio.h"
#include "zpklib/archivefile.h"

namespace zpk {

namespace {
CFileReader* Reader(void* p) { return static_cast<CFileReader*>(p); }
}  // namespace

bool CArchiveFile::Open(const char* path) {
  Close();
  CFileReader* reader = new CFileReader;
  if (!path || !reader->BOpenFile(path, 0)) {
    delete reader;
    return false;
  }
  m_file = reader;
  m_position = 0;
  return true;
}

uint32_t CArchiveFile::ReadAt(uint64_t offset, void* dest, uint32_t count) {
  CFileReader* reader = Reader(m_file);
  if (!reader || (reader->Position() != offset && !reader->Seek(int64_t(offset), FIO_SEEK_BEGIN))) return 0;
  uint32_t got = 0;
  if (!reader->Read(dest, count, &got)) got = 0;
  m_position = offset + got;
  return got;
}

bool CArchiveFile::Size(uint64_t* size) {
  return m_file && GetHandleSize(Reader(m_file)->Handle(), size) == 0;
}

void CArchiveFile::Close() {
  delete Reader(m_file);
  m_file = nullptr;
  m_position = 0;
}

}  // namespace zpk
