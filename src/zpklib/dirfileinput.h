// Input of an archive's directory file: the disk layer's reader in the
// Windows build, C stdio in native builds.
#pragma once

#include <cstdint>

#include <cstdio>

namespace zpk {

// Opens an archive file (a chunk file, or the directory file for its
// embedded data) with a stdio mode. Native builds read "\" in the path as a
// separator, as the disk side of the file system does, so base paths written
// for Windows in a configuration file open there too.
FILE* OpenArchiveStream(const char* path, const char* mode);

class CDirFileInput {
 public:
  CDirFileInput() = default;
  ~CDirFileInput() { Close(); }
  CDirFileInput(const CDirFileInput&) = delete;
  CDirFileInput& operator=(const CDirFileInput&) = delete;

  bool Open(const char* path);
  // Reads exactly `count` bytes; false on a short read or an error.
  bool Read(void* dest, uint32_t count);
  // Moves to an absolute offset.
  bool Seek(uint64_t offset);
  // The file's size in bytes.
  bool Size(uint64_t* size);
  void Close();

 private:
  void* m_file = nullptr;
};

}  // namespace zpk
