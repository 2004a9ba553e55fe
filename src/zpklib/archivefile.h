// Every file of an archive (the directory file, the chunk files and the
// directory file again for its embedded data) is opened and read through
// CArchiveFile: the disk layer's reader on Windows, so that UTF-8 paths of
// any length and any folder name work, and C stdio in native builds.
#pragma once

#include <cstdint>

namespace zpk {

class CArchiveFile {
 public:
  CArchiveFile() = default;
  ~CArchiveFile() { Close(); }
  CArchiveFile(const CArchiveFile&) = delete;
  CArchiveFile& operator=(const CArchiveFile&) = delete;

  // Closes any open file, then opens the UTF-8 `path` for reading. True when
  // open.
  bool Open(const char* path);
  bool IsOpen() const { return m_file != nullptr; }
  // Reads up to `count` bytes at the absolute `offset` and returns the count
  // read: fewer at the end of the file, 0 on an error or when closed.
  uint32_t ReadAt(uint64_t offset, void* dest, uint32_t count);
  // The file's size in bytes.
  bool Size(uint64_t* size);
  void Close();

 private:
  void* m_file = nullptr;
  uint64_t m_position = 0;  // where the last read ended
};

}  // namespace zpk
