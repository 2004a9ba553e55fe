// Read-only pack archives: one directory file "<base>_dir.zpk" holding an
// index tree (and possibly file data of its own) plus numbered chunk files
// "<base>_NNN.zpk" holding the rest of the file data.
//
// CPackedStore is one opened archive; PackedFile_t is a cursor over one file
// in it. Every operation after Open is safe to call from several threads at
// once (one cursor per thread at a time). The tree and its tables are
// read-only after Open; what is made on first use (the name table of a large
// directory, the directory index, a chunk file's slot) is made once under
// the store's lock and then read without it. No lock is held while a chunk
// file is read.
//
// Damaged trees: the reader never reads outside the tree it loaded. The tree
// is checked once at open; everything before the first fault (a string
// without its terminating zero, an entry body or its preload bytes running
// past the tree, an entry without a fragment) is served as usual and
// everything from the fault on is absent. IsDamaged() tells which archives
// were cut. Fragment offsets are unsigned 32-bit values (chunk files may pass
// 2 GiB); an entry whose size does not fit a signed 32-bit value is absent
// on its own, without damage.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platcore/threadtools.h"
#include "zpklib/packedquery.h"
#include "zpklib/zpkformat.h"

class CPackedStore;

// Requests below this size go through a cursor's read-ahead block, which
// holds at most ZPK_READ_AHEAD_BLOCK bytes.
constexpr int ZPK_READ_AHEAD_REQUEST = 4096;
constexpr uint32_t ZPK_READ_AHEAD_BLOCK = 64 * 1024;

// The read-ahead block of a cursor: small requests are served from one
// block of the file's chunk bytes read ahead of them (up to 64 KB, never more
// than the file's chunk bytes), so that they cost a copy instead of a system
// call. The block is only a copy of bytes of a read-only file: a cursor
// copied from another starts without one and reads the same bytes; the block
// is freed with its cursor. Its memory is taken without throwing: when none
// is to be had, reads go to the chunk file directly.
class CPackedReadAhead {
 public:
  CPackedReadAhead() = default;
  CPackedReadAhead(const CPackedReadAhead&) noexcept {}
  CPackedReadAhead& operator=(const CPackedReadAhead& other) noexcept {
    if (this != &other) Release();
    return *this;
  }
  ~CPackedReadAhead() { Release(); }
  // Frees the block (the next small read makes a new one). Inline: cursors
  // without a block are made and dropped on every open.
  void Release() noexcept {
    if (m_bytes) ReleaseBlock();
  }
  // Bytes held for the file, 0 when none (for tests).
  uint32_t HeldBytes() const { return m_count; }

 private:
  friend class CPackedStore;
  void ReleaseBlock() noexcept;
  uint8_t* m_bytes = nullptr;  // null: no block, and m_count is 0
  uint32_t m_capacity = 0;
  uint32_t m_begin = 0;  // file position of m_bytes[0]
  uint32_t m_count = 0;  // bytes held
  uint32_t m_fills = 0;  // the fill grows with each refill
};

// A cursor over one packed file: a plain value that callers may copy. It
// points into its store's tree and is valid while the store lives.
struct PackedFile_t {
  int32_t chunkIndex = -1;               // first fragment's chunk index; -1: not found
  uint32_t offset = 0;                   // first fragment's offset in its chunk (may pass 2 GiB)
  int32_t fileSize = 0;                  // preload size + first fragment's length
  int32_t position = 0;                  // read position, 0 .. fileSize
  const uint8_t* preloadData = nullptr;  // the inline first bytes; null when preloadSize is 0
  uint16_t preloadSize = 0;
  CPackedStore* owner = nullptr;
  const uint8_t* entry = nullptr;  // the entry body (CRC first) in the tree
  const char* baseName = nullptr;  // the file's base name in the tree
  CPackedReadAhead readAhead;      // small reads; not copied with the cursor

  bool IsValid() const { return chunkIndex != -1; }
};

// One file of an archive as Enumerate reports it.
struct PackedEntryInfo_t {
  std::string path;            // "dir/sub/name.ext" as the directory list spells it
  uint32_t crc = 0;            // CRC-32 stored in the entry (not checked by Read)
  PackedFile_t file;           // a cursor at position 0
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
  void OpenFromMemory(const void* tree, size_t treeSize, const char* basePath = "", int headerSize = 0);

  // True when the tree holds fewer than 2 bytes: the mount table drops it.
  bool IsEmpty() const;
  // True when the tree had a fault and was served only up to it.
  bool IsDamaged() const { return m_damaged; }

  const char* BasePath() const { return m_basePath.c_str(); }
  // The directory file that Open read; empty when none could be opened.
  const char* DirectoryFileName() const { return m_dirFileName.c_str(); }
  // The base path made absolute against the working directory, lower-cased,
  // with "\" separators; the mount table compares it to refuse duplicates.
  const char* AbsoluteKey() const { return m_absoluteKey.c_str(); }
  // The header's version (1, 2, or what a header of the second form held);
  // 0 without a header.
  int Version() const { return m_version; }
  int HeaderSize() const { return m_headerSize; }
  size_t TreeSize() const { return m_treeSize; }

  // Resolves a relative path (either separator, any case). The result has
  // chunkIndex -1 when the path is not in the archive.
  PackedFile_t Find(const char* relativePath);
  // The same for a path split beforehand (zpk::SplitQueryPath).
  PackedFile_t Find(const zpk::QueryPath& query);
  // Size of the file at `relativePath`, or -1 when the archive lacks it.
  int FileSize(const char* relativePath);

  // Copies up to `count` bytes from the cursor's position, advancing it:
  // the preload bytes first, then the chunk file. Returns the number copied
  // (0 at or past the end, or for an invalid cursor). A missing chunk file
  // yields only the preload bytes. Requests smaller than
  // ZPK_READ_AHEAD_REQUEST are served through the cursor's read-ahead block;
  // chunk files are read with positional reads, with no lock held across
  // them, so reads of one store on many threads run in parallel. Never
  // throws.
  int Read(PackedFile_t& file, void* destination, int count) noexcept;

  // True when `path` names a directory of the archive ("a" or "a/" when a
  // file "a/..." exists); the empty path is the root, a directory when the
  // archive has files.
  bool IsDirectory(const char* path);

  // Appends the sub-directories and files matching `pattern` ("dir/na*.e*")
  // to the two lists, which the caller owns and may share between stores.
  // Sub-directories are "dir/name"; files are names, or "dir/name.ext" with
  // `fullPaths`. Returns the number of entries in `subDirs`.
  int List(const char* pattern, std::vector<std::string>& subDirs, std::vector<std::string>& files, bool sort,
           bool fullPaths);

  // Every file of the (undamaged part of the) tree, in tree order.
  void Enumerate(std::vector<PackedEntryInfo_t>& out) const;

  // IsDirectory and List normally work from a small index of the archive's
  // directories, built on the first of them, and sort only the names of the
  // directory they list. This switches the store to one sorted list of every
  // path in the archive, built on first use (what archives with "/" inside a
  // name or extension always get): slower and larger, with the same answers.
  // For tests that compare the two. Call before any directory query.
  void UseSortedPathList() { m_sortedPathList = true; }

  // The stored CRC-32 of a cursor's entry.
  static uint32_t EntryCrc(const PackedFile_t& file);

 private:
  struct ExtNode;
  struct DirNode;
  struct ChunkSlot;
  struct DirListEntry;
  struct DirPart;
  struct DirIndex;

  void LoadDirectoryFile();
  void BuildAbsoluteKey();
  void BuildTables();
  const uint32_t* NameTable(size_t dir) noexcept;
  void BuildDirectoryTable();
  int FindDirNode(int ext, const char* dir, size_t length, uint32_t hash) const;
  template <typename Visit>
  void WalkTree(Visit visit) const;
  template <typename Visit>
  void WalkDirectory(const DirNode& dir, Visit visit) const;
  const DirIndex& GetDirIndex();
  void SortedNames(const DirPart& part, std::vector<std::string>& names) const;
  void BuildDirectoryList();
  ChunkSlot* GetChunkSlot(int chunkIndex) noexcept;
  uint32_t ReadChunk(const ChunkSlot& slot, const PackedFile_t& file, uint32_t position, void* dest,
                     uint32_t count) noexcept;
  bool FillReadAhead(const ChunkSlot& slot, PackedFile_t& file, uint32_t position) noexcept;
  // The chunk file's name in a Plat_TryAlloc buffer (the caller frees it), or
  // null when there is no memory for it. Reads never throw.
  char* ChunkFileName(int chunkIndex) const noexcept;

  std::string m_basePath;
  std::string m_absoluteKey;
  std::string m_dirFileName;  // the directory file that was read at open
  // The tree bytes, read straight into memory that is not cleared first.
  std::unique_ptr<uint8_t[]> m_tree;
  size_t m_treeSize = 0;
  size_t m_validTreeEnd = 0;  // bytes [0, m_validTreeEnd) passed the check
  int m_headerSize = 0;
  uint64_t m_embeddedStart = 0;  // header size + the tree size the header gave
  int m_version = 0;
  bool m_damaged = false;
  // A name or extension holds a "/": directory queries need the full list.
  bool m_sortedPathList = false;

  // Lookup tables: extension nodes in 15 chains, directory nodes in one
  // open-addressed table keyed by extension node and directory string, and
  // for each directory node of many files an open-addressed table of entry
  // positions by name (0: free), made on its first lookup.
  std::vector<ExtNode> m_extNodes;
  std::vector<DirNode> m_dirNodes;
  std::vector<int32_t> m_dirTable;                         // node indices, -1: free; size a power of 2
  std::unique_ptr<std::atomic<uint32_t*>[]> m_nameTables;  // one per directory node
  int m_extBuckets[15];                                    // heads (indices into m_extNodes), -1: empty

  CThreadMutex m_storeLock;              // slot assignment, name tables, the directory index and list
  std::atomic<ChunkSlot*> m_slots;       // ZPK_MAX_CHUNK_FILES slots, made on the first chunk read
  std::atomic<DirIndex*> m_dirIndex;     // built on the first directory query
  std::vector<DirListEntry>* m_dirList;  // only with m_sortedPathList
};
