// Bounded copy, append, compare, search, formatting and number tools.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "assertlog.h"
#include "qtest/qtest.h"
#include "utilcore/strtools.h"

namespace {

// Fill byte for Buffer. Any trailing run of it counts as unwritten.
constexpr unsigned char kSentinel = 0xCC;

// A sentinel-filled buffer: what a call wrote shows against the pattern.
struct Buffer {
  char bytes[32];
  // All 32 bytes start as the sentinel.
  Buffer() { qtest::Fill(bytes, sizeof(bytes), kSentinel); }
  // The initial text is copied with its terminator, and the bytes after it keep the sentinel.
  explicit Buffer(const char* initial) : Buffer() { memcpy(bytes, initial, strlen(initial) + 1); }
  // Index of the first sentinel byte (how far the call wrote).
  size_t Touched() const {
    // Scans back from the end over sentinel bytes. For example, after "hello" and its terminator
    // are written, Touched returns 6.
    size_t n = sizeof(bytes);
    while (n > 0 && static_cast<unsigned char>(bytes[n - 1]) == kSentinel) --n;
    return n;
  }
};

// At most maxLen - 1 characters are copied, then a terminator. For example, "hello" with maxLen 5
// gives "hell", with 5 bytes touched. A maxLen of zero or less writes nothing.
TEST(StrCopy, CopyStringCutsAndAlwaysTerminates) {
  struct Row {
    const char* name;
    const char* src;
    int maxLen;
    const char* expected;  // null: nothing written
  } rows[] = {
      {"fits", "hello", 16, "hello"},
      {"exact fit", "hello", 6, "hello"},
      {"one short", "hello", 5, "hell"},
      {"room for terminator only", "hello", 1, ""},
      {"zero writes nothing", "hello", 0, nullptr},
      {"negative writes nothing", "hello", -3, nullptr},
      {"empty source", "", 8, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Buffer out;
    V_CopyString(out.bytes, row.src, row.maxLen);
    if (!row.expected) {
      EXPECT_EQ(out.Touched(), 0u);
      continue;
    }
    EXPECT_STREQ(out.bytes, row.expected);
    // Touched equal to strlen + 1 shows nothing was written past the terminator, so there is no
    // padding.
    EXPECT_EQ(out.Touched(), strlen(row.expected) + 1);
  }
}

// A null source asserts and leaves an empty string. A null dest asserts only when maxLen is
// nonzero.
TEST(StrCopy, CopyStringNullArgumentsAssert) {
  AssertLog log;
  Buffer out;
  V_CopyString(out.bytes, nullptr, 8);
  EXPECT_TRUE(log.Saw("Assertion Failed: pSrc != NULL"));
  EXPECT_STREQ(out.bytes, "");
  log.Clear();
  V_CopyString(nullptr, "x", 0);
  EXPECT_EQ(log.Count(), 0u);
  V_CopyString(nullptr, "x", 4);
  EXPECT_TRUE(log.Saw("Assertion Failed: maxLen == 0 || pDest != NULL"));
}

// maxLen is the size of the whole buffer, including the text already there. For example, "ab" plus
// "cdef" in 5 bytes gives "abcd".
TEST(StrCopy, AppendStringUsesTheRoomLeft) {
  struct Row {
    const char* name;
    const char* dest;
    const char* src;
    int maxLen;
    const char* expected;
  } rows[] = {
      {"fits", "ab", "cd", 8, "abcd"},
      {"cut to the buffer", "ab", "cdef", 5, "abcd"},
      {"dest already full", "abcd", "x", 5, "abcd"},
      {"empty addition", "ab", "", 8, "ab"},
      {"empty dest", "", "xyz", 8, "xyz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Buffer out(row.dest);
    V_AppendString(out.bytes, row.src, row.maxLen);
    EXPECT_STREQ(out.bytes, row.expected);
    EXPECT_LE(out.Touched(), size_t(row.maxLen));
  }
  // A dest with no terminator inside maxLen gets nothing appended.
  Buffer full;
  memcpy(full.bytes, "abcd", 4);
  V_AppendString(full.bytes, "x", 4);
  // 4 touched bytes means nothing was written beyond the four copied letters.
  EXPECT_EQ(full.Touched(), 4u);
}

// Each null argument asserts on its own, and dest keeps its text.
TEST(StrCopy, AppendStringNullArgumentsAssert) {
  AssertLog log;
  Buffer out("ab");
  V_AppendString(out.bytes, nullptr, 8);
  V_AppendString(nullptr, "x", 8);
  EXPECT_TRUE(log.Saw("Assertion Failed: src != NULL"));
  EXPECT_TRUE(log.Saw("Assertion Failed: dest != NULL"));
  EXPECT_STREQ(out.bytes, "ab");
}

// A maxChars of -1 means all of src. destSize counts the existing text, so "ab" in 3 bytes leaves
// room only for the terminator.
TEST(StrCopy, AppendCharsLimitsByCountAndBuffer) {
  struct Row {
    const char* name;
    const char* dest;
    const char* src;
    int destSize;
    int maxChars;
    const char* expected;
  } rows[] = {
      {"all of src", "ab", "cdef", 10, -1, "abcdef"},     {"maxChars limits", "ab", "cdef", 10, 2, "abcd"},
      {"maxChars beyond src", "ab", "cd", 10, 9, "abcd"}, {"buffer limits", "ab", "cdef", 5, -1, "abcd"},
      {"no room at all", "ab", "cdef", 3, -1, "ab"},      {"zero chars", "ab", "cdef", 10, 0, "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Buffer out(row.dest);
    // The call returns dest on every row.
    EXPECT_EQ(V_AppendChars(out.bytes, row.src, row.destSize, row.maxChars), out.bytes);
    EXPECT_STREQ(out.bytes, row.expected);
    EXPECT_LE(out.Touched(), size_t(row.destSize));
  }
  AssertLog log;
  Buffer out("ab");
  V_AppendChars(out.bytes, nullptr, 10, -1);
  V_AppendChars(nullptr, "x", 10, -1);
  EXPECT_TRUE(log.Saw("Assertion Failed: pSrc != NULL"));
  EXPECT_TRUE(log.Saw("Assertion Failed: pDest != NULL"));
}

// Results are -1, 0 or 1. Bytes compare as signed, so a high byte orders below 'a'. The caseless
// compare folds to upper case: '_' (0x5F) lands above 'A' (0x41), which is why it gives 1 there
// but -1 in the exact compare.
TEST(StrCompare, BoundedAndCaselessOrders) {
  struct Row {
    const char* name;
    const char* s1;
    const char* s2;
    int n;
    int exact;
    int caseless;
  } rows[] = {
      {"equal", "abc", "abc", 3, 0, 0},
      {"last differs", "abc", "abd", 3, -1, -1},
      {"difference past n", "abc", "ABD", 2, 1, 0},
      {"lower a above upper B, folded below", "a", "B", 1, 1, -1},
      {"high byte is negative", "\xE9", "a", 1, -1, -1},
      {"underscore sits between the cases", "_", "a", 1, -1, 1},
      {"prefix within n", "abc", "abcd", 3, 0, 0},
      {"shorter string orders first", "abc", "abcd", 4, -1, -1},
      {"stops after a common terminator", "ab\0x", "ab\0y", 5, 0, 0},
      {"n zero", "a", "b", 0, 0, 0},
      {"whole strings", "Key", "KEY", 0x7FFFFFFF, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(V_CompareBounded(row.s1, row.s2, row.n), row.exact);
    // Swapping the arguments negates the result.
    EXPECT_EQ(V_CompareBounded(row.s2, row.s1, row.n), -row.exact);
    EXPECT_EQ(V_CompareBoundedCaseless(row.s1, row.s2, row.n), row.caseless);
  }
}

// With n 0, null pointers compare equal without an assert. A negative n asserts and gives 0. A
// null string orders before a non-null one in V_CompareBounded.
TEST(StrCompare, BadArgumentsAssertAndCompareEqualOrEmpty) {
  AssertLog log;
  EXPECT_EQ(V_CompareBounded(nullptr, nullptr, 0), 0);
  EXPECT_EQ(V_CompareBoundedCaseless(nullptr, nullptr, 0), 0);
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_EQ(V_CompareBounded("a", "b", -1), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: count >= 0"));
  EXPECT_EQ(V_CompareBoundedCaseless("a", "b", -1), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: n >= 0"));
  EXPECT_EQ(V_CompareBounded(nullptr, "a", 2), -1);
  EXPECT_TRUE(log.Saw("Assertion Failed: count == 0 || s1 != NULL"));
  EXPECT_EQ(V_CompareBounded("a", nullptr, 2), 1);
  EXPECT_TRUE(log.Saw("Assertion Failed: count == 0 || s2 != NULL"));
  EXPECT_EQ(V_CompareBoundedCaseless(nullptr, "", 2), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: n == 0 || s1 != NULL"));
  V_CompareBoundedCaseless("", nullptr, 2);
  EXPECT_TRUE(log.Saw("Assertion Failed: n == 0 || s2 != NULL"));
}

// The returned pointer points into str. An empty search never matches. "aaab" against "aab" fails
// at index 0, then matches from index 1.
TEST(StrSearch, FindCaseless) {
  struct Row {
    const char* name;
    const char* str;
    const char* search;
    int at;  // -1: null
  } rows[] = {
      {"suffix of other case", "Depot_1_DIR.zpk", "_dir.zpk", 7},
      {"empty search never matches", "abc", "", -1},
      {"search longer than str", "abc", "abcd", -1},
      {"restart after a partial match", "aaab", "aab", 1},
      {"at the end", "ABC", "c", 2},
      {"absent", "abc", "x", -1},
      {"only ASCII folds", "\xC9t\xE9", "\xE9", 2},
      {"empty str", "", "a", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* found = V_FindCaseless(row.str, row.search);
    if (row.at < 0)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_EQ(found, row.str + row.at);
  }
  AssertLog log;
  EXPECT_EQ(V_FindCaseless(static_cast<const char*>(nullptr), "a"), nullptr);
  EXPECT_EQ(V_FindCaseless("a", nullptr), nullptr);
  EXPECT_TRUE(log.Saw("Assertion Failed: pStr != NULL"));
  EXPECT_TRUE(log.Saw("Assertion Failed: pSearch != NULL"));
}

// The result points at the suffix inside str. An empty suffix gives the terminator, at index 3 for
// "abc".
TEST(StrSearch, EndsWithCaseless) {
  struct Row {
    const char* name;
    const char* str;
    const char* suffix;
    int at;
  } rows[] = {
      {"other case", "pak01_DIR.ZPK", "_dir.zpk", 5},
      {"suffix longer", "zpk", "file.zpk", -1},
      {"empty suffix", "abc", "", 3},
      {"whole string", "abc", "ABC", 0},
      {"differs", "abc", "xbc", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* found = V_EndsWithCaseless(row.str, row.suffix);
    if (row.at < 0)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_EQ(found, row.str + row.at);
  }
}

// Only 'A'-'Z' change, in place, and the argument is returned. '@' and '[' sit just outside that
// range, and a high byte stays as it is.
TEST(StrCase, LowerAsciiOnly) {
  char text[] = "AbC@[Z`\xC9z";
  EXPECT_EQ(V_LowerAscii(text), text);
  EXPECT_STREQ(text, "abc@[z`\xC9z");
  EXPECT_EQ(V_LowerAsciiChar('Q'), 'q');
  EXPECT_EQ(V_LowerAsciiChar('@'), '@');
  EXPECT_EQ(V_LowerAsciiChar('['), '[');
  EXPECT_EQ(V_LowerAsciiChar('\xC9'), '\xC9');
}

// The equality tests every module uses for caseless names: only letters fold,
// so '@'/'`', '['/'{' and bytes above 0x7F stay apart.
TEST(StrCase, EqualsCaselessFoldsLettersOnly) {
  struct Row {
    const char* a;
    const char* b;
    size_t n;
    bool equalN;
    bool equal;
  } rows[] = {
      {"HKLM", "hklm", 4, true, true},   {"Src", "sRC", 3, true, true},
      {"@", "`", 1, false, false},       {"[", "{", 1, false, false},
      {"\xC9", "\xE9", 1, false, false}, {"abc", "abcd", 3, true, false},  // equal as far as n goes
      {"abc", "abcd", 4, false, false},                                    // the terminator against 'd'
      {"ab", "ab", 10, true, true},                                        // a common terminator ends it early
      {"", "", 0, true, true},           {"x", "y", 0, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b + " n=" + std::to_string(row.n));
    // With n 0, any two strings count as equal.
    EXPECT_EQ(V_EqualsCaselessN(row.a, row.b, row.n), row.equalN);
    EXPECT_EQ(V_EqualsCaseless(row.a, row.b), row.equal);
    EXPECT_EQ(V_EqualsCaseless(row.b, row.a), row.equal);
  }
}

// Wraps the va_list form so rows can pass variadic arguments.
int FormatTruncated(char* dest, int len, bool* truncated, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = V_FormatIntoArgsTruncated(dest, len, fmt, args, truncated);
  va_end(args);
  return n;
}

// The return value is the number of characters actually written, not the length needed. For
// example, "abc-42" into 6 bytes becomes "abc-4" and returns 5, with the truncation flag set.
TEST(StrFormat, CutsAtTheBufferAndReportsTruncation) {
  struct Row {
    const char* name;
    int bufferLen;
    const char* expected;
    int result;
    bool truncated;
  } rows[] = {
      {"roomy", 16, "abc-42", 6, false},
      {"exact", 7, "abc-42", 6, false},
      {"one short", 6, "abc-4", 5, true},
      {"terminator only", 1, "", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Buffer a, b;
    EXPECT_EQ(V_FormatInto(a.bytes, row.bufferLen, "%s-%d", "abc", 42), row.result);
    EXPECT_STREQ(a.bytes, row.expected);
    EXPECT_EQ(a.Touched(), size_t(row.result) + 1);
    // The flag starts at the opposite value so an unwritten flag fails.
    bool truncated = !row.truncated;
    EXPECT_EQ(FormatTruncated(b.bytes, row.bufferLen, &truncated, "%s-%d", "abc", 42), row.result);
    EXPECT_STREQ(b.bytes, row.expected);
    EXPECT_EQ(truncated, row.truncated);
  }
  Buffer c;
  // A null truncation pointer is accepted, and the text is still cut, to "lon".
  EXPECT_EQ(FormatTruncated(c.bytes, 4, nullptr, "%s", "long"), 3);  // no flag to set
  EXPECT_STREQ(c.bytes, "lon");
}

// A zero length asserts and writes nothing. A null dest asserts exactly once and returns 0, and
// the truncating form also reports truncation. A null format writes an empty string.
TEST(StrFormat, BadArgumentsAssertAndWriteNothingOrEmpty) {
  AssertLog log;
  Buffer out;
  EXPECT_EQ(V_FormatInto(out.bytes, 0, "%d", 1), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: bufferLen > 0"));
  EXPECT_EQ(out.Touched(), 0u);
  log.Clear();
  EXPECT_EQ(V_FormatInto(nullptr, 8, "%d", 1), 0);
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_TRUE(log.Saw("Assertion Failed: pDest != NULL"));
  bool truncated = false;
  EXPECT_EQ(FormatTruncated(nullptr, 8, &truncated, "%d", 1), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: bufferLen == 0 || pDest != NULL"));
  EXPECT_TRUE(truncated);
  log.Clear();
  const char* noFormat = nullptr;
  EXPECT_EQ(FormatTruncated(out.bytes, 8, nullptr, noFormat), 0);
  EXPECT_TRUE(log.Saw("Assertion Failed: pFormat != NULL"));
  EXPECT_STREQ(out.bytes, "");
}

// The end pointer stops after the last character used. In "0xg" no hex digit follows, so the end
// is after the '0' at index 1. A quote followed by a character yields that character's code, and a
// sign applies to it as well.
TEST(StrNumbers, AtoiForms) {
  struct Row {
    const char* text;
    int value;
    int end;
  } rows[] = {
      {"123abc", 123, 3},
      {"-42", -42, 3},
      {"+7", 7, 2},
      {"007", 7, 3},
      {"0x1fZ", 31, 4},
      {"0XaBc", 0xABC, 5},
      {"-0X10", -16, 5},
      {"0xg", 0, 1},  // no hex digit: end at the 'x'
      {"-0x", 0, 2},
      {"'A", 65, 2},
      {"-'A", -65, 3},
      {"'", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},   // no digit: end at the start
      {" 5", 0, 0},  // white space is not skipped
      {"", 0, 0},
      {"-2147483648", INT_MIN, 11},
      {"2147483647", INT_MAX, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const char* end = nullptr;
    EXPECT_EQ(V_atoi(row.text, &end), row.value);
    EXPECT_EQ(end, row.text + row.end);
    EXPECT_EQ(V_atoi(row.text, nullptr), row.value);
  }
  // Out-of-range text wraps instead of overflowing (checked by the sanitizers).
  V_atoi("99999999999999999999", nullptr);
  V_atoi("0xFFFFFFFFFFFFFFFFF", nullptr);
}

TEST(StrNumbers, AtoiNullText) {
  AssertLog log;
  const char* end = "sentinel";
  EXPECT_EQ(V_atoi(nullptr, &end), 0);
  // With null text the end pointer is set to null and 0 is returned.
  EXPECT_EQ(end, nullptr);
  EXPECT_TRUE(log.Saw("Assertion Failed: NULL buffer passed to V_atoi()"));
}

// Two lowercase hex digits are written per byte, plus a terminator, so 3 bytes need 7. A smaller
// buffer gets as many whole bytes as fit: 6 gives "00ab", 3 gives "00", and 2 or 1 gives "". A
// size of 0 writes nothing.
TEST(StrNumbers, BytesToHexText) {
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  struct Row {
    int outSize;
    const char* expected;  // null: nothing written
    bool sizeAssert;
  } rows[] = {
      {8, "00abff", false}, {7, "00abff", false}, {6, "00ab", true},  {3, "00", true},
      {2, "", true},        {1, "", true},        {0, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outSize);
    // A fresh log per row ties each assertion to one size.
    AssertLog log;
    Buffer out;
    V_BytesToHexText(bytes, 3, out.bytes, row.outSize);
    EXPECT_EQ(log.Saw("Assertion Failed: outsize >= ( inputbytes * 2 ) + 1"), row.sizeAssert);
    if (!row.expected) {
      EXPECT_EQ(out.Touched(), 0u);
      EXPECT_TRUE(log.Saw("Assertion Failed: outsize >= 1"));
      continue;
    }
    EXPECT_STREQ(out.bytes, row.expected);
    EXPECT_EQ(out.Touched(), strlen(row.expected) + 1);
  }
}

}  // namespace
