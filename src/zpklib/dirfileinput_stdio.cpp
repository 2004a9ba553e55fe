// Directory-file input through C stdio (native builds).
#include <cstdint>
#include <cstdio>

#include "zpklib/dirfileinput.h"

namespace zpk {

namespace {
// In this build, m_file holds a FILE* behind void*.
FILE* Stream(void* p) { return static_cast<FILE*>(p); }

// 64-bit seek calls let offsets reach past 2 GiB where long is 32 bits.
bool SeekTo(FILE* f, int64_t offset, int origin) {
#ifdef _WIN32
  return _fseeki64(f, offset, origin) == 0;
#else
  return fseeko(f, off_t(offset), origin) == 0;
#endif
}

int64_t Tell(FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return int64_t(ftello(f));
#endif
}
}  // namespace

bool CDirFileInput::Open(const char* path) {
  Close();
  // Binary mode, so no newline translation changes the bytes.
  m_file = fopen(path, "rb");
  return m_file != nullptr;
}

bool CDirFileInput::Read(void* dest, uint32_t count) {
  // On a short read, the partial bytes still land in dest and the stream position still moves.
  return m_file && fread(dest, 1, count, Stream(m_file)) == count;
}

bool CDirFileInput::Seek(uint64_t offset) {
  return m_file && SeekTo(Stream(m_file), int64_t(offset), SEEK_SET);
}

bool CDirFileInput::Size(uint64_t* size) {
  if (!m_file) return false;
  FILE* f = Stream(m_file);
  // The current position is saved, the stream seeks to the end to read the size, then the position
  // is restored. On success the position is unchanged; on a failing step it may have moved.
  int64_t here = Tell(f);
  if (here < 0 || !SeekTo(f, 0, SEEK_END)) return false;
  int64_t end = Tell(f);
  if (!SeekTo(f, here, SEEK_SET) || end < 0) return false;
  *size = uint64_t(end);
  return true;
}

void CDirFileInput::Close() {
  if (m_file) fclose(Stream(m_file));
  m_file = nullptr;
}

}  // namespace zpk
