// Read-only pack archives: one directory file "<base>_dir.zpk" holding an
// index tree (and possibly file data of its own) plus numbered chunk files
// "<base>_NNN.zpk" holding the rest of the file data.
//
// CPackedStore is one opened archive; PackedFile_t is a cursor over one file
// in it. The tree and its hash tables are read-only after Open, so Find,
// FileSize and Enumerate need no lock; Read, IsDirectory and List are safe
// to call from several threads at once (one cursor per thread at a time).
//
// Damaged trees: the reader never reads outside the tree it loaded. The tree
// is checked once at open; everything before the first fault (a string
// without its terminating zero, an entry body or its preload bytes running
// past the tree, an entry without a fragment, a fragment offset or length
// that does not fit a signed 32-bit value) is served as usual and everything
// from the fault on is absent. IsDamaged() tells which archives were cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class CPackedStore;

// Chunk index that names the data section embedded in the directory file.
constexpr int ZPK_EMBEDDED_CHUNK = 0x7FFF;
// Chunk index that ends an entry's fragment list.
constexpr int ZPK_FRAGMENT_END = 0xFFFF;
// Number of chunk-file slots per store (chunk index k uses slot k & 511).
constexpr int ZPK_MAX_CHUNK_FILES = 512;
// Directory file signature and the header sizes of the two versions.
constexpr uint32_t ZPK_SIGNATURE = 0x55AA1234;
constexpr int ZPK_HEADER_SIZE_V1 = 12;
constexpr int ZPK_HEADER_SIZE_V2 = 28;

// A cursor over one packed file: a plain value that callers may copy. It
// points into its store's tree and is valid while the store lives.
struct PackedFile_t {
  int32_t chunkIndex = -1;              // first fragment's chunk index; -1: not found
  int32_t offset = 0;                   // first fragment's offset in its chunk
  int32_t fileSize = 0;                 // preload size + first fragment's length
  int32_t position = 0;                 // read position, 0 .. fileSize
  const uint8_t* preloadData = nullptr; // the inline first bytes; null when preloadSize is 0
  uint16_t preloadSize = 0;
  CPackedStore* owner = nullptr;
  const uint8_t* entry = nullptr;       // the entry body (CRC first) in the tree
  const char* baseName = nullptr;       // the file's base name in the tree

  bool IsValid() const { return chunkIndex != -1; }
};

// One file of an archive as Enumerate reports it.
struct PackedEntryInfo_t {
  std::string path;      // "dir/sub/name.ext" as the directory list spells it
  uint32_t crc = 0;      // CRC-32 stored in the entry (not checked by Read)
  PackedFile_t file;     // a cursor at position 0
  int32_t fragmentLength = 0;  // bytes in the chunk (fileSize - preloadSize)
};

class CPackedStore {
 public:
  CPackedStore();
  ~CPackedStore();  // closes every chunk stream; all cursors must be gone
  CPackedStore(const CPackedStore&) = delete;
  CPackedStore& operator=(const CPackedStore&) = delete;

  // Reads "<base>_dir.zpk" (lower-cased), else `basePath` itself, and builds
  // the tables. Never fails outright: an unreadable archive gives an empty
  // tree. A header with a version above 2 is a fatal error ("Unknown version
  // %d for zpk %s"). Call once per store.
  void Open(const char* basePath);

  // Builds the store from tree bytes already in memory (no file input; the
  // header size and embedded-data start are those of a headerless archive
  // unless given). Chunk files are still looked for under `basePath`.
  void OpenFromMemory(const void* tree, size_t treeSize, const char* basePath = "",
                      int headerSize = 0);

  // True when the tree holds fewer than 2 bytes: the mount table drops it.
  bool IsEmpty() const;
  // True when the tree had a fault and was served only up to it.
  bool IsDamaged() const { return m_damaged; }

  const char* BasePath() const { return m_basePath.c_str(); }
  // The base path made absolute against the working directory, lower-cased,
  // with "\" separators; the mount table compares it to refuse duplicates.
  const char* AbsoluteKey() const { return m_absoluteKey.c_str(); }
  // The header's version (1, 2, or what a header of the second form held);
  // 0 without a header.
  int Version() const { return m_version; }
  int HeaderSize() const { return m_headerSize; }
  size_t TreeSize() const { return m_tree.size(); }

  // Resolves a relative path (either separator, any case). The result has
  // chunkIndex -1 when the path is not in the archive.
  PackedFile_t Find(const char* relativePath);
  // Size of the file at `relativePath`, or -1 when the archive lacks it.
  int FileSize(const char* relativePath);

  // Copies up to `count` bytes from the cursor's position, advancing it:
  // the preload bytes first, then the chunk file. Returns the number copied
  // (0 at or past the end, or for an invalid cursor). A missing chunk file
  // yields only the preload bytes.
  int Read(PackedFile_t& file, void* destination, int count);

  // True when `path` names a directory of the archive ("a" or "a/" when a
  // file "a/..." exists); the empty path is the root, a directory when the
  // archive has files.
  bool IsDirectory(const char* path);

  // Appends the sub-directories and files matching `pattern` ("dir/na*.e*")
  // to the two lists, which the caller owns and may share between stores.
  // Sub-directories are "dir/name"; files are names, or "dir/name.ext" with
  // `fullPaths`. Returns the number of entries in `subDirs`.
  int List(const char* pattern, std::vector<std::string>& subDirs, std::vector<std::string>& files,
           bool sort, bool fullPaths);

  // Every file of the (undamaged part of the) tree, in tree order.
  void Enumerate(std::vector<PackedEntryInfo_t>& out) const;

  // The stored CRC-32 of a cursor's entry.
  static uint32_t EntryCrc(const PackedFile_t& file);

 private:
  struct ExtNode;
  struct DirNode;
  struct ChunkSlot;
  struct DirListEntry;
  struct NameIndexEntry {
    uint32_t hash;      // of the base name
    uint32_t entryPos;  // of the entry's base name in the tree
  };

  void LoadDirectoryFile();
  void BuildAbsoluteKey();
  void BuildTables();
  void IndexDirectory(DirNode& dir, size_t indexBegin);
  template <typename Visit>
  void WalkTree(Visit visit) const;
  void BuildDirectoryList();
  ChunkSlot* GetChunkSlot(int chunkIndex);
  // The chunk file's name in a Plat_TryAlloc buffer (the caller frees it), or
  // null when there is no memory for it. Reads never throw.
  char* ChunkFileName(int chunkIndex) const noexcept;

  std::string m_basePath;
  std::string m_absoluteKey;
  std::string m_dirFileName;  // the directory file that was read at open
  std::vector<uint8_t> m_tree;
  size_t m_validTreeEnd = 0;  // bytes [0, m_validTreeEnd) passed the check
  int m_headerSize = 0;
  uint64_t m_embeddedStart = 0;  // header size + the tree size the header gave
  int m_version = 0;
  bool m_damaged = false;

  std::vector<ExtNode> m_extNodes;
  std::vector<DirNode> m_dirNodes;
  std::vector<NameIndexEntry> m_nameIndex;  // slices for large directories
  int m_extBuckets[15];       // heads (indices into m_extNodes), -1: empty

  std::mutex m_storeLock;     // slot assignment and the directory list
  ChunkSlot* m_slots;         // ZPK_MAX_CHUNK_FILES slots, made on the first chunk read
  std::vector<DirListEntry>* m_dirList;
};
