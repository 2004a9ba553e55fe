// CPackedStore: opening an archive, its lookup tables, reads through cursors,
// the directory index, the directory test and listings.
#include "zpklib/packedstore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platcore/platform.h"
#include "platcore/tryalloc.h"
#include "utilcore/strtools.h"
#include "zpklib/archivefile.h"
#include "zpklib/packedtree.h"

using zpk::LoadU32;
using zpk::TreeEntry;

struct CPackedStore::ExtNode {
  const char* ext;
  size_t length;
  int next;
};

struct CPackedStore::DirNode {
  const char* dir;
  uint32_t length;
  uint32_t hash;       // of the directory string
  uint32_t filesPos;   // the directory's first file entry
  int32_t ext;         // its extension node
  uint32_t fileCount;  // entries served (all but oversized ones)
  uint32_t entryCount;
  // Large directories get a name table (in m_nameTables) on their first
  // lookup; mask 0: the entries are walked.
  uint32_t slotMask;
};

// A slot is assigned once, under the store lock, and then only read: its
// file is read with positional reads by any number of threads at once.
struct CPackedStore::ChunkSlot {
  std::atomic<int> chunkIndex{-1};  // -1: empty; set after the file opened
  zpk::CArchiveFile file;
};

struct CPackedStore::DirListEntry {
  std::string directory;           // with a trailing "/"; "" for the root
  std::vector<std::string> names;  // "base.ext" or "base"
};

// One directory as searches see it: "dir/" spelled as in the tree ("" for
// the root, which also takes directory strings beginning with a space), and
// the directory nodes (one per extension, more when a string repeats) whose
// files it lists.
struct CPackedStore::DirPart {
  std::string text;
  std::string lower;
  std::vector<int> nodes;
};

// Every directory that holds a file, sorted by the lower-cased text, then
// by the text: a prefix of a path selects one run of it.
struct CPackedStore::DirIndex {
  std::vector<DirPart> parts;
};

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = V_LowerAsciiChar(c);
  return s;
}

bool StartsWithCaseless(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && V_CompareBoundedCaseless(s.c_str(), prefix.c_str(), int(prefix.size())) == 0;
}

bool EqualCaseless(const std::string& a, const std::string& b) {
  return a.size() == b.size() && V_CompareBoundedCaseless(a.c_str(), b.c_str(), int(a.size())) == 0;
}

bool ContainsCaseless(const std::string& s, const std::string& part) {
  // Every text contains the empty text ("*.*" lists every file).
  return part.empty() || V_FindCaseless(s.c_str(), part.c_str()) != nullptr;
}

PackedFile_t MakeCursor(CPackedStore* owner, const TreeEntry& entry) {
  PackedFile_t file;
  file.chunkIndex = entry.chunkIndex;
  file.offset = entry.offset;
  file.fileSize = int32_t(entry.preloadSize + entry.length);  // never oversized here
  file.position = 0;
  file.preloadData = entry.preload;
  file.preloadSize = entry.preloadSize;
  file.owner = owner;
  file.entry = entry.body;
  file.baseName = entry.name;
  return file;
}

void CutAtStar(std::string& s, bool* hadStar) {
  size_t star = s.find('*');
  if (hadStar) *hadStar = star != std::string::npos;
  if (star != std::string::npos) s.resize(star);
}

// The hash of the name tables (the bucket hash of the tree's strings, which
// spreads names that differ in a digit or two well).
uint32_t NameHash(const char* s, size_t n) { return zpk::HashTreeString(s, n); }

// The directory table's slot for a directory string under an extension node.
uint32_t DirSlot(uint32_t hash, int ext) { return hash ^ (uint32_t(ext) * 0x9E3779B1u); }

// Byte comparisons of short strings, inline: the C runtime's memcmp and
// strcmp are calls into another module (byte loops under Wine).
bool SameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool HasSlash(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '/') return true;
  return false;
}

uint32_t TableSize(size_t count) {
  uint32_t size = 8;
  while (size < count * 2) size <<= 1;
  return size;
}

}  // namespace

CPackedStore::CPackedStore() : m_slots(nullptr), m_dirIndex(nullptr), m_dirList(new std::vector<DirListEntry>) {
  std::fill(std::begin(m_extBuckets), std::end(m_extBuckets), -1);
}

CPackedStore::~CPackedStore() {
  if (ChunkSlot* slots = m_slots.load()) {  // closes the chunk files
    for (int i = 0; i < ZPK_MAX_CHUNK_FILES; ++i) slots[i].~ChunkSlot();
    Plat_Free(slots);
  }
  for (size_t n = 0; m_nameTables && n < m_dirNodes.size(); ++n) Plat_Free(m_nameTables[n].load());
  delete m_dirIndex.load();
  delete m_dirList;
}

// ---------------------------------------------------------------------------
// Opening

void CPackedStore::Open(const char* basePath) {
  m_basePath = basePath ? basePath : "";
  LoadDirectoryFile();
  BuildAbsoluteKey();
  BuildTables();
}

void CPackedStore::OpenFromMemory(const void* tree, size_t treeSize, const char* basePath, int headerSize) {
  m_basePath = basePath ? basePath : "";
  m_treeSize = tree ? treeSize : 0;
  m_tree.reset(new uint8_t[m_treeSize ? m_treeSize : 1]);
  if (m_treeSize) memcpy(m_tree.get(), tree, m_treeSize);
  m_headerSize = headerSize;
  m_embeddedStart = uint64_t(headerSize) + m_treeSize;
  BuildAbsoluteKey();
  BuildTables();
}

void CPackedStore::LoadDirectoryFile() {
  std::string named = m_basePath + "_dir.zpk";
  std::string lowered = LowerAscii(named);
  zpk::CArchiveFile input;
  // The lower-cased name first; the name as given matters only where file
  // names are case-sensitive; then the base path itself.
  const std::string* candidates[] = {&lowered, &named, &m_basePath};
  for (const std::string* name : candidates) {
    if (name->empty() || !input.Open(name->c_str())) continue;
    m_dirFileName = *name;
    break;
  }
  if (m_dirFileName.empty()) return;

  uint64_t fileSize = 0;
  if (!input.Size(&fileSize)) return;
  uint8_t header[ZPK_HEADER_SIZE_V2];
  uint64_t treeSize;
  if (input.ReadAt(0, header, sizeof(header)) == sizeof(header) && LoadU32(header) == ZPK_SIGNATURE) {
    int32_t version = int32_t(LoadU32(header + 4));
    treeSize = LoadU32(header + 8);
    if (version == 1) {
      m_headerSize = ZPK_HEADER_SIZE_V1;
    } else if (version > 2) {
      ReportError("Unknown version %d for zpk %s", int(version), m_basePath.c_str());
      return;  // only reached with a diagnostics output that returns: no tree
    } else {
      m_headerSize = ZPK_HEADER_SIZE_V2;
    }
    m_version = version;
  } else {
    m_headerSize = 0;
    treeSize = fileSize;
  }
  m_embeddedStart = uint64_t(m_headerSize) + treeSize;
  // A tree size beyond the end of the file: take what is there and let the
  // tree check cut it where it breaks off.
  uint64_t available = fileSize > uint64_t(m_headerSize) ? fileSize - m_headerSize : 0;
  if (treeSize > available) {
    treeSize = available;
    m_damaged = true;
  }
  if (treeSize > 0x7FFFFFFF) {
    m_damaged = true;
    return;
  }
  if (treeSize == 0) return;
  // The whole tree in one request, into memory that nothing clears first.
  m_tree.reset(new (std::nothrow) uint8_t[size_t(treeSize)]);
  if (!m_tree) return;
  m_treeSize = size_t(treeSize);
  if (input.ReadAt(uint64_t(m_headerSize), m_tree.get(), uint32_t(m_treeSize)) != m_treeSize) {
    m_tree.reset();
    m_treeSize = 0;
  }
}

void CPackedStore::BuildAbsoluteKey() {
  // One full-path buffer for all stores: mounting is rare, the buffer large.
  static std::mutex bufferLock;
  static char* const buffer = new char[MAX_UNICODE_PATH_IN_UTF8];
  std::lock_guard<std::mutex> guard(bufferLock);
  V_MakeAbsolutePath(buffer, MAX_UNICODE_PATH_IN_UTF8, m_basePath.c_str(), nullptr);
  V_LowerAscii(buffer);
  V_SetSlashes(buffer, '\\');
  m_absoluteKey = buffer;
}

// Walks the tree once, checking every string and entry against the end of
// the tree: extension nodes go at the heads of their chains, directory nodes
// into one table, and a directory of many files gets a name table. Stops at
// the first fault: the tree counts up to there. Nothing is allocated per
// entry.
void CPackedStore::BuildTables() {
  const uint8_t* tree = m_tree.get();
  const size_t end = m_treeSize;
  size_t pos = 0, length = 0;
  m_validTreeEnd = 0;
  if (end < 2) {
    m_validTreeEnd = end;
    return;
  }
  TreeEntry entry;  // reused for every entry
  auto fault = [&](size_t at) {
    m_damaged = true;
    m_validTreeEnd = at;
    BuildDirectoryTable();
  };
  for (;;) {
    if (!zpk::ReadTreeString(tree, end, pos, &length)) return fault(std::min(pos, end));
    if (length == 0) break;
    const char* extText = reinterpret_cast<const char*>(tree + pos);
    if (HasSlash(extText, length)) m_sortedPathList = true;
    int extBucket = int(zpk::HashTreeString(extText, length) % zpk::EXT_BUCKETS);
    m_extNodes.push_back(ExtNode{extText, length, m_extBuckets[extBucket]});
    m_extBuckets[extBucket] = int(m_extNodes.size() - 1);
    pos += length + 1;
    for (;;) {
      if (!zpk::ReadTreeString(tree, end, pos, &length)) return fault(std::min(pos, end));
      if (length == 0) {
        ++pos;
        break;
      }
      const char* dirText = reinterpret_cast<const char*>(tree + pos);
      pos += length + 1;
      m_dirNodes.push_back(DirNode{dirText, uint32_t(length), zpk::HashTreeString(dirText, length), uint32_t(pos),
                                   int32_t(m_extNodes.size() - 1), 0, 0, 0});
      DirNode& node = m_dirNodes.back();
      for (;;) {
        if (pos >= end) return fault(end);
        if (tree[pos] == 0) {
          ++pos;
          break;
        }
        if (!zpk::ParseTreeEntry(tree, end, pos, &entry)) return fault(pos);
        ++node.entryCount;  // counted before any fault
        node.fileCount += !entry.oversized;
        if (entry.nameHasSlash) m_sortedPathList = true;
        pos = entry.next;
      }
    }
  }
  m_validTreeEnd = pos + 1;
  BuildDirectoryTable();
}

// A directory of many files gets an open-addressed table of its entries by
// name on its first lookup (a mount reads names only once), filled in tree
// order, so that the first entry of a name is the one a lookup meets first.
// Null when there is no memory for it: the directory is walked.
const uint32_t* CPackedStore::NameTable(size_t dir) noexcept {
  const DirNode& node = m_dirNodes[dir];
  if (const uint32_t* table = m_nameTables[dir].load(std::memory_order_acquire)) return table;
  std::lock_guard<CThreadMutex> guard(m_storeLock);
  if (const uint32_t* table = m_nameTables[dir].load(std::memory_order_relaxed)) return table;
  size_t tableBytes = (size_t(node.slotMask) + 1) * sizeof(uint32_t);
  uint32_t* table = static_cast<uint32_t*>(Plat_TryAlloc(tableBytes));
  if (!table) return nullptr;
  memset(table, 0, tableBytes);
  const uint8_t* tree = m_tree.get();
  size_t pos = node.filesPos, length;
  TreeEntry entry;
  while (zpk::ReadTreeString(tree, m_validTreeEnd, pos, &length) && length != 0 &&
         zpk::ParseTreeEntry(tree, m_validTreeEnd, pos, &entry)) {
    uint32_t i = NameHash(entry.name, length) & node.slotMask;
    while (table[i]) i = (i + 1) & node.slotMask;
    table[i] = uint32_t(pos);
    pos = entry.next;
  }
  m_nameTables[dir].store(table, std::memory_order_release);
  return table;
}

// One table for the directory nodes of all extensions. A directory string
// that repeats under one extension node leaves only its later node
// reachable, as a later group is found first.
void CPackedStore::BuildDirectoryTable() {
  constexpr uint32_t MIN_INDEXED_FILES = 32;
  m_nameTables.reset(new std::atomic<uint32_t*>[m_dirNodes.size()]);
  for (size_t n = 0; n < m_dirNodes.size(); ++n) {
    m_nameTables[n].store(nullptr, std::memory_order_relaxed);
    DirNode& node = m_dirNodes[n];
    if (node.entryCount >= MIN_INDEXED_FILES) node.slotMask = TableSize(node.entryCount) - 1;
  }
  uint32_t size = TableSize(m_dirNodes.size());
  m_dirTable.assign(size, -1);
  const uint32_t mask = size - 1;
  for (size_t n = 0; n < m_dirNodes.size(); ++n) {
    const DirNode& node = m_dirNodes[n];
    uint32_t i = DirSlot(node.hash, node.ext) & mask;
    for (;; i = (i + 1) & mask) {
      int32_t other = m_dirTable[i];
      if (other == -1) break;
      const DirNode& o = m_dirNodes[size_t(other)];
      if (o.ext == node.ext && o.hash == node.hash && o.length == node.length &&
          SameBytes(o.dir, node.dir, node.length))
        break;
    }
    m_dirTable[i] = int32_t(n);
  }
}

int CPackedStore::FindDirNode(int ext, const char* dir, size_t length, uint32_t hash) const {
  if (m_dirTable.empty()) return -1;
  const uint32_t mask = uint32_t(m_dirTable.size() - 1);
  for (uint32_t i = DirSlot(hash, ext) & mask;; i = (i + 1) & mask) {
    int32_t n = m_dirTable[i];
    if (n == -1) return -1;
    const DirNode& node = m_dirNodes[size_t(n)];
    if (node.ext == ext && node.hash == hash && node.length == length && SameBytes(node.dir, dir, length)) return n;
  }
}

bool CPackedStore::IsEmpty() const { return m_treeSize < 2; }

// ---------------------------------------------------------------------------
// Lookup

PackedFile_t CPackedStore::Find(const char* relativePath) {
  zpk::QueryPath query;
  if (IsEmpty() || !zpk::SplitQueryPath(relativePath, &query)) return PackedFile_t();
  return Find(query);
}

PackedFile_t CPackedStore::Find(const zpk::QueryPath& query) {
  PackedFile_t result;
  if (IsEmpty()) return result;
  const zpk::QueryPart& e = query.extension;
  int node = m_extBuckets[e.hash % zpk::EXT_BUCKETS];
  while (node != -1 && !(m_extNodes[node].length == e.size() && SameBytes(m_extNodes[node].ext, e.data(), e.size())))
    node = m_extNodes[node].next;
  if (node == -1) return result;
  const zpk::QueryPart& d = query.directory;
  int dir = FindDirNode(node, d.data(), d.size(), d.hash);
  if (dir == -1) return result;

  const uint8_t* tree = m_tree.get();
  const DirNode& dirNode = m_dirNodes[dir];
  const zpk::QueryPart& name = query.baseName;
  TreeEntry entry;
  const uint32_t* slots = dirNode.slotMask ? NameTable(size_t(dir)) : nullptr;
  if (slots) {
    for (uint32_t i = name.hash & dirNode.slotMask; slots[i]; i = (i + 1) & dirNode.slotMask) {
      // Both names end in a zero byte: equal through it means equal.
      if (!SameBytes(reinterpret_cast<const char*>(tree + slots[i]), name.data(), name.size() + 1)) continue;
      if (!zpk::ParseTreeEntry(tree, m_validTreeEnd, slots[i], &entry)) return result;
      return entry.oversized ? result : MakeCursor(this, entry);
    }
    return result;
  }
  size_t pos = dirNode.filesPos, length;
  while (zpk::ReadTreeString(tree, m_validTreeEnd, pos, &length) && length != 0 &&
         zpk::ParseTreeEntry(tree, m_validTreeEnd, pos, &entry)) {
    if (length == name.size() && SameBytes(entry.name, name.data(), length))
      return entry.oversized ? result : MakeCursor(this, entry);
    pos = entry.next;
  }
  return result;
}

int CPackedStore::FileSize(const char* relativePath) {
  PackedFile_t file = Find(relativePath);
  return file.IsValid() ? file.fileSize : -1;
}

uint32_t CPackedStore::EntryCrc(const PackedFile_t& file) { return file.entry ? LoadU32(file.entry) : 0; }

// ---------------------------------------------------------------------------
// Reading

char* CPackedStore::ChunkFileName(int chunkIndex) const noexcept {
  const char* base = m_basePath.c_str();
  char suffix[24];
  if (chunkIndex == ZPK_EMBEDDED_CHUNK) {
    // The directory file that Open read (a store built in memory names it
    // after its base path).
    if (!m_dirFileName.empty()) base = m_dirFileName.c_str();
    bool named = !m_dirFileName.empty() || V_FindCaseless(base, ".zpk");
    snprintf(suffix, sizeof(suffix), "%s", named ? "" : "_dir.zpk");
  } else {
    snprintf(suffix, sizeof(suffix), "_%03d.zpk", chunkIndex);
  }
  size_t length = strlen(base) + strlen(suffix) + 1;
  char* name = static_cast<char*>(Plat_TryAlloc(length));
  if (name) snprintf(name, length, "%s%s", base, suffix);
  return name;
}

CPackedStore::ChunkSlot* CPackedStore::GetChunkSlot(int chunkIndex) noexcept {
  // The slot a read gets when its chunk file cannot be used: it never has a
  // file open, so the read yields no chunk bytes.
  static ChunkSlot sharedEmptySlot;
  // An assigned slot never changes again: readers find it without a lock.
  ChunkSlot* slots = m_slots.load(std::memory_order_acquire);
  if (slots) {
    ChunkSlot* slot = &slots[chunkIndex & (ZPK_MAX_CHUNK_FILES - 1)];
    if (slot->chunkIndex.load(std::memory_order_acquire) == chunkIndex) return slot;
  }
  {
    std::lock_guard<CThreadMutex> guard(m_storeLock);
    // The slot table comes with the first chunk read: most stores of a
    // game are only looked into.
    // Nothing on the read path throws: without memory for the slots or the
    // name the read delivers the preload bytes only, and a later read tries
    // again.
    slots = m_slots.load(std::memory_order_relaxed);
    if (!slots) {
      void* storage = Plat_TryAlloc(sizeof(ChunkSlot) * ZPK_MAX_CHUNK_FILES);
      if (!storage) return &sharedEmptySlot;
      slots = static_cast<ChunkSlot*>(storage);
      for (int i = 0; i < ZPK_MAX_CHUNK_FILES; ++i) new (&slots[i]) ChunkSlot();
      m_slots.store(slots, std::memory_order_release);
    }
    ChunkSlot* slot = &slots[chunkIndex & (ZPK_MAX_CHUNK_FILES - 1)];
    int serves = slot->chunkIndex.load(std::memory_order_relaxed);
    if (serves == chunkIndex) return slot;
    if (serves == -1) {
      char* name = ChunkFileName(chunkIndex);
      bool opened = name && slot->file.Open(name);
      Plat_Free(name);
      if (!opened) return &sharedEmptySlot;
      slot->chunkIndex.store(chunkIndex, std::memory_order_release);
      return slot;
    }
  }
  ReportError("Exceeded limit of number of zpk files supported (%d)!\n", ZPK_MAX_CHUNK_FILES);
  return &sharedEmptySlot;
}

void CPackedReadAhead::ReleaseBlock() noexcept {
  Plat_Free(m_bytes);
  m_bytes = nullptr;
  m_capacity = m_begin = m_count = m_fills = 0;
}

// Reads chunk bytes of the file from file position `position` (at or past
// the preload bytes). Returns the count read: fewer only at the end of the
// chunk file.
uint32_t CPackedStore::ReadChunk(const ChunkSlot& slot, const PackedFile_t& file, uint32_t position, void* dest,
                                 uint32_t count) noexcept {
  // Offsets are unsigned 32-bit values: chunk positions are 64-bit.
  uint64_t chunkOffset = uint64_t(file.offset) + (position - file.preloadSize);
  if (file.chunkIndex == ZPK_EMBEDDED_CHUNK) chunkOffset += m_embeddedStart;
  return slot.file.ReadAt(chunkOffset, dest, count);
}

// Refills the cursor's block at `position` with the bytes that follow it, up
// to the block's size. False when no block or no bytes could be had.
bool CPackedStore::FillReadAhead(const ChunkSlot& slot, PackedFile_t& file, uint32_t position) noexcept {
  CPackedReadAhead& block = file.readAhead;
  if (!block.m_bytes) {
    uint32_t chunkBytes = uint32_t(file.fileSize) - file.preloadSize;
    block.m_capacity = std::min(ZPK_READ_AHEAD_BLOCK, chunkBytes);
    block.m_bytes = static_cast<uint8_t*>(Plat_TryAlloc(block.m_capacity));
    if (!block.m_bytes) {
      block.m_capacity = 0;
      return false;
    }
  }
  // The first fills are small (a file read once in small pieces at its start
  // reads little more than asked for); a file read on and on gets the whole
  // block.
  uint32_t fill = std::min<uint32_t>(block.m_capacity, uint32_t(ZPK_READ_AHEAD_REQUEST) << std::min(block.m_fills, 4u));
  fill = std::min(fill, uint32_t(file.fileSize) - position);
  ++block.m_fills;
  block.m_begin = position;
  block.m_count = ReadChunk(slot, file, position, block.m_bytes, fill);
  if (block.m_count != 0) return true;
  block.Release();  // a missing or cut chunk file: nothing to keep
  return false;
}

int CPackedStore::Read(PackedFile_t& file, void* destination, int count) noexcept {
  if (!file.IsValid() || file.owner != this || !destination || count <= 0) return 0;
  int64_t remaining = int64_t(file.fileSize) - file.position;
  if (remaining <= 0 || file.position < 0) return 0;
  int n = int(std::min<int64_t>(count, remaining));
  uint8_t* out = static_cast<uint8_t*>(destination);
  int result = 0;
  if (file.position < file.preloadSize && file.preloadData) {
    int k = std::min(n, file.preloadSize - file.position);
    memcpy(out, file.preloadData + file.position, size_t(k));
    file.position += k;
    result += k;
    n -= k;
    if (n == 0) return result;
  }
  const int nNumBytes = n;
  int nRead = 0;
  CPackedReadAhead& block = file.readAhead;
  const ChunkSlot* slot = nullptr;  // looked up once, when bytes must come from the file
  while (nRead < nNumBytes) {
    uint32_t position = uint32_t(file.position);
    uint32_t wanted = uint32_t(nNumBytes - nRead);
    if (position >= block.m_begin && position - block.m_begin < block.m_count) {
      uint32_t k = std::min(wanted, block.m_count - (position - block.m_begin));
      memcpy(out + result + nRead, block.m_bytes + (position - block.m_begin), k);
      nRead += int(k);
      file.position += int(k);
      continue;
    }
    if (!slot) slot = GetChunkSlot(file.chunkIndex);
    if (!slot->file.IsOpen()) break;  // chunk file missing: preload bytes only
    if (wanted < uint32_t(ZPK_READ_AHEAD_REQUEST) && FillReadAhead(*slot, file, position)) continue;
    // A large request (or one without a block) reads straight into the
    // caller's buffer.
    uint32_t got = ReadChunk(*slot, file, position, out + result + nRead, wanted);
    nRead += int(got);
    file.position += int(got);
    QASSERT(nRead == nNumBytes);
    return result + nRead;
  }
  return result + nRead;
}

// ---------------------------------------------------------------------------
// Directory index, directory test and listings

template <typename Visit>
void CPackedStore::WalkTree(Visit visit) const {
  const uint8_t* tree = m_tree.get();
  const size_t end = m_validTreeEnd;
  size_t pos = 0, length;
  auto text = [&](size_t at, size_t* len) { return zpk::ReadTreeString(tree, end, at, len); };
  // Steps over the zero byte that closes a level; false when it is missing.
  auto closeLevel = [&]() { return pos < end && tree[pos] == 0 && ++pos; };
  while (text(pos, &length) && length != 0) {
    const char* ext = reinterpret_cast<const char*>(tree + pos);
    pos += length + 1;
    while (text(pos, &length) && length != 0) {
      const char* dir = reinterpret_cast<const char*>(tree + pos);
      pos += length + 1;
      TreeEntry entry;
      while (text(pos, &length) && length != 0) {
        if (!zpk::ParseTreeEntry(tree, end, pos, &entry)) return;
        if (!entry.oversized) visit(ext, dir, entry);
        pos = entry.next;
      }
      if (!closeLevel()) return;
    }
    if (!closeLevel()) return;
  }
}

// The served entries of one directory node, in tree order.
template <typename Visit>
void CPackedStore::WalkDirectory(const DirNode& dir, Visit visit) const {
  const uint8_t* tree = m_tree.get();
  size_t pos = dir.filesPos, length;
  TreeEntry entry;
  while (zpk::ReadTreeString(tree, m_validTreeEnd, pos, &length) && length != 0 &&
         zpk::ParseTreeEntry(tree, m_validTreeEnd, pos, &entry)) {
    if (!entry.oversized) visit(entry);
    pos = entry.next;
  }
}

namespace {
std::string TreePath(const char* ext, const char* dir, const char* name) {
  std::string path;
  if (dir[0] != ' ') (path = dir) += '/';
  path += name;
  if (ext[0] != ' ') (path += '.') += ext;
  return path;
}

// A file's name as listings give it: "base.ext", or "base" without an
// extension.
void ComposeName(std::string& out, const char* ext, const char* name) {
  out.assign(name);
  if (ext[0] != ' ') (out += '.') += ext;
}

}  // namespace

// Built once, from the directory nodes alone (a few per directory, not one
// per file), under the store lock; read without a lock afterwards.
const CPackedStore::DirIndex& CPackedStore::GetDirIndex() {
  if (const DirIndex* index = m_dirIndex.load(std::memory_order_acquire)) return *index;
  std::lock_guard<CThreadMutex> guard(m_storeLock);
  if (const DirIndex* index = m_dirIndex.load(std::memory_order_relaxed)) return *index;
  std::unique_ptr<DirIndex> index(new DirIndex);
  std::unordered_map<std::string, size_t> byText;
  for (size_t n = 0; n < m_dirNodes.size(); ++n) {
    const DirNode& node = m_dirNodes[n];
    if (node.fileCount == 0) continue;
    std::string text;
    if (node.dir[0] != ' ') (text.assign(node.dir, node.length)) += '/';
    auto found = byText.emplace(text, index->parts.size());
    if (found.second) index->parts.push_back(DirPart{text, LowerAscii(text), {}});
    index->parts[found.first->second].nodes.push_back(int(n));
  }
  std::sort(index->parts.begin(), index->parts.end(), [](const DirPart& a, const DirPart& b) {
    return a.lower != b.lower ? a.lower < b.lower : a.text < b.text;
  });
  m_dirIndex.store(index.get(), std::memory_order_release);
  return *index.release();
}

void CPackedStore::SortedNames(const DirPart& part, std::vector<std::string>& names) const {
  names.clear();
  for (int n : part.nodes) {
    const char* ext = m_extNodes[size_t(m_dirNodes[size_t(n)].ext)].ext;
    WalkDirectory(m_dirNodes[size_t(n)], [&](const TreeEntry& e) {
      names.emplace_back();
      ComposeName(names.back(), ext, e.name);
    });
  }
  std::sort(names.begin(), names.end());
}

void CPackedStore::BuildDirectoryList() {
  std::vector<std::string> paths;
  WalkTree([&](const char* ext, const char* dir, const TreeEntry& e) { paths.push_back(TreePath(ext, dir, e.name)); });
  std::sort(paths.begin(), paths.end());
  std::string previous = "$$$$$$$HighlyUnlikelyPathForInitializationPurposes#######";
  for (const std::string& path : paths) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (m_dirList->empty() || !EqualCaseless(dir, previous)) {
      m_dirList->push_back(DirListEntry{dir, {}});
      previous = dir;
    }
    m_dirList->back().names.push_back(path.substr(dir.size()));
  }
}

bool CPackedStore::IsDirectory(const char* path) {
  if (!path) return false;
  std::string query(path);
  for (char& c : query)
    if (c == '\\') c = '/';
  // No directory of the archive begins with a separator: "/" is not the
  // root (it names the disk's), nor is "/sound" "sound".
  if (!query.empty() && query[0] == '/') return false;
  while (!query.empty() && query.back() == '/') query.pop_back();
  if (query.size() > zpk::MAX_QUERY_PART) return false;
  if (m_sortedPathList) {
    std::lock_guard<CThreadMutex> guard(m_storeLock);
    if (m_dirList->empty()) BuildDirectoryList();
    if (query.empty()) return !m_dirList->empty();
    query += '/';
    for (const DirListEntry& entry : *m_dirList)
      if (StartsWithCaseless(entry.directory, query)) return true;
    return false;
  }
  const std::vector<DirPart>& parts = GetDirIndex().parts;
  if (query.empty()) return !parts.empty();
  // A directory when some directory's text begins with "query/".
  std::string lower = LowerAscii(query) + '/';
  auto at = std::lower_bound(parts.begin(), parts.end(), lower,
                             [](const DirPart& p, const std::string& key) { return p.lower < key; });
  return at != parts.end() && at->lower.compare(0, lower.size(), lower) == 0;
}

int CPackedStore::List(const char* pattern, std::vector<std::string>& subDirs, std::vector<std::string>& files,
                       bool sort, bool fullPaths) {
  if (!pattern) pattern = "";
  std::vector<char> buffer(strlen(pattern) + 1);
  V_CopyDirectory(pattern, buffer.data(), int(buffer.size()));
  V_SetSlashes(buffer.data(), '/');
  std::string dirPart = buffer.data();
  V_CopyBaseName(pattern, buffer.data(), int(buffer.size()));
  std::string namePart = buffer.data();
  V_CopyExtension(pattern, buffer.data(), int(buffer.size()));
  std::string extPart = buffer.data();
  bool extByContainment = false;
  CutAtStar(namePart, nullptr);
  CutAtStar(extPart, &extByContainment);
  if (dirPart.size() > zpk::MAX_QUERY_PART) return int(subDirs.size());

  auto matches = [&](const std::string& name) {
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (!StartsWithCaseless(base, namePart)) return false;
    return extByContainment ? ContainsCaseless(ext, extPart) : StartsWithCaseless(ext, extPart);
  };
  std::set<std::string> seen;  // this call's sub-directories, lower-cased
  std::unordered_set<std::string> listed(files.begin(), files.end());

  if (m_sortedPathList) {
    std::lock_guard<CThreadMutex> guard(m_storeLock);
    if (m_dirList->empty()) BuildDirectoryList();
    for (const DirListEntry& entry : *m_dirList) {
      if (dirPart.empty() ? !entry.directory.empty() : !StartsWithCaseless(entry.directory, dirPart)) continue;
      std::string rest = entry.directory.substr(dirPart.size());
      rest = rest.substr(0, rest.find('/'));
      if (rest.empty() || !StartsWithCaseless(rest, namePart)) continue;
      std::string sub = dirPart + rest;
      if (seen.insert(LowerAscii(sub)).second) subDirs.push_back(sub);
    }
    for (const DirListEntry& entry : *m_dirList) {
      if (!EqualCaseless(entry.directory, dirPart)) continue;
      for (const std::string& name : entry.names) {
        if (!matches(name)) continue;
        std::string item = fullPaths ? entry.directory + name : name;
        if (listed.insert(item).second) files.push_back(item);
      }
    }
  } else {
    const std::vector<DirPart>& parts = GetDirIndex().parts;
    const std::string lower = LowerAscii(dirPart);
    auto first = std::lower_bound(parts.begin(), parts.end(), lower,
                                  [](const DirPart& p, const std::string& key) { return p.lower < key; });
    // Sub-directories: one per first path component below the pattern's
    // directory, in the order in which the sorted paths first reach them.
    // That is the byte order of the directories' texts: two texts that are
    // not one the other's beginning differ inside both, where their paths
    // differ too; and when one text begins the other, both give the same
    // sub-directory. A pattern without a directory part lists none.
    if (!dirPart.empty()) {
      std::vector<std::pair<std::string, std::string>> found;  // (directory, sub-directory)
      for (auto part = first; part != parts.end() && part->lower.compare(0, lower.size(), lower) == 0; ++part) {
        std::string rest = part->text.substr(dirPart.size());
        rest = rest.substr(0, rest.find('/'));
        if (rest.empty() || !StartsWithCaseless(rest, namePart)) continue;
        found.emplace_back(part->text, dirPart + rest);
      }
      std::sort(found.begin(), found.end());
      for (const auto& f : found)
        if (seen.insert(LowerAscii(f.second)).second) subDirs.push_back(f.second);
    }
    // Files: the directories equal to the pattern's (ignoring case), each
    // with its names in byte order: the sorted paths give them so.
    std::vector<std::string> names;
    for (auto part = first; part != parts.end() && part->lower == lower; ++part) {
      SortedNames(*part, names);
      for (const std::string& name : names) {
        if (!matches(name)) continue;
        std::string item = fullPaths ? part->text + name : name;
        if (listed.insert(item).second) files.push_back(item);
      }
    }
  }
  if (sort) {
    std::sort(subDirs.begin(), subDirs.end());
    std::sort(files.begin(), files.end());
  }
  return int(subDirs.size());
}

void CPackedStore::Enumerate(std::vector<PackedEntryInfo_t>& out) const {
  WalkTree([&](const char* ext, const char* dir, const TreeEntry& e) {
    PackedEntryInfo_t info;
    info.path = TreePath(ext, dir, e.name);
    info.crc = e.crc;
    info.fragmentLength = int32_t(e.length);
    info.file = MakeCursor(const_cast<CPackedStore*>(this), e);
    out.push_back(std::move(info));
  });
}
