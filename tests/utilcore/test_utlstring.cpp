// CUtlHeapString and CUtlSmallString: content, aliasing, the in-place/heap
// switch, the slack rule and the error state.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "assertlog.h"
#include "utilcore/utlstring.h"

namespace {

// An empty heap string holds null, while String() gives "". Setting a string from its own pointer
// keeps the same block. Appending or setting from a tail of its own text works: "abc" plus "bc"
// gives "abcbc", and setting from offset 2 gives "cbc". Setting "" frees the text back to null.
TEST(UtlHeapString, SetAppendAndEmptiness) {
  CUtlHeapString s;
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_STREQ(s.String(), "");
  s.Set("abc");
  EXPECT_STREQ(s.Get(), "abc");
  EXPECT_EQ(s.Length(), 3);
  const char* block = s.Get();
  s.Set(block);  // from its own buffer: nothing happens
  EXPECT_EQ(s.Get(), block);
  s.Append(nullptr);
  s.Append("");
  EXPECT_STREQ(s.Get(), "abc");
  s.Append(s.Get() + 1);  // from its own buffer
  EXPECT_STREQ(s.Get(), "abcbc");
  s.Set(s.Get() + 2);  // a tail of its own buffer
  EXPECT_STREQ(s.Get(), "cbc");
  s.Set("");
  EXPECT_EQ(s.Get(), nullptr);
  s.Append("x");  // appending to an empty string sets it
  EXPECT_STREQ(s.Get(), "x");
  s.Set(nullptr);
  EXPECT_EQ(s.Get(), nullptr);
}

// Exactly the given count is copied, and a count of 0 leaves the string null.
TEST(UtlHeapString, SetDirectTakesALength) {
  CUtlHeapString s;
  s.SetDirect("abcdef", 3);
  EXPECT_STREQ(s.Get(), "abc");
  s.SetDirect("abc", 0);
  EXPECT_EQ(s.Get(), nullptr);
}

// Format returns the new length, and AppendFormat returns the total: 6+3=9. An empty AppendFormat
// asserts and keeps the content, while an empty Format returns 0 and leaves the string null.
TEST(UtlHeapString, FormatReplacesAndAppendFormatAppends) {
  CUtlHeapString s("old");
  EXPECT_EQ(s.Format("%s=%d", "key", 12), 6);
  EXPECT_STREQ(s.Get(), "key=12");
  EXPECT_EQ(s.AppendFormat(", %c", 'z'), 9);
  EXPECT_STREQ(s.Get(), "key=12, z");
  std::string big(300, 'q');
  s.Format("%s", big.c_str());
  EXPECT_EQ(std::string(s.Get()), big);

  AssertLog log;
  s.AppendFormat("%s", "");
  EXPECT_TRUE(log.Saw("Assertion Failed: len > 0"));
  EXPECT_EQ(std::string(s.Get()), big);
  EXPECT_EQ(s.Format("%s", ""), 0);
  EXPECT_EQ(s.Get(), nullptr);
}

// A copy gets a separate block, and a move leaves the source null.
TEST(UtlHeapString, CopyAndMove) {
  CUtlHeapString a("text");
  CUtlHeapString b(a);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_STREQ(b.Get(), "text");
  CUtlHeapString c(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_STREQ(c.Get(), "text");
  b = c;
  c = std::move(b);
  EXPECT_STREQ(c.Get(), "text");
}

// Layout on the 32-bit target: bytes 4..7 length, 8..11 capacity.
uint32_t Field(const CUtlSmallString& s, size_t offset) {
  uint32_t v;
  // memcpy reads the four bytes whatever their alignment.
  memcpy(&v, s.RawBytes() + offset, sizeof(v));
  return v;
}

// In place, byte 15 holds 15 minus the length, so an empty string has 15 there and a zero at byte
// 0.
TEST(UtlSmallString, EmptyIsInPlace) {
  CUtlSmallString s;
  EXPECT_TRUE(s.IsInPlace());
  EXPECT_EQ(s.RawBytes()[15], 15);
  EXPECT_EQ(s.RawBytes()[0], 0);
  EXPECT_STREQ(s.Get(), "");
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Capacity(), 15);
}

// With 15 characters, byte 15 becomes 0 and serves as the terminator.
TEST(UtlSmallString, InPlaceUpTo15Characters) {
  for (int n : {0, 1, 14, 15}) {
    SCOPED_TRACE(n);
    std::string text(size_t(n), 'x');
    CUtlSmallString s(text.c_str());
    EXPECT_TRUE(s.IsInPlace());
    EXPECT_EQ(s.RawBytes()[15], 15 - n);  // 15 characters: byte 15 is the terminator
    EXPECT_EQ(std::string(s.Get()), text);
    EXPECT_EQ(s.Length(), n);
  }
}

// Moving to the heap adds slack: 16 gets 16/2+32=40, 100 gets 82, and 1999935 gets
// 999967+32=999999. At 1999936 the slack is exactly 1000000. The heap form marks byte 15 with 0x80
// and writes zeros at both the length and the capacity. On 32-bit targets, bytes 0..3 hold the
// block pointer.
TEST(UtlSmallString, SlackRule) {
  struct Row {
    int nChars;
    int capacity;
  } rows[] = {
      {16, 16 + 8 + 32},
      {100, 100 + 50 + 32},
      {1999935, 1999935 + 999967 + 32},
      {1999936, 1999936 + 1000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nChars);
    CUtlSmallString s;
    char* buffer = s.Reserve(row.nChars, false, row.nChars);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(s.IsInPlace());
    EXPECT_EQ(s.RawBytes()[15], 0x80);
    EXPECT_EQ(s.Capacity(), row.capacity);
    EXPECT_EQ(s.Length(), row.nChars);
    EXPECT_EQ(buffer[row.nChars], '\0');
    EXPECT_EQ(buffer[row.capacity], '\0');
    if (sizeof(void*) == 4) {
      EXPECT_EQ(Field(s, 4), uint32_t(row.nChars));
      EXPECT_EQ(Field(s, 8), uint32_t(row.capacity));
      char* ptr;
      memcpy(&ptr, s.RawBytes(), sizeof(ptr));
      EXPECT_EQ(ptr, buffer);
    }
  }
}

TEST(UtlSmallString, MovingToTheHeapKeepsContent) {
  CUtlSmallString s("abcdefghijklmno");  // 15: in place
  ASSERT_TRUE(s.IsInPlace());
  // Here the second argument is true and the 15 characters are copied over. Capacity 56 is
  // 16+8+32, and byte 16 is zeroed while byte 15 is left for the caller to fill.
  char* buffer = s.Reserve(16, true, 16);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(s.Capacity(), 56);
  EXPECT_EQ(memcmp(buffer, "abcdefghijklmno", 15), 0);
  EXPECT_EQ(buffer[16], '\0');
  buffer[15] = 'p';
  EXPECT_STREQ(s.Get(), "abcdefghijklmnop");
  // An explicit minimum capacity is taken as it is, without slack.
  CUtlSmallString t("abc");
  ASSERT_NE(t.Reserve(3, true, 100), nullptr);
  EXPECT_EQ(t.Capacity(), 100);
  EXPECT_STREQ(t.Get(), "abc");
}

// Reserving fewer characters on the heap keeps the same block and capacity, and only cuts the text
// to 3 characters.
TEST(UtlSmallString, ShrinkingOnlySetsTheLength) {
  CUtlSmallString s;
  s.Format("%s", "a long text of thirty characters");
  ASSERT_FALSE(s.IsInPlace());
  const char* block = s.Get();
  int capacity = s.Capacity();
  ASSERT_NE(s.Reserve(3, true, 3), nullptr);
  EXPECT_FALSE(s.IsInPlace());
  EXPECT_EQ(s.Get(), block);
  EXPECT_EQ(s.Capacity(), capacity);
  EXPECT_STREQ(s.Get(), "a l");
  EXPECT_EQ(s.Length(), 3);
}

// Three characters stay in place, while 20 exceed the 15 in-place bytes. Setting from its own tail
// and setting null both work, and an empty Format asserts but still empties the string.
TEST(UtlSmallString, FormatAndSet) {
  CUtlSmallString s;
  EXPECT_EQ(s.Format("%d-%s", 7, "x"), 3);
  EXPECT_STREQ(s.Get(), "7-x");
  EXPECT_TRUE(s.IsInPlace());
  EXPECT_EQ(s.Format("%s", "twenty characters..."), 20);
  EXPECT_STREQ(s.Get(), "twenty characters...");
  EXPECT_TRUE(s.Set(s.Get() + 7));  // a tail of its own text
  EXPECT_STREQ(s.Get(), "characters...");
  EXPECT_TRUE(s.Set(nullptr));
  EXPECT_STREQ(s.Get(), "");

  AssertLog log;
  s.Set("keep");
  EXPECT_EQ(s.Format("%s", ""), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: len > 0 || HasError()"));
  EXPECT_STREQ(s.Get(), "");  // formatting nothing replaces the content
}

// A minimum capacity of INT_MIN, or a negative length, asserts twice and switches the string to an
// error state: byte 15 becomes 0xC0 and the string reads as empty. After that, every change is
// refused silently and the error stays.
TEST(UtlSmallString, ErrorState) {
  struct Row {
    const char* name;
    bool startOnHeap;
    int nChars;
    int nMinCapacity;
  } rows[] = {
      {"capacity of 2^31", false, 10, INT_MIN},
      {"negative length", false, -1, -1},
      {"from the heap form", true, 10, INT_MIN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AssertLog log;
    CUtlSmallString s(row.startOnHeap ? "more than fifteen characters" : "abc");
    EXPECT_EQ(s.Reserve(row.nChars, true, row.nMinCapacity), nullptr);
    EXPECT_TRUE(log.Saw("Assertion Failed: nMinCapacity <= k_nMaxStringSize"));
    EXPECT_TRUE(log.Saw("Assertion Failed: Error State on string being set."));
    EXPECT_TRUE(s.HasError());
    EXPECT_EQ(s.RawBytes()[15], 0xC0);
    EXPECT_STREQ(s.Get(), "");
    EXPECT_EQ(s.Length(), 0);

    // Every modifying operation now refuses, without further reports.
    log.Clear();
    EXPECT_EQ(s.Reserve(1, false, 1), nullptr);
    EXPECT_EQ(s.Format("%s", "x"), 0);
    EXPECT_FALSE(s.Set("x"));
    EXPECT_EQ(s.Reserve(10, true, INT_MIN), nullptr);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_TRUE(s.HasError());
  }
}

// The 16-byte size is checked only where pointers are 4 bytes.
TEST(UtlSmallString, LayoutIs16BytesOn32Bit) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "64-bit build";
  EXPECT_EQ(sizeof(CUtlSmallString), 16u);
}

}  // namespace
