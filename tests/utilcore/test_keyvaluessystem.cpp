// The key-name pool: sharing by case-folded name, symbol layout, limits and
// concurrent interning.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qtest/qtest.h"
#include "test_keyvalues_support.h"
#include "utilcore/keyvaluessystem.h"
#include "utilcore/strtools.h"

namespace {

// A private pool (the process-wide one keeps whatever other tests interned).
std::unique_ptr<CKeyValuesSystem> NewPool() { return std::make_unique<CKeyValuesSystem>(); }

TEST(KeyValuesSystem, EmptyAndUnknownNamesGiveSymbolZero) {
  auto pool = NewPool();
  EXPECT_EQ(pool->UsedSize(), 1u);  // the empty name sits at 0
  EXPECT_EQ(pool->SymbolForName(nullptr, true), 0u);
  EXPECT_EQ(pool->SymbolForName("", true), 0u);
  EXPECT_EQ(pool->SymbolForName("absent", false), 0u);
  EXPECT_EQ(pool->UsedSize(), 1u);  // a lookup adds nothing
  EXPECT_STREQ(pool->NameForSymbol(0), "");
  EXPECT_STREQ(pool->NameForSymbol(1), "");  // not handed out yet
  EXPECT_STREQ(pool->NameForSymbol(0xFFFFFF), "");
}

TEST(KeyValuesSystem, NamesShareASymbolIgnoringCaseAndKeepTheFirstSpelling) {
  auto pool = NewPool();
  HKeySymbol mount = pool->SymbolForName("Mount", true);
  EXPECT_EQ(mount, 1u);
  struct Row {
    const char* name;
    bool create;
    HKeySymbol expected;
  } rows[] = {
      {"MOUNT", false, mount}, {"mount", true, mount}, {"mOuNt", false, mount},
      {"Mount ", false, 0},    {"Moun", false, 0},     {"Mounts", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(pool->SymbolForName(r.name, r.create), r.expected);
  }
  EXPECT_STREQ(pool->NameForSymbol(mount), "Mount");
  // Bytes that differ only in bit 0x20 but are not letters hash alike and
  // still are different names.
  HKeySymbol at = pool->SymbolForName("@", true);
  HKeySymbol grave = pool->SymbolForName("`", true);
  EXPECT_NE(at, grave);
  EXPECT_STREQ(pool->NameForSymbol(at), "@");
  EXPECT_STREQ(pool->NameForSymbol(grave), "`");
}

TEST(KeyValuesSystem, SymbolsAreOffsetsInTheNameBlocks) {
  auto pool = NewPool();
  EXPECT_EQ(pool->SymbolForName("ab", true), 1u);
  EXPECT_EQ(pool->SymbolForName("cde", true), 4u);
  EXPECT_EQ(pool->UsedSize(), 8u);
  EXPECT_EQ(pool->AddStringToPool("xyz", 4), 8u);
  EXPECT_STREQ(pool->NameForSymbol(8), "xyz");

  // A name never straddles two blocks: the one that would reach the block end
  // starts the next block.
  std::string name(1000, 'n');
  HKeySymbol last = 0;
  for (int i = 0; pool->UsedSize() < CKeyValuesSystem::BLOCK_SIZE - 1000; ++i) {
    name[0] = static_cast<char>('A' + i % 26);
    name[1] = static_cast<char>('A' + i / 26);
    last = pool->SymbolForName(name.c_str(), true);
  }
  uint32_t used = pool->UsedSize();
  ASSERT_LT(used + 1001, CKeyValuesSystem::BLOCK_SIZE + 1001);
  name[0] = '#';
  HKeySymbol next = pool->SymbolForName(name.c_str(), true);
  if (used + 1001 >= CKeyValuesSystem::BLOCK_SIZE)
    EXPECT_EQ(next, CKeyValuesSystem::BLOCK_SIZE);
  else
    EXPECT_EQ(next, used);
  EXPECT_EQ(pool->NameForSymbol(next), name);
  EXPECT_NE(last, 0u);
  EXPECT_EQ(pool->SymbolForName(name.c_str(), false), next);
}

TEST(KeyValuesSystem, KeyNamesOfAThousandAndTwentyThreeCharactersAreRefused) {
  auto pool = NewPool();
  kvtest::SpewRecorder spew;
  std::string longest(1022, 'k');
  std::string tooLong(1023, 'k');
  HKeySymbol ok = pool->SymbolForName(longest.c_str(), true);
  EXPECT_NE(ok, 0u);
  EXPECT_EQ(pool->NameForSymbol(ok), longest);
  EXPECT_TRUE(spew.Texts(SPEW_ASSERT).empty());

  uint32_t used = pool->UsedSize();
  EXPECT_EQ(pool->SymbolForName(tooLong.c_str(), true), 0u);
  EXPECT_EQ(pool->SymbolForName(tooLong.c_str(), false), 0u);
  std::string huge(5000, 'h');
  EXPECT_EQ(pool->SymbolForName(huge.c_str(), true), 0u);
  EXPECT_EQ(pool->UsedSize(), used);
  std::vector<std::string> asserts = spew.Texts(SPEW_ASSERT);
  ASSERT_EQ(asserts.size(), 2u);
  EXPECT_EQ(asserts[0], "Assertion Failed: CKeyValuesSystem::AddStringToPool: key name too long (1024 chars)");
  EXPECT_EQ(asserts[1], "Assertion Failed: CKeyValuesSystem::AddStringToPool: key name too long (5001 chars)");
}

TEST(KeyValuesSystem, WarnsPastEightMegabytesAndEndsTheProcessWhenFull) {
  if (!qtest::InChild()) {
    qtest::ChildResult r = qtest::RunThisTestInChild("-noassert");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("<warnings as expected>"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Fatal Assertion Failed: CKeyValuesSystem::AddStringToPool: out of memory"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos);
    return;
  }
  auto pool = NewPool();
  std::string name(1000, 'p');
  auto nameFor = [&name](int i) {
    char digits[16];
    snprintf(digits, sizeof digits, "%010d", i);
    memcpy(&name[0], digits, 10);
    return name.c_str();
  };
  std::vector<std::string> warnings, expected;
  {
    kvtest::SpewRecorder spew;
    int i = 0;
    // Up to eight blocks past the 8 MB mark; each new block there warns with
    // the bytes left at that moment.
    while (pool->UsedSize() < 0x800000 + 8 * CKeyValuesSystem::BLOCK_SIZE) {
      uint32_t before = pool->UsedSize();
      bool newBlock = before % CKeyValuesSystem::BLOCK_SIZE + 1001 >= CKeyValuesSystem::BLOCK_SIZE ||
                      before % CKeyValuesSystem::BLOCK_SIZE == 0;
      if (newBlock && before >= 0x800000)
        expected.push_back("Assertion Failed: CKeyValuesSystem::AddStringToPool: running out of memory (" +
                           std::to_string(0x1000000 - before) + " bytes left)");
      ASSERT_NE(pool->SymbolForName(nameFor(i++), true), 0u);
    }
    warnings = spew.Texts(SPEW_ASSERT);
  }
  EXPECT_GE(expected.size(), 8u);
  EXPECT_EQ(warnings, expected);
  if (warnings == expected && expected.size() >= 8) printf("<warnings as expected>\n");
  fflush(stdout);
  // Fill to the end: the pool refuses with a fatal assertion, which ends the process.
  for (int i = 1000000; i < 1020000; ++i) pool->SymbolForName(nameFor(i), true);
  printf("not reached\n");
}

TEST(KeyValuesSystem, ConcurrentInterningGivesOneSymbolPerName) {
  auto pool = NewPool();
  constexpr int kThreads = 4;
  constexpr int kNames = 2000;
  std::vector<std::vector<HKeySymbol>> seen(kThreads, std::vector<HKeySymbol>(kNames));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) {
      }
      char name[32];
      for (int i = 0; i < kNames; ++i) {
        // Each thread spells the names differently and walks them in its own order.
        int n = (t % 2) ? kNames - 1 - i : i;
        snprintf(name, sizeof name, t < 2 ? "name_%d_key" : "NAME_%d_KEY", n);
        seen[t][n] = pool->SymbolForName(name, true);
      }
    });
  }
  for (auto& th : threads) th.join();

  std::set<HKeySymbol> distinct;
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(seen[0][i], 0u);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]);
    distinct.insert(seen[0][i]);
    char lower[32];
    snprintf(lower, sizeof lower, "name_%d_key", i);
    EXPECT_EQ(V_CompareBoundedCaseless(pool->NameForSymbol(seen[0][i]), lower, 0x7FFFFFFF), 0);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
  // Every name stored once: the used size is exactly the names' bytes (they
  // all fit in the first block, so no block end is skipped).
  size_t bytes = 1;
  for (int i = 0; i < kNames; ++i) bytes += strlen(pool->NameForSymbol(seen[0][i])) + 1;
  ASSERT_LT(bytes, CKeyValuesSystem::BLOCK_SIZE);
  EXPECT_EQ(pool->UsedSize(), bytes);
}

TEST(KeyValuesSystem, ProcessWidePoolIsOneObject) {
  IKeyValuesSystem* a = KeyValuesSystem();
  EXPECT_EQ(a, KeyValuesSystem());
  HKeySymbol s = a->SymbolForName("ProcessWidePoolName", true);
  EXPECT_NE(s, 0u);
  EXPECT_EQ(a->SymbolForName("processwidepoolname", false), s);
}

}  // namespace
