// CPackedStore: opening an archive, its lookup tables, reads through cursors,
// the directory list, the directory test and listings.
#include "zpklib/packedstore.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <unordered_set>

#include "platcore/platform.h"
#include "platcore/tryalloc.h"
#include "utilcore/strtools.h"
#include "zpklib/dirfileinput.h"
#include "zpklib/packedtree.h"

using zpk::TreeEntry;

struct CPackedStore::ExtNode {
  const char* ext;
  size_t length;
  int next;
  int dirBuckets[zpk::DIR_BUCKETS];
};

struct CPackedStore::DirNode {
  const char* dir;
  size_t length;
  size_t filesPos;  // the directory's first file entry
  int next;
  // Large directories: their slice of m_nameIndex (count 0: walk the entries).
  uint32_t indexBegin;
  uint32_t indexCount;
};

struct CPackedStore::ChunkSlot {
  int chunkIndex = -1;  // -1: empty
  FILE* stream = nullptr;
  int64_t position = 0;  // stream position after the last read
  std::mutex lock;
};

struct CPackedStore::DirListEntry {
  std::string directory;           // with a trailing "/"; "" for the root
  std::vector<std::string> names;  // "base.ext" or "base"
};

namespace {

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = V_LowerAsciiChar(c);
  return s;
}

bool SeekStream(FILE* f, int64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, offset, SEEK_SET) == 0;
#else
  return fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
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
  file.fileSize = int32_t(entry.preloadSize) + entry.length;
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

}  // namespace

CPackedStore::CPackedStore() : m_slots(nullptr), m_dirList(new std::vector<DirListEntry>) {
  std::fill(std::begin(m_extBuckets), std::end(m_extBuckets), -1);
}

CPackedStore::~CPackedStore() {
  for (int i = 0; m_slots && i < ZPK_MAX_CHUNK_FILES; ++i) {
    if (m_slots[i].stream) fclose(m_slots[i].stream);
    m_slots[i].~ChunkSlot();
  }
  Plat_Free(m_slots);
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
  const uint8_t* bytes = static_cast<const uint8_t*>(tree);
  m_tree.assign(bytes, bytes + (bytes ? treeSize : 0));
  m_headerSize = headerSize;
  m_embeddedStart = uint64_t(headerSize) + m_tree.size();
  BuildAbsoluteKey();
  BuildTables();
}

void CPackedStore::LoadDirectoryFile() {
  std::string named = m_basePath + "_dir.zpk";
  std::string lowered = LowerAscii(named);
  zpk::CDirFileInput input;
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
  if (input.Read(header, sizeof(header)) && LoadU32(header) == ZPK_SIGNATURE) {
    int32_t version = int32_t(LoadU32(header + 4));
    treeSize = LoadU32(header + 8);
    if (version == 1) {
      m_headerSize = ZPK_HEADER_SIZE_V1;
      if (!input.Seek(ZPK_HEADER_SIZE_V1)) return;
    } else if (version > 2) {
      ReportError("Unknown version %d for zpk %s", int(version), m_basePath.c_str());
      return;  // only reached with a diagnostics output that returns: no tree
    } else {
      m_headerSize = ZPK_HEADER_SIZE_V2;
    }
    m_version = version;
  } else {
    if (!input.Seek(0)) return;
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
  try {
    m_tree.resize(size_t(treeSize));
  } catch (const std::bad_alloc&) {
    m_tree.clear();
    return;
  }
  if (!m_tree.empty() && !input.Read(m_tree.data(), uint32_t(m_tree.size()))) m_tree.clear();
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
// the tree, and links extension and directory nodes at the heads of their
// buckets. Stops at the first fault: the tree counts up to there.
void CPackedStore::BuildTables() {
  const uint8_t* tree = m_tree.data();
  const size_t end = m_tree.size();
  size_t pos = 0, length = 0;
  m_validTreeEnd = 0;
  if (end < 2) {
    m_validTreeEnd = end;
    return;
  }
  auto fault = [&](size_t at) {
    m_damaged = true;
    m_validTreeEnd = at;
  };
  for (;;) {
    if (!zpk::ReadTreeString(tree, end, pos, &length)) return fault(std::min(pos, end));
    if (length == 0) break;
    const char* extText = reinterpret_cast<const char*>(tree + pos);
    ExtNode ext{extText, length, -1, {}};
    std::fill(std::begin(ext.dirBuckets), std::end(ext.dirBuckets), -1);
    int extBucket = int(zpk::HashTreeString(extText, length) % zpk::EXT_BUCKETS);
    ext.next = m_extBuckets[extBucket];
    m_extBuckets[extBucket] = int(m_extNodes.size());
    m_extNodes.push_back(ext);
    pos += length + 1;
    for (;;) {
      if (!zpk::ReadTreeString(tree, end, pos, &length)) return fault(std::min(pos, end));
      if (length == 0) {
        ++pos;
        break;
      }
      const char* dirText = reinterpret_cast<const char*>(tree + pos);
      pos += length + 1;
      ExtNode& owner = m_extNodes.back();
      int dirBucket = int(zpk::HashTreeString(dirText, length) % zpk::DIR_BUCKETS);
      m_dirNodes.push_back(DirNode{dirText, length, pos, owner.dirBuckets[dirBucket], 0, 0});
      owner.dirBuckets[dirBucket] = int(m_dirNodes.size() - 1);
      size_t indexBegin = m_nameIndex.size();
      for (;;) {
        if (!zpk::ReadTreeString(tree, end, pos, &length)) return fault(std::min(pos, end));
        if (length == 0) {
          ++pos;
          break;
        }
        TreeEntry entry;
        if (!zpk::ParseTreeEntry(tree, end, pos, &entry)) return fault(pos);
        m_nameIndex.push_back({0, uint32_t(pos)});
        pos = entry.next;
      }
      IndexDirectory(m_dirNodes.back(), indexBegin);
    }
  }
  m_validTreeEnd = pos + 1;
}

// A directory of many files gets its (name hash, entry position) pairs
// sorted, so that a lookup need not walk every entry; equal hashes stay in
// tree order, so the first entry of a name is still the one found. Small
// directories give their pairs back and are walked.
void CPackedStore::IndexDirectory(DirNode& dir, size_t indexBegin) {
  constexpr size_t MIN_INDEXED_FILES = 32;
  size_t count = m_nameIndex.size() - indexBegin;
  if (count < MIN_INDEXED_FILES) {
    m_nameIndex.resize(indexBegin);
    return;
  }
  for (size_t i = indexBegin; i < m_nameIndex.size(); ++i) {
    const char* name = reinterpret_cast<const char*>(m_tree.data() + m_nameIndex[i].entryPos);
    m_nameIndex[i].hash = zpk::HashTreeString(name, strlen(name));
  }
  std::stable_sort(m_nameIndex.begin() + indexBegin, m_nameIndex.end(),
                   [](const NameIndexEntry& a, const NameIndexEntry& b) { return a.hash < b.hash; });
  dir.indexBegin = uint32_t(indexBegin);
  dir.indexCount = uint32_t(count);
}

bool CPackedStore::IsEmpty() const { return m_tree.size() < 2; }

// ---------------------------------------------------------------------------
// Lookup

PackedFile_t CPackedStore::Find(const char* relativePath) {
  PackedFile_t result;
  zpk::QueryPath query;
  if (IsEmpty() || !zpk::SplitQueryPath(relativePath, &query)) return result;
  const zpk::QueryPart& e = query.extension;
  int node = m_extBuckets[zpk::HashTreeString(e.data(), e.size()) % zpk::EXT_BUCKETS];
  while (node != -1 && !(m_extNodes[node].length == e.size() && memcmp(m_extNodes[node].ext, e.data(), e.size()) == 0))
    node = m_extNodes[node].next;
  if (node == -1) return result;
  const zpk::QueryPart& d = query.directory;
  int dir = m_extNodes[node].dirBuckets[zpk::HashTreeString(d.data(), d.size()) % zpk::DIR_BUCKETS];
  while (dir != -1 && !(m_dirNodes[dir].length == d.size() && memcmp(m_dirNodes[dir].dir, d.data(), d.size()) == 0))
    dir = m_dirNodes[dir].next;
  if (dir == -1) return result;

  const uint8_t* tree = m_tree.data();
  const DirNode& dirNode = m_dirNodes[dir];
  size_t pos = dirNode.filesPos, length;
  TreeEntry entry;
  if (dirNode.indexCount) {
    const zpk::QueryPart& name = query.baseName;
    auto first = m_nameIndex.begin() + dirNode.indexBegin, last = first + dirNode.indexCount;
    NameIndexEntry key{zpk::HashTreeString(name.data(), name.size()), 0};
    auto byHash = [](const NameIndexEntry& a, const NameIndexEntry& b) { return a.hash < b.hash; };
    for (auto it = std::lower_bound(first, last, key, byHash); it != last && it->hash == key.hash; ++it) {
      if (zpk::ParseTreeEntry(tree, m_validTreeEnd, it->entryPos, &entry) && strlen(entry.name) == name.size() &&
          memcmp(entry.name, name.data(), name.size()) == 0)
        return MakeCursor(this, entry);
    }
    return result;
  }
  while (zpk::ReadTreeString(tree, m_validTreeEnd, pos, &length) && length != 0 &&
         zpk::ParseTreeEntry(tree, m_validTreeEnd, pos, &entry)) {
    if (length == query.baseName.size() && memcmp(entry.name, query.baseName.data(), length) == 0)
      return MakeCursor(this, entry);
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

CPackedStore::ChunkSlot* CPackedStore::GetChunkSlot(int chunkIndex) {
  // The slot a read gets when its chunk file cannot be used: it never has a
  // stream, so the read yields no chunk bytes.
  static ChunkSlot sharedEmptySlot;
  {
    std::lock_guard<std::mutex> guard(m_storeLock);
    // The slot table comes with the first chunk read: most stores of a
    // game are only looked into.
    // Nothing on the read path throws: without memory for the slots or the
    // name the read delivers the preload bytes only, and a later read tries
    // again.
    if (!m_slots) {
      void* storage = Plat_TryAlloc(sizeof(ChunkSlot) * ZPK_MAX_CHUNK_FILES);
      if (!storage) return &sharedEmptySlot;
      m_slots = static_cast<ChunkSlot*>(storage);
      for (int i = 0; i < ZPK_MAX_CHUNK_FILES; ++i) new (&m_slots[i]) ChunkSlot();
    }
    ChunkSlot* slot = &m_slots[chunkIndex & (ZPK_MAX_CHUNK_FILES - 1)];
    if (slot->chunkIndex == chunkIndex) return slot;
    if (slot->chunkIndex == -1) {
      char* name = ChunkFileName(chunkIndex);
      FILE* stream = name ? fopen(name, "rb") : nullptr;
      Plat_Free(name);
      slot->position = 0;
      if (!stream) return &sharedEmptySlot;
      slot->stream = stream;
      slot->chunkIndex = chunkIndex;
      return slot;
    }
  }
  ReportError("Exceeded limit of number of zpk files supported (%d)!\n", ZPK_MAX_CHUNK_FILES);
  return &sharedEmptySlot;
}

int CPackedStore::Read(PackedFile_t& file, void* destination, int count) {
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
  ChunkSlot* slot = GetChunkSlot(file.chunkIndex);
  int64_t chunkOffset = int64_t(file.offset) + file.position - file.preloadSize;
  if (file.chunkIndex == ZPK_EMBEDDED_CHUNK) chunkOffset += int64_t(m_embeddedStart);
  if (!slot->stream) return result;  // chunk file missing: preload bytes only
  int nNumBytes = n, nRead = 0;
  {
    std::lock_guard<std::mutex> guard(slot->lock);
    // A stream already at the offset (the usual case when one cursor reads
    // on) is not seeked: seeking would throw away stdio's buffered bytes.
    bool positioned = slot->position == chunkOffset && !feof(slot->stream) && !ferror(slot->stream);
    if (positioned || SeekStream(slot->stream, chunkOffset))
      nRead = int(fread(out + result, 1, size_t(n), slot->stream));
    file.position += nRead;
    slot->position = chunkOffset + nRead;
  }
  QASSERT(nRead == nNumBytes);
  return result + nRead;
}

// ---------------------------------------------------------------------------
// Directory list, directory test and listings

template <typename Visit>
void CPackedStore::WalkTree(Visit visit) const {
  const uint8_t* tree = m_tree.data();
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
        visit(ext, dir, entry);
        pos = entry.next;
      }
      if (!closeLevel()) return;
    }
    if (!closeLevel()) return;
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
}  // namespace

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
  while (!query.empty() && query.back() == '/') query.pop_back();
  if (query.size() > zpk::MAX_QUERY_PART) return false;
  std::lock_guard<std::mutex> guard(m_storeLock);
  if (m_dirList->empty()) BuildDirectoryList();
  if (query.empty()) return !m_dirList->empty();
  query += '/';
  for (const DirListEntry& entry : *m_dirList)
    if (StartsWithCaseless(entry.directory, query)) return true;
  return false;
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

  std::lock_guard<std::mutex> guard(m_storeLock);
  if (m_dirList->empty()) BuildDirectoryList();

  std::set<std::string> seen;  // this call's sub-directories, lower-cased
  for (const DirListEntry& entry : *m_dirList) {
    if (dirPart.empty() ? !entry.directory.empty() : !StartsWithCaseless(entry.directory, dirPart)) continue;
    std::string rest = entry.directory.substr(dirPart.size());
    rest = rest.substr(0, rest.find('/'));
    if (rest.empty() || !StartsWithCaseless(rest, namePart)) continue;
    std::string sub = dirPart + rest;
    if (seen.insert(LowerAscii(sub)).second) subDirs.push_back(sub);
  }

  std::unordered_set<std::string> listed(files.begin(), files.end());
  for (const DirListEntry& entry : *m_dirList) {
    if (!EqualCaseless(entry.directory, dirPart)) continue;
    for (const std::string& name : entry.names) {
      size_t dot = name.rfind('.');
      std::string base = dot == std::string::npos ? name : name.substr(0, dot);
      std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      if (!StartsWithCaseless(base, namePart)) continue;
      if (extByContainment ? !ContainsCaseless(ext, extPart) : !StartsWithCaseless(ext, extPart)) continue;
      std::string item = fullPaths ? entry.directory + name : name;
      if (listed.insert(item).second) files.push_back(item);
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
    info.fragmentLength = e.length;
    info.file = MakeCursor(const_cast<CPackedStore*>(this), e);
    out.push_back(std::move(info));
  });
}
