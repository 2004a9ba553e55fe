// Directory-file input through C stdio (native builds).
#include <cstdio>

#include "zpklib/dirfileinput.h"

namespace zpk {

namespace {
FILE* Stream(void* p) { return static_cast<FILE*>(p); }
}  // namespace

bool CDirFileInput::Open(const char* path) {
  Close();
  m_file = fopen(path, "rb");
  return m_file != nullptr;
}

bool CDirFileInput::Read(void* dest, uint32_t count) {
  return m_file && fread(dest, 1, count, Stream(m_file)) == count;
}

bool CDirFileInput::Seek(uint64_t offset) {
  return m_file && fseeko(Stream(m_file), off_t(offset), SEEK_SET) == 0;
}

bool CDirFileInput::Size(uint64_t* size) {
  if (!m_file) return false;
  FILE* f = Stream(m_file);
  off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  off_t end = ftello(f);
  if (fseeko(f, here, SEEK_SET) != 0 || end < 0) return false;
  *size = uint64_t(end);
  return true;
}

void CDirFileInput::Close() {
  if (m_file) fclose(Stream(m_file));
  m_file = nullptr;
}

}  // namespace zpk
