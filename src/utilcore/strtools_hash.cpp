// V_HashBytes32: 32-bit x86 MurmurHash3 with optional ASCII case folding.
#include "platcore/platform.h"
#include "utilcore/strtools.h"

namespace {

constexpr uint32_t kC1 = 0xcc9e2d51;
constexpr uint32_t kC2 = 0x1b873593;
// Clearing bit 0x20 of every byte makes 'a'..'z' and 'A'..'Z' alike.
constexpr uint32_t kFoldMask = 0xDFDFDFDF;

inline uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t MixBlock(uint32_t k) {
  k *= kC1;
  k = Rotl(k, 15);
  return k * kC2;
}

}  // namespace

uint32_t V_HashBytes32(const void* data, int length, uint32_t seed, bool foldCase) {
  QASSERT_MSG(length >= 0, "length >= 0");
  QASSERT_MSG(length == 0 || data != nullptr, "length == 0 || data != NULL");
  // A negative length or null data hashes as empty input, so the result depends on seed alone.
  if (length < 0 || !data) length = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  const uint32_t mask = foldCase ? kFoldMask : 0xFFFFFFFF;
  const int blocks = length / 4;

  uint32_t h = seed;
  for (int i = 0; i < blocks; ++i) {
    const unsigned char* b = bytes + i * 4;
    // Blocks are assembled little-endian from single bytes, so equal bytes give equal hashes on
    // any host byte order.
    uint32_t k = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    h ^= MixBlock(k & mask);
    h = Rotl(h, 13);
    h = h * 5 + 0xe6546b64;
  }

  const unsigned char* tail = bytes + blocks * 4;
  uint32_t k = 0;
  switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    // Up to three trailing bytes are folded and mixed into h without the rotate-and-multiply step
    // of full blocks.
    case 1: k ^= tail[0]; h ^= MixBlock(k & mask);
  }

  // Mixing in the length keeps inputs whose tails differ only by trailing zero bytes apart.
  h ^= uint32_t(length);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}
