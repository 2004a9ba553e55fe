// Hand-made index trees and directory files for the archive reader's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zpktest {

inline void PutU16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
inline void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

struct Fragment {
  uint16_t chunk;
  uint32_t offset;
  uint32_t length;
};

// Appends tree bytes exactly as written, including faulty ones.
class TreeBytes {
 public:
  // An extension, directory or (with End) a closing empty string.
  TreeBytes& Str(const std::string& s) {
    m_bytes += s;
    m_bytes += '\0';
    return *this;
  }
  TreeBytes& End() {
    m_bytes += '\0';
    return *this;
  }
  // A file entry: name, CRC, preload size and bytes, fragments, terminator.
  TreeBytes& Entry(const std::string& name, const std::string& preload, std::vector<Fragment> fragments,
                   uint32_t crc = 0) {
    Str(name);
    PutU32(m_bytes, crc);
    PutU16(m_bytes, uint32_t(preload.size()));
    for (const Fragment& f : fragments) {
      PutU16(m_bytes, f.chunk);
      PutU32(m_bytes, f.offset);
      PutU32(m_bytes, f.length);
    }
    PutU16(m_bytes, 0xFFFF);
    m_bytes += preload;
    return *this;
  }
  // A file held entirely in its preload bytes.
  TreeBytes& Preloaded(const std::string& name, const std::string& content, uint16_t chunk = 0) {
    return Entry(name, content, {{chunk, 0, 0}});
  }
  TreeBytes& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// DirectoryFile's version for a file without header.
constexpr int NO_HEADER = -1000;

// A directory file: header of the given version (version 1: 12 bytes, any
// other: 28 bytes; NO_HEADER: none), tree, embedded data.
inline std::string DirectoryFile(int version, const std::string& tree, const std::string& embedded) {
  std::string out;
  if (version != NO_HEADER) {
    PutU32(out, 0x55AA1234);
    PutU32(out, uint32_t(version));
    PutU32(out, uint32_t(tree.size()));
    if (version != 1) {
      PutU32(out, uint32_t(embedded.size()));
      PutU32(out, 0);
      PutU32(out, 0);
      PutU32(out, 0);
    }
  }
  return out + tree + embedded;
}

// Opens a file by UTF-8 path (any name also on Windows).
inline FILE* OpenUtf8(const std::string& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode(mode, mode + strlen(mode));
  return _wfopen(std::filesystem::u8path(path).c_str(), wideMode.c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = OpenUtf8(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = OpenUtf8(path, "rb");
  if (!f) return out;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, got);
  fclose(f);
  return out;
}

}  // namespace zpktest
