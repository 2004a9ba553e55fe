// Bounded parsing of the index tree and query path splitting.
#include "zpklib/packedtree.h"

#include <cstring>
#include <vector>

#include "utilcore/strtools.h"
#include "zpklib/zpkformat.h"

namespace zpk {

namespace {

uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void LowerInPlace(std::string& s) {
  for (char& c : s) c = V_LowerAsciiChar(c);
}

// Resolves ".." components of a "/"-separated directory part that has no
// trailing separator. Empty components (from doubled separators) are kept.
std::string CollapseParents(const std::string& dir) {
  bool rooted = !dir.empty() && dir[0] == '/';
  std::vector<std::string> parts;
  size_t start = rooted ? 1 : 0;
  while (start <= dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    std::string part = dir.substr(start, slash - start);
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else
      parts.push_back(part);
    start = slash + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

size_t ZeroByteAt(const uint8_t* p, size_t n) {
  // Word at a time: the C runtime's memchr is a call into another module
  // per string (and a byte loop under Wine), and trees hold millions of
  // short strings.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    if ((v - 0x01010101u) & ~v & 0x80808080u) break;
  }
  for (; i < n; ++i)
    if (p[i] == 0) return i;
  return n;
}

namespace {
bool HasZeroByte(uint32_t v) { return ((v - 0x01010101u) & ~v & 0x80808080u) != 0; }

// ZeroByteAt that also tells whether a "/" comes before the zero byte, in
// the same pass.
size_t ZeroByteAndSlash(const uint8_t* p, size_t n, bool* slash) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    if (HasZeroByte(v) || HasZeroByte(v ^ 0x2F2F2F2Fu)) break;
  }
  *slash = false;
  for (; i < n; ++i) {
    if (p[i] == 0) return i;
    if (p[i] == '/') *slash = true;
  }
  return n;
}
}  // namespace

bool ReadTreeString(const uint8_t* tree, size_t end, size_t pos, size_t* length) {
  if (pos >= end) return false;
  size_t n = ZeroByteAt(tree + pos, end - pos);
  if (n == end - pos) return false;
  *length = n;
  return true;
}

bool ParseTreeEntry(const uint8_t* tree, size_t end, size_t pos, TreeEntry* entry) {
  if (pos >= end) return false;
  TreeEntry e;
  size_t nameLength = ZeroByteAndSlash(tree + pos, end - pos, &e.nameHasSlash);
  if (nameLength == end - pos || nameLength == 0) return false;
  e.nameLength = nameLength;
  size_t p = pos + nameLength + 1;
  if (end - p < 6) return false;
  e.name = reinterpret_cast<const char*>(tree + pos);
  e.body = tree + p;
  e.crc = LoadU32(tree + p);
  e.preloadSize = LoadU16(tree + p + 4);
  p += 6;
  bool haveFragment = false;
  uint32_t offset = 0, length = 0;
  for (;;) {
    if (end - p < 2) return false;
    uint16_t chunk = LoadU16(tree + p);
    if (chunk == 0xFFFF) break;
    if (end - p < ZPK_FRAGMENT_SIZE) return false;
    if (!haveFragment) {
      e.chunkIndex = chunk;
      offset = LoadU32(tree + p + 2);
      length = LoadU32(tree + p + 6);
      haveFragment = true;
    }
    p += ZPK_FRAGMENT_SIZE;
  }
  p += 2;
  if (!haveFragment) return false;
  if (end - p < e.preloadSize) return false;
  e.offset = offset;
  e.length = length;
  e.oversized = length > ZPK_MAX_FILE_SIZE - e.preloadSize;
  e.preload = e.preloadSize ? tree + p : nullptr;
  e.next = p + e.preloadSize;
  *entry = e;
  return true;
}

uint32_t HashTreeString(const char* s, size_t length) {
  return V_HashBytes32(s, int(length), HASH_BYTES_SEED, false);
}

bool SplitQueryPath(const char* path, QueryPath* out) {
  if (!path) path = "";
  const char* name = V_FileNameOf(path);
  if (strlen(name) > MAX_QUERY_PART) return false;
  // The directory part is everything up to and including the last separator;
  // a separator at the very end belongs to it as well.
  size_t dirLength = name - path;
  if (dirLength > MAX_QUERY_PART) return false;
  std::string dir(path, dirLength);
  for (char& c : dir)
    if (c == '\\') c = '/';
  LowerInPlace(dir);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Only a path with a parent reference changes (most have none).
  if (dir.find("..") != std::string::npos) dir = CollapseParents(dir);
  out->directory = dir.empty() ? " " : dir;

  const char* dot = strrchr(name, '.');
  if (dot) {
    out->baseName.assign(name, dot - name);
    out->extension.assign(dot + 1);
  } else {
    out->baseName.assign(name);
    out->extension = " ";
  }
  LowerInPlace(out->baseName);
  LowerInPlace(out->extension);
  return true;
}

}  // namespace zpk
