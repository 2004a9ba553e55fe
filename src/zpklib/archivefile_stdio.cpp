// Archive file input through C stdio (native builds).
#include <cstdint>
#include <cstdio>
#include <string>

#include "zpklib/archivefile.h"

namespace zpk {

namespace {
FILE* Stream(void* p) { return static_cast<FILE*>(p); }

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

bool CArchiveFile::Open(const char* path) {
  Close();
  if (!path) {
    m_file = nullptr;
  } else {
#ifdef _WIN32
    m_file = fopen(path, "rb");
#else
    // "\" in a base path is a separator, as on the disk side of the file
    // system, so configurations written for Windows ("zpks\base") open here too.
    std::string systemPath = path;
    for (char& c : systemPath)
      if (c == '\\') c = '/';
    m_file = fopen(systemPath.c_str(), "rb");
#endif
  }
  m_position = 0;
  return m_file != nullptr;
}

uint32_t CArchiveFile::ReadAt(uint64_t offset, void* dest, uint32_t count) {
  FILE* f = Stream(m_file);
  if (!f) return 0;
  // A stream already at the offset (one cursor reading on) is not seeked:
  // seeking would throw away stdio's buffered bytes.
  bool positioned = m_position == offset && !feof(f) && !ferror(f);
  if (!positioned && !SeekTo(f, int64_t(offset), SEEK_SET)) return 0;
  uint32_t got = uint32_t(fread(dest, 1, count, f));
  m_position = offset + got;
  return got;
}

bool CArchiveFile::Size(uint64_t* size) {
  FILE* f = Stream(m_file);
  if (!f) return false;
  int64_t here = Tell(f);
  if (here < 0 || !SeekTo(f, 0, SEEK_END)) return false;
  int64_t end = Tell(f);
  if (!SeekTo(f, here, SEEK_SET) || end < 0) return false;
  *size = uint64_t(end);
  return true;
}

void CArchiveFile::Close() {
  if (m_file) fclose(Stream(m_file));
  m_file = nullptr;
  m_position = 0;
}

}  // namespace zpk
