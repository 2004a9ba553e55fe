// Every file of an archive (the directory file, the chunk files and the
// directory file again for its embedded data) is opened and read through
// CArchiveFile: the disk layer's file handles on Windows, so that UTF-8 paths
// of any length and any folder name work, and POSIX file descriptors in
// native builds.
//
// Reads are positional: the file has no position of its own, so any number
// of threads may read one open CArchiveFile at once without a lock. Open and
// Close must not race with reads.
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
  bool IsOpen() const;
  // Reads up to `count` bytes at the absolute `offset` and returns the count
  // read: fewer only at the end of the file, 0 on an error or when closed.
  // Never throws.
  uint32_t ReadAt(uint64_t offset, void* dest, uint32_t count) const;
  // The file's size in bytes.
  bool Size(uint64_t* size) const;
  void Close();

 private:
  // The system handle (Windows) or file descriptor (native), widened.
  intptr_t m_file = -1;
};

}  // namespace zpk
