// V_HashBytes32 against the published MurmurHash3 x86 32-bit values, and its
// case folding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "assertlog.h"
#include "utilcore/strtools.h"

namespace {

uint32_t Hash(const char* text, uint32_t seed, bool fold = false) {
  return V_HashBytes32(text, int(strlen(text)), seed, fold);
}

// The standard verification: keys 0..255 bytes long, key i holding bytes
// 0..i-1 and hashed with seed 256 - i; the 256 results, little-endian, hashed
// with seed 0.
TEST(HashBytes32, PassesTheReferenceVerification) {
  uint8_t key[256];
  uint8_t hashes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    key[i] = uint8_t(i);
    uint32_t h = V_HashBytes32(key, i, uint32_t(256 - i), false);
    for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = uint8_t(h >> (8 * b));
  }
  EXPECT_EQ(V_HashBytes32(hashes, sizeof(hashes), 0, false), 0xB0F57EE3u);
}

TEST(HashBytes32, SingleVectors) {
  struct Row {
    const char* text;
    uint32_t seed;
    uint32_t hash;
  } rows[] = {
      {"", 0, 0x00000000u},
      {"", 1, 0x514E28B7u},
      {"", 0xFFFFFFFFu, 0x81F16F39u},
      {"a", 0x9747B28Cu, 0x7FA09EA6u},
      {"aaaa", 0x9747B28Cu, 0x5A97808Au},
      {"abc", 0, 0xB3DD93FAu},
      {"Hello, world!", 1234, 0xFAF6CDB3u},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Hash(row.text, row.seed), row.hash);
  }
  const uint8_t zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(V_HashBytes32(zeros, 4, 0, false), 0x2362F9DEu);
}

TEST(HashBytes32, FoldCaseMasksBlocksAndTail) {
  // Lengths 3, 4 and 13 cover a tail alone, a block alone, and both.
  const char* pairs[][2] = {{"Key", "KEY"}, {"keys", "KEYS"}, {"Mixed_Case.Zp", "mIXED_cASE.zP"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    EXPECT_EQ(Hash(pair[0], HASH_BYTES_SEED, true), Hash(pair[1], HASH_BYTES_SEED, true));
    EXPECT_NE(Hash(pair[0], HASH_BYTES_SEED, false), Hash(pair[1], HASH_BYTES_SEED, false));
    // Folding is the plain hash of the bytes with bit 0x20 cleared.
    std::string masked(pair[0]);
    for (char& c : masked) c = char(c & 0xDF);
    EXPECT_EQ(Hash(pair[0], HASH_BYTES_SEED, true), Hash(masked.c_str(), HASH_BYTES_SEED, false));
  }
  // The length still counts: a folded prefix is a different key.
  EXPECT_NE(Hash("key", HASH_BYTES_SEED, true), Hash("keyk", HASH_BYTES_SEED, true));
}

TEST(HashBytes32, BadArgumentsHashNothing) {
  AssertLog log;
  uint32_t empty = V_HashBytes32("", 0, HASH_BYTES_SEED, false);
  EXPECT_EQ(V_HashBytes32(nullptr, 8, HASH_BYTES_SEED, false), empty);
  EXPECT_TRUE(log.Saw("Assertion Failed: length == 0 || data != NULL"));
  EXPECT_EQ(V_HashBytes32("abc", -1, HASH_BYTES_SEED, false), empty);
  EXPECT_TRUE(log.Saw("Assertion Failed: length >= 0"));
}

}  // namespace
