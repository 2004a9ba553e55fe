// Bounded parsing of a pack archive's index tree and the splitting of query
// paths. Internal to zpklib; no file input here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zpklib/packedquery.h"
#include "zpklib/zpkformat.h"

namespace zpk {

constexpr int EXT_BUCKETS = 15;
constexpr int DIR_BUCKETS = 43;

// The little-endian 16-bit and 32-bit words at p (headers and tree fields
// alike).
inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The index of the first zero byte among the `n` bytes at `p`; `n` when
// there is none.
size_t ZeroByteAt(const uint8_t* p, size_t n);

// Reads the zero-terminated string at `pos`. False when no zero byte lies
// before `end`.
bool ReadTreeString(const uint8_t* tree, size_t end, size_t pos, size_t* length);

// One file entry, parsed from its base name on.
struct TreeEntry {
  const char* name = nullptr;  // base name (zero-terminated in the tree)
  size_t nameLength = 0;
  bool nameHasSlash = false;  // a "/" inside the name
  const uint8_t* body = nullptr;
  uint32_t crc = 0;
  uint16_t preloadSize = 0;
  uint16_t chunkIndex = 0;  // of the first fragment
  uint32_t offset = 0;      // any value: chunk files may pass 2 GiB
  uint32_t length = 0;
  const uint8_t* preload = nullptr;  // null when preloadSize is 0
  // The file's size (preload + length) does not fit the signed 32-bit sizes
  // and positions of the file calls: the entry is never served, the entries
  // after it are.
  bool oversized = false;
  size_t next = 0;  // position after the entry
};

inline bool HasZeroByte(uint32_t v) { return ((v - 0x01010101u) & ~v & 0x80808080u) != 0; }

// ZeroByteAt that also tells whether a "/" comes before the zero byte, in
// the same pass.
inline size_t ZeroByteAndSlash(const uint8_t* p, size_t n, bool* slash) {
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

// Parses the entry whose non-empty base name starts at `pos`. False when the
// entry runs past `end` or has no fragment before its terminator (`entry` is
// then left partly written). Inline: a mount parses every entry of the tree
// (millions in a large archive), into one TreeEntry it keeps reusing.
inline bool ParseTreeEntry(const uint8_t* tree, size_t end, size_t pos, TreeEntry* entry) {
  if (pos >= end) return false;
  TreeEntry& e = *entry;
  const size_t nameLength = ZeroByteAndSlash(tree + pos, end - pos, &e.nameHasSlash);
  if (nameLength == end - pos || nameLength == 0) return false;
  e.nameLength = nameLength;
  size_t p = pos + nameLength + 1;
  if (end - p < 6) return false;
  e.name = reinterpret_cast<const char*>(tree + pos);
  e.body = tree + p;
  e.crc = LoadU32(tree + p);
  e.preloadSize = LoadU16(tree + p + 4);
  p += 6;
  // Only the first fragment is served; the others are stepped over.
  if (end - p < 2 || (tree[p] == 0xFF && tree[p + 1] == 0xFF)) return false;
  if (end - p < ZPK_FRAGMENT_SIZE) return false;
  e.chunkIndex = LoadU16(tree + p);
  e.offset = LoadU32(tree + p + 2);
  e.length = LoadU32(tree + p + 6);
  for (p += ZPK_FRAGMENT_SIZE;; p += ZPK_FRAGMENT_SIZE) {
    if (end - p < 2) return false;
    if (tree[p] == 0xFF && tree[p + 1] == 0xFF) break;
    if (end - p < ZPK_FRAGMENT_SIZE) return false;
  }
  p += 2;
  if (end - p < e.preloadSize) return false;
  e.oversized = e.length > ZPK_MAX_FILE_SIZE - e.preloadSize;
  e.preload = e.preloadSize ? tree + p : nullptr;
  e.next = p + e.preloadSize;
  return true;
}

// The hash of the in-memory lookup tables (the extension buckets, the
// directory table and the name tables), over a tree string's bytes as they
// are (no case folding). A byte at a time, so that splitting a query can
// hash its parts while it copies them; the last step spreads every byte
// over all bits, as the tables take the low bits. Nothing stored uses it.
constexpr uint32_t TREE_HASH_START = 2166136261u;
inline uint32_t TreeHashStep(uint32_t h, char c) { return (h ^ uint8_t(c)) * 16777619u; }
inline uint32_t TreeHashFinish(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return h;
}
inline uint32_t HashTreeString(const char* s, size_t length) {
  uint32_t h = TREE_HASH_START;
  for (size_t i = 0; i < length; ++i) h = TreeHashStep(h, s[i]);
  return TreeHashFinish(h);
}

}  // namespace zpk
