// Pack archive writer: files grouped by extension, then directory, in sorted
// order; each file's first bytes may go into the tree, the rest into a chunk
// file or the directory file's embedded data section.
#include "zpkwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "zpklib/zpkformat.h"

namespace zpkwriter {

namespace {

// Chunk files written at most: slot 511 is the directory file's.
constexpr int MAX_CHUNK_FILES = ZPK_MAX_CHUNK_FILES - 1;
// The bound for file sizes, offsets and chunk sizes, which the tree stores in 32-bit fields.
constexpr uint64_t MAX_INT32 = ZPK_MAX_FILE_SIZE;

// File owns a FILE* and closes it on destruction. Where a close result matters, the pointer is
// released and closed explicitly instead.
struct FileDeleter {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
typedef std::unique_ptr<FILE, FileDeleter> File;

// Little-endian, e.g. 0x1234 gives the bytes 0x34, 0x12.
void PutU16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
// Low half first, so 0x11223344 gives 44 33 22 11.
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// A source together with the base name, without directory or extension, that its tree entry
// carries.
struct Item {
  const Source* source;
  std::string base;
};

// The parts of a stored path as the tree keeps them.
void SplitStored(const std::string& path, std::string* dir, std::string* base, std::string* ext) {
  // A single space stands in for a missing directory or extension. "materials/wall.vtf" gives
  // "materials", "wall", "vtf"; "readme" gives " ", "readme", " ".
  size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? " " : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  *base = dot == std::string::npos ? name : name.substr(0, dot);
  *ext = dot == std::string::npos ? " " : name.substr(dot + 1);
}

// For example ("pak", 3) gives "pak_003.zpk".
std::string ChunkName(const std::string& base, int index) {
  char number[16];
  snprintf(number, sizeof(number), "_%03d.zpk", index);
  return base + number;
}

// Builds the tree and the embedded section in memory while writing chunk files as data arrives.
// Callers issue AddString, AddFile and EndLevel in tree order, then Finish once. Failures store
// their message through m_error and return false.
class CWriter {
 public:
  CWriter(const std::string& base, const Options& options, std::string* error)
      : m_base(base), m_options(options), m_error(error) {}

  // Appends one file's entry to the tree and its data to the chunks.
  bool AddFile(const Item& item) {
    const Source& src = *item.source;
    File in;
    // Size of in-memory bytes, replaced by the disk file's size when a disk path is given.
    uint64_t size = src.bytes.size();
    if (!src.diskPath.empty()) {
      std::error_code ec;
      size = std::filesystem::file_size(std::filesystem::u8path(src.diskPath), ec);
      in.reset(OpenFile(src.diskPath, "rb"));
      if (ec || !in) return Fail("cannot read " + src.diskPath);
    }
    uint32_t preload = uint32_t(std::min<uint64_t>(size, m_options.preloadBytes));
    uint64_t rest = size - preload;
    // Equivalent to preload + rest > MAX_INT32, written as a subtraction so the sum cannot
    // overflow.
    if (rest > MAX_INT32 - preload) return Fail(src.archivePath + ": file too large for an archive (over 2 GB)");

    uint16_t chunk;
    uint64_t offset;
    FILE* out = nullptr;
    // Three placements: no bytes past the preload means an embedded entry at offset 0 with nothing
    // written; at most embedMaxBytes goes to the embedded section; anything larger goes to a chunk
    // file.
    if (rest == 0) {
      chunk = ZPK_EMBEDDED_CHUNK;
      offset = 0;
    } else if (m_options.embedMaxBytes && rest <= m_options.embedMaxBytes) {
      chunk = ZPK_EMBEDDED_CHUNK;
      offset = m_embedded.size();
      if (offset + rest > MAX_INT32) return Fail(src.archivePath + ": embedded data section over 2 GB");
    } else {
      // A new chunk opens when none is open yet, or when a non-empty one would pass the limit.
      // With a limit of 100 and 80 bytes used, a 30-byte fragment starts a new chunk; a 300-byte
      // fragment starting an empty chunk stays there alone.
      if (m_chunkIndex < 0 || (m_chunkSize > 0 && m_chunkSize + rest > m_options.maxChunkBytes)) {
        if (!NextChunk()) return false;
      }
      chunk = uint16_t(m_chunkIndex);
      offset = m_chunkSize;
      out = m_chunk.get();
    }

    std::string preloadBytes;
    uint32_t crc = 0;
    uint64_t done = 0;
    // Disk files are copied through one block per archive; bytes in memory
    // are taken whole (an archive of a million small files would otherwise
    // allocate and clear a megabyte a file).
    if (in && m_block.empty()) m_block.resize(1 << 20);
    while (done < size) {
      // In-memory sources are taken in a single pass of all their bytes.
      size_t want = size_t(in ? std::min<uint64_t>(m_block.size(), size - done) : size - done);
      const char* p;
      if (in) {
        // A short read, such as a file that shrank after its size was taken, fails the whole
        // archive.
        if (fread(m_block.data(), 1, want, in.get()) != want) return Fail("cannot read " + src.diskPath);
        p = m_block.data();
      } else {
        p = src.bytes.data() + done;
      }
      // The CRC covers the whole file, preload included.
      crc = Crc32(crc, p, want);
      // k counts the bytes of this block that still belong to the preload. With a 100-byte
      // preload, the first pass gives 100, and every later pass gives 0.
      size_t k = done < preload ? size_t(std::min<uint64_t>(want, preload - done)) : 0;
      preloadBytes.append(p, k);
      if (want > k) {
        if (out) {
          if (fwrite(p + k, 1, want - k, out) != want - k)
            return Fail("cannot write " + ChunkName(m_base, m_chunkIndex));
        } else {
          m_embedded.append(p + k, want - k);
        }
      }
      done += want;
    }
    // Only chunk data advances the chunk size; the embedded section grows through its append.
    if (out) m_chunkSize += rest;

    // Entry layout: base name and NUL, CRC-32, preload size, chunk index, offset, fragment length,
    // a terminator, then the preload bytes.
    m_tree += item.base;
    m_tree += '\0';
    PutU32(m_tree, crc);
    PutU16(m_tree, preload);
    PutU16(m_tree, chunk);
    PutU32(m_tree, uint32_t(offset));
    PutU32(m_tree, uint32_t(rest));
    PutU16(m_tree, ZPK_FRAGMENT_END);
    m_tree += preloadBytes;
    return true;
  }

  void AddString(const std::string& s) {
    m_tree += s;
    m_tree += '\0';
  }
  // An empty string in the tree ends the current list level.
  void EndLevel() { m_tree += '\0'; }

  bool Finish() {
    // The last chunk is closed here so that a failed flush is reported.
    if (m_chunk && fclose(m_chunk.release()) != 0) return Fail("cannot write " + ChunkName(m_base, m_chunkIndex));
    // Chunk files of an earlier, larger archive of the same name go, so that
    // the folder holds only this archive's files.
    for (int k = m_chunkIndex + 1; k < MAX_CHUNK_FILES; ++k)
      if (!RemoveFile(ChunkName(m_base, k))) break;
    std::string header;
    // Version 2 adds the embedded section's size and three zero words after the version 1 fields.
    PutU32(header, ZPK_SIGNATURE);
    PutU32(header, uint32_t(m_options.version));
    PutU32(header, uint32_t(m_tree.size()));
    if (m_options.version != ZPK_VERSION_1) {
      PutU32(header, uint32_t(m_embedded.size()));
      PutU32(header, 0);
      PutU32(header, 0);
      PutU32(header, 0);
    }
    // The directory file is written last, after every chunk is complete.
    std::string name = m_base + "_dir.zpk";
    File dir(OpenFile(name, "wb"));
    bool ok = dir && fwrite(header.data(), 1, header.size(), dir.get()) == header.size() &&
              fwrite(m_tree.data(), 1, m_tree.size(), dir.get()) == m_tree.size() &&
              fwrite(m_embedded.data(), 1, m_embedded.size(), dir.get()) == m_embedded.size();
    // Released before fclose so its result can be checked; on an earlier write failure the File
    // closes it instead.
    if (!ok || fclose(dir.release()) != 0) return Fail("cannot write " + name);
    return true;
  }

  bool Fail(const std::string& message) {
    *m_error = message;
    return false;
  }

 private:
  bool NextChunk() {
    if (m_chunk && fclose(m_chunk.release()) != 0) return Fail("cannot write " + ChunkName(m_base, m_chunkIndex));
    // The check follows the increment, so indexes 0 to MAX_CHUNK_FILES - 1 can be used.
    if (++m_chunkIndex >= MAX_CHUNK_FILES)
      return Fail("more than 511 chunk files would be needed; raise the largest chunk size");
    m_chunk.reset(OpenFile(ChunkName(m_base, m_chunkIndex), "wb"));
    m_chunkSize = 0;
    if (!m_chunk) return Fail("cannot write " + ChunkName(m_base, m_chunkIndex));
    return true;
  }

  std::string m_base;
  Options m_options;
  std::string* m_error;
  std::string m_tree;
  std::string m_embedded;
  std::vector<char> m_block;  // copy buffer for disk files
  File m_chunk;
  int m_chunkIndex = -1;
  uint64_t m_chunkSize = 0;
};

}  // namespace

// The reflected CRC-32 with polynomial 0xEDB88320; its table is built once, by the static lambda,
// on the first call. Calls chain: Crc32(Crc32(0, a), b) equals the CRC of a followed by b. A size
// of 0 returns `crc` unchanged.
uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  static uint32_t table[256];
  static bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Inverting the register on entry and exit is what lets a result be fed back in as `crc`.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Backslashes become slashes and only ASCII letters are lowered; then leading "./" and "/" are
// dropped. "./Materials\\Wall.VTF" gives "materials/wall.vtf".
std::string StoredPath(const std::string& archivePath) {
  std::string s = archivePath;
  for (char& c : s) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  while (s.compare(0, 2, "./") == 0) s.erase(0, 2);
  while (!s.empty() && s[0] == '/') s.erase(0, 1);
  return s;
}

// On Windows the UTF-8 path is converted to a wide string, and u8path throwing on invalid UTF-8
// yields null. Elsewhere the bytes go to fopen as they are.
FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode(mode, mode + strlen(mode));
  try {
    return _wfopen(std::filesystem::u8path(path).c_str(), wideMode.c_str());
  } catch (...) {  // not UTF-8
    return nullptr;
  }
#else
  return fopen(path.c_str(), mode);
#endif
}

// True only when a file was actually removed, so a missing file gives false; Finish stops its
// clean-up there.
bool RemoveFile(const std::string& path) {
  std::error_code ec;
  try {
    return std::filesystem::remove(std::filesystem::u8path(path), ec) && !ec;
  } catch (...) {
    return false;
  }
}

// Returns an empty string when the stored path can be kept, otherwise the reason it cannot.
std::string CheckArchivePath(const std::string& path) {
  if (path.empty()) return "empty path";
  if (path.find('\0') != std::string::npos) return "zero byte in the path";
  std::string dir, base, ext;
  SplitStored(path, &dir, &base, &ext);
  if (dir != " ") {
    size_t start = 0;
    for (;;) {
      size_t slash = dir.find('/', start);
      std::string part = dir.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      // For example, "a//b/c.txt" has the directory "a//b", whose empty component is rejected.
      if (part.empty() || part == "." || part == "..") return "empty, \".\" or \"..\" directory component";
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // A directory starting with a space could not be told apart from the " " that marks no
    // directory.
    if (dir[0] == ' ') return "directory begins with a space";
  }
  if (base.empty()) return "empty base name (the name begins with its only \".\")";
  size_t slash = path.rfind('/'), dot = path.rfind('.');
  // Separates a real extension from the " " that SplitStored gives when there is none.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (ext.empty()) return "the name ends in \".\"";
  if (hasExtension && ext[0] == ' ') return "extension begins with a space";
  if (path.size() > 259 || path.back() == '/') return "path too long or not a file name";
  return "";
}

// Checks the options, normalises and checks every path, rejects two sources with the same stored
// path, and writes the tree sorted by extension, directory and base name. A null `error` is
// allowed. `progress` is called before each file and once more at the end with an empty path.
bool WriteArchive(const std::string& base, const std::vector<Source>& sources, const Options& options,
                  std::string* error, ProgressFunc progress, void* context) {
  std::string ignored;
  if (!error) error = &ignored;
  // The comma expression stores the message and returns false in one statement.
  if (options.version != ZPK_VERSION_1 && options.version != ZPK_VERSION_2)
    return *error = "version must be 1 or 2", false;
  if (options.preloadBytes > 0xFFFF) return *error = "preload size must be at most 65535", false;
  if (options.maxChunkBytes == 0 || options.maxChunkBytes > MAX_INT32)
    return *error = "largest chunk size must be 1 byte to 2 GB - 1", false;

  // extension -> directory -> base name -> source
  std::map<std::string, std::map<std::string, std::map<std::string, const Source*>>> groups;
  std::map<std::string, const Source*> seen;
  for (const Source& src : sources) {
    std::string stored = StoredPath(src.archivePath);
    std::string why = CheckArchivePath(stored);
    if (!why.empty()) return *error = src.archivePath + ": cannot be stored: " + why, false;
    // Duplicates are detected after normalisation, so "A.txt" and "a.TXT" clash.
    auto clash = seen.emplace(stored, &src);
    if (!clash.second)
      return *error = src.archivePath + ": same stored name as " + clash.first->second->archivePath, false;
    std::string dir, name, ext;
    SplitStored(stored, &dir, &name, &ext);
    // std::map orders keys bytewise, which gives the tree its sorted order.
    groups[ext][dir][name] = &src;
  }

  CWriter writer(base, options, error);
  size_t done = 0;
  for (const auto& ext : groups) {
    writer.AddString(ext.first);
    for (const auto& dir : ext.second) {
      writer.AddString(dir.first);
      for (const auto& file : dir.second) {
        if (progress) progress(done, sources.size(), file.second->archivePath, context);
        if (!writer.AddFile(Item{file.second, file.first})) return false;
        ++done;
      }
      writer.EndLevel();
    }
    writer.EndLevel();
  }
  // Ends the list of extensions, so the tree closes with one terminator per level.
  writer.EndLevel();
  if (progress) progress(done, sources.size(), std::string(), context);
  // Reached only when every file was added. After an earlier failure, the chunk files written so
  // far remain and no directory file is written.
  return writer.Finish();
}

}  // namespace zpkwriter
