// Directory-file input through the disk layer's reader (Windows build).
#include "utilcore/fileio.h"
#include "zpklib/dirfileinput.h"

namespace zpk {

namespace {
// In this build, m_file owns a heap-allocated CFileReader.
CFileReader* Reader(void* p) { return static_cast<CFileReader*>(p); }
}  // namespace

// The path is passed as given, with no separator rewriting.
FILE* OpenArchiveStream(const char* path, const char* mode) { return fopen(path, mode); }

bool CDirFileInput::Open(const char* path) {
  Close();
  CFileReader* reader = new CFileReader;
  // On failure the reader is deleted, so m_file stays null.
  if (!reader->BOpenFile(path, 0)) {
    delete reader;
    return false;
  }
  m_file = reader;
  return true;
}

bool CDirFileInput::Read(void* dest, uint32_t count) {
  return m_file && Reader(m_file)->Read(dest, count);
}

bool CDirFileInput::Seek(uint64_t offset) {
  return m_file && Reader(m_file)->Seek(int64_t(offset), FIO_SEEK_BEGIN);
}

bool CDirFileInput::Size(uint64_t* size) {
  // The size comes from the handle, independent of the reader's position.
  return m_file && GetHandleSize(Reader(m_file)->Handle(), size) == 0;
}

void CDirFileInput::Close() {
  // Deleting null does nothing, so Close on a closed input is harmless.
  delete Reader(m_file);
  m_file = nullptr;
}

}  // namespace zpk
