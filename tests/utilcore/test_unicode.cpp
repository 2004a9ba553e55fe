// UTF-8 / UTF-16 / UTF-32 conversion: acceptability, invalid and boundary
// sequences under each flag combination, buffer sizes and needed sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assertlog.h"
#include "qtest/qtest.h"
#include "utilcore/strtools_unicode.h"

namespace {

// Fill byte marking output bytes a conversion never wrote.
constexpr unsigned char kSentinel = 0xCC;

// The char16_t forms (Windows adds wchar_t overloads).
int (*const kUtf8To16)(const char*, char16_t*, int, uint32_t) = V_ConvertUTF8ToUTF16;
// Going through pointers of a fixed type selects one overload, so the templates below receive a
// single function even where the name is overloaded.
int (*const kUtf16To8)(const char16_t*, char*, int, uint32_t) = V_UTF16ToUTF8;

// The output a row expects under a flag combination, derived from the output
// with '?' replacements (no row holds a literal '?').
template <typename Str>
Str Expected(const Str& replaced, bool valid, uint32_t flags) {
  // Example: the replaced output u"a?b" stays as is when valid or when neither flag is set. It
  // becomes u"ab" under UTF_SKIP_INVALID, and it becomes empty under UTF_FAIL_INVALID alone. Skip
  // is tested first, which is why it wins when both flags are set.
  if (valid || !(flags & (UTF_SKIP_INVALID | UTF_FAIL_INVALID))) return replaced;
  if (flags & UTF_SKIP_INVALID) {
    Str skipped;
    for (auto c : replaced)
      if (c != '?') skipped += c;
    return skipped;
  }
  return Str();
}

// UTF_IGNORED_FLAG and UTF_REPORT_NEEDED are expected to leave the output unchanged here, since
// Expected never reads them and every conversion fits its buffer.
const uint32_t kFlagCombos[] = {0,
                                UTF_SKIP_INVALID,
                                UTF_FAIL_INVALID,
                                UTF_SKIP_INVALID | UTF_FAIL_INVALID,  // skip wins
                                UTF_IGNORED_FLAG,
                                UTF_REPORT_NEEDED,
                                UTF_FAIL_INVALID | UTF_REPORT_NEEDED | UTF_IGNORED_FLAG};

// Runs one conversion into a roomy sentinel-filled buffer and checks the
// output, the result, the bytes touched and the needed-size answer.
template <typename In, typename Out, typename Fn>
void CheckRow(Fn convert, const In* input, const std::basic_string<Out>& replaced, bool valid) {
  for (uint32_t flags : kFlagCombos) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    std::basic_string<Out> want = Expected(replaced, valid, flags);
    // Failure happens only under UTF_FAIL_INVALID without UTF_SKIP_INVALID, and it returns 0.
    // Otherwise the result is bytes written including the terminator: u"A?B" is 4 units of 2
    // bytes, so 8.
    bool failed = !valid && (flags & UTF_FAIL_INVALID) && !(flags & UTF_SKIP_INVALID);
    int wantResult = failed ? 0 : int((want.size() + 1) * sizeof(Out));

    Out out[64];
    qtest::Fill(out, sizeof(out), kSentinel);
    int result = convert(input, out, int(sizeof(out)), flags);
    EXPECT_EQ(result, wantResult);
    EXPECT_EQ(std::basic_string<Out>(out), want);
    // Nothing past the terminator is written.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out);
    for (size_t i = (want.size() + 1) * sizeof(Out); i < sizeof(out); ++i)
      ASSERT_EQ(bytes[i], kSentinel) << "byte " << i;
    // A null output with size 0 must return the same byte count the roomy conversion returned,
    // whatever the flags.
    EXPECT_EQ(convert(input, nullptr, 0, flags), wantResult) << "needed size";
  }
}

struct Utf8Row {
  const char* name;
  const char* in;
  std::u16string out;  // UTF-16 with '?' for each invalid character
  bool valid;
};

// Covers the first and last values of each sequence length, overlong forms, values above 10FFFF,
// cut sequences, surrogates and noncharacters. A lead byte of F5 swallows its continuation bytes
// as one invalid character. F8 is one bad byte, with each following continuation byte another. A
// sequence cut by a new lead gives one '?', and decoding resumes at that lead. A high and a low
// surrogate each encoded in three bytes are accepted when they form a valid pair.
TEST(Unicode, Utf8ToUtf16Decoding) {
  const Utf8Row rows[] = {
      {"ascii", "Az", u"Az", true},
      {"two bytes", "\xC3\xA9", u"\u00E9", true},
      {"last one byte", "\x7F", u"\x7F", true},
      {"first two bytes", "\xC2\x80", u"\u0080", true},
      {"last two bytes", "\xDF\xBF", u"\u07FF", true},
      {"first three bytes", "\xE0\xA0\x80", u"\u0800", true},
      {"below surrogates", "\xED\x9F\xBF", u"\uD7FF", true},
      {"above surrogates", "\xEE\x80\x80", u"\uE000", true},
      {"last three bytes allowed", "\xEF\xBF\xBD", u"\uFFFD", true},
      {"first four bytes", "\xF0\x90\x80\x80", u"\xD800\xDC00", true},
      {"last allowed", "\xF4\x8F\xBF\xBD", u"\xDBFF\xDFFD", true},
      {"before noncharacters", "\xEF\xB7\x8F", u"\uFDCF", true},
      {"after noncharacters", "\xEF\xB7\xB0", u"\uFDF0", true},
      {"overlong NUL", "\xC0\x80", u"?", false},
      {"overlong two", "\xC1\xBF", u"?", false},
      {"overlong three", "\xE0\x9F\xBF", u"?", false},
      {"overlong four", "\xF0\x8F\xBF\xBF", u"?", false},
      {"above 10FFFF", "\xF4\x90\x80\x80", u"?", false},
      {"lead F5 decodes then fails",
       "\xF5\x80\x80\x80"
       "A",
       u"?A", false},
      {"lead F8 is one bad byte each", "\xF8\x88\x80", u"???", false},
      {"lone continuation",
       "A\x80"
       "B",
       u"A?B", false},
      {"cut by an ascii byte",
       "\xE2\x82"
       "A",
       u"?A", false},
      {"cut by the end", "x\xE2\x82", u"x?", false},
      {"cut two-byte at end", "\xC3", u"?", false},
      {"cut by another lead", "\xE2\xC3\xA9", u"?\u00E9", false},
      {"lone high surrogate", "\xED\xA0\x80", u"?", false},
      {"lone low surrogate", "\xED\xB0\x80", u"?", false},
      {"surrogate pair in six bytes", "\xED\xA0\x80\xED\xB0\x80", u"\xD800\xDC00", true},
      {"six-byte pair of a noncharacter",
       "\xED\xAF\xBF\xED\xBF\xBF"
       "A",
       u"?A", false},
      {"high surrogate then non-low", "\xED\xA0\x80\xED\x9F\xBF", u"?\uD7FF", false},
      {"high surrogate then ascii",
       "\xED\xA0\x80"
       "A",
       u"?A", false},
      {"U+FFFE", "\xEF\xBF\xBE", u"?", false},
      {"U+FFFF", "\xEF\xBF\xBF", u"?", false},
      {"U+FDD0", "\xEF\xB7\x90", u"?", false},
      {"U+FDEF", "\xEF\xB7\xAF", u"?", false},
      {"U+1FFFE", "\xF0\x9F\xBF\xBE", u"?", false},
      {"invalid between valid",
       "a\xC0\x80"
       "b",
       u"a?b", false},
      {"empty", "", u"", true},
  };
  for (const Utf8Row& row : rows) {
    SCOPED_TRACE(row.name);
    CheckRow<char, char16_t>(kUtf8To16, row.in, row.out, row.valid);
  }
}

struct Utf16Row {
  const char* name;
  std::u16string in;
  std::string out;  // UTF-8 with '?' for each invalid character
  bool valid;
};

// A lone surrogate of either kind is one '?', so a reversed pair gives two. A well-formed pair
// whose value is a noncharacter, such as U+1FFFF, gives a single '?' rather than one per unit.
TEST(Unicode, Utf16ToUtf8Decoding) {
  const Utf16Row rows[] = {
      {"ascii", u"Az", "Az", true},
      {"two bytes", u"\u00E9", "\xC3\xA9", true},
      {"boundaries", u"\u007F\u0080\u07FF\u0800\uFFFD", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD", true},
      {"pair", u"\xD800\xDC00", "\xF0\x90\x80\x80", true},
      {"last pair allowed", u"\xDBFF\xDFFD", "\xF4\x8F\xBF\xBD", true},
      {"A then lone high", u"A\xD800", "A?", false},
      {"lone high then A",
       u"\xD800"
       "A",
       "?A", false},
      {"lone low", u"\xDC00", "?", false},
      {"reversed pair", u"\xDC00\xD800", "??", false},
      {"U+FFFE", u"\xFFFE", "?", false},
      {"U+FFFF", u"\xFFFF", "?", false},
      {"U+FDD0", u"\xFDD0", "?", false},
      {"U+FDEF", u"\xFDEF", "?", false},
      {"pair of U+1FFFF is one invalid",
       u"\xD83F\xDFFF"
       "b",
       "?b", false},
  };
  for (const Utf16Row& row : rows) {
    SCOPED_TRACE(row.name);
    CheckRow<char16_t, char>(kUtf16To8, row.in.c_str(), row.out, row.valid);
  }
}

// Each code point above 10FFFF, each surrogate value and each noncharacter becomes one '?' in both
// the UTF-8 and the UTF-16 output. U+10FFFF is a noncharacter, so U+10FFFD is the last value
// accepted.
TEST(Unicode, Utf32Encoding) {
  struct Row {
    const char* name;
    std::u32string in;
    std::string utf8;
    std::u16string utf16;
    bool valid;
  } rows[] = {
      {"ascii", U"Az", "Az", u"Az", true},
      {"bmp", U"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", true},
      {"supplementary", U"\U00010000\U0010FFFD", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBD", u"\xD800\xDC00\xDBFF\xDFFD", true},
      {"above 10FFFF", std::u32string(1, char32_t(0x110000)), "?", u"?", false},
      {"all bits", std::u32string(1, char32_t(0xFFFFFFFF)), "?", u"?", false},
      {"surrogate value", std::u32string(1, char32_t(0xD800)) + U"x", "?x", u"?x", false},
      {"U+FFFE", std::u32string(1, char32_t(0xFFFE)), "?", u"?", false},
      {"U+10FFFF", std::u32string(1, char32_t(0x10FFFF)), "?", u"?", false},
      {"U+FDD0", std::u32string(1, char32_t(0xFDD0)), "?", u"?", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CheckRow<char32_t, char>(V_ConvertUTF32ToUTF8, row.in.c_str(), row.utf8, row.valid);
    CheckRow<char32_t, char16_t>(V_ConvertUTF32ToUTF16, row.in.c_str(), row.utf16, row.valid);
  }
}

// 'A' takes 1 byte and the euro sign 3. With 3 bytes of room, 'A' plus the terminator uses 2, the
// euro sign no longer fits, and the result is 2. Under UTF_REPORT_NEEDED a cut output reports the
// full need of 1 + 3 + 1 = 5 instead.
TEST(Unicode, SmallBuffersNeverSplitACharacter) {
  struct Row {
    const char* name;
    int outBytes;
    uint32_t flags;
    std::string out;
    int result;
  } rows[] = {
      // 'A' then a euro sign (3 bytes): 2 bytes of room leave it out entirely.
      {"three-byte character meets two bytes", 3, 0, "A", 2},
      {"with the needed size", 3, UTF_REPORT_NEEDED, "A", 5},
      {"exact fit", 5, 0, "A\xE2\x82\xAC", 5},
      {"terminator only", 1, 0, "", 1},
      {"terminator only, needed size", 1, UTF_REPORT_NEEDED, "", 5},
  };
  const char32_t input[] = {U'A', 0x20AC, 0};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    char out[16];
    qtest::Fill(out, sizeof(out), kSentinel);
    EXPECT_EQ(V_ConvertUTF32ToUTF8(input, out, row.outBytes, row.flags), row.result);
    EXPECT_EQ(std::string(out), row.out);
    // The byte at outBytes must stay the sentinel, so nothing is written past the size given.
    EXPECT_EQ(static_cast<unsigned char>(out[row.outBytes]), kSentinel);
  }
}

// Sizes are in bytes, and an odd size rounds down to whole units. With fewer than 2 bytes, the
// call returns 0 and writes nothing, even under UTF_REPORT_NEEDED. The input is 'A' plus one
// supplementary character, so the full need is (1 + 2 + 1) units × 2 = 8 bytes. A 4-byte buffer
// holds only 'A' and the terminator, because the pair is never split.
TEST(Unicode, Utf16OutputSizesCountBytes) {
  struct Row {
    const char* name;
    int outBytes;
    uint32_t flags;
    std::u16string out;
    int result;  // -1: nothing written at all
  } rows[] = {
      {"zero", 0, 0, u"", -1},
      {"one byte", 1, UTF_REPORT_NEEDED, u"", -1},
      {"terminator only", 2, 0, u"", 2},
      {"odd size rounds down", 3, 0, u"", 2},
      {"a pair needs two units", 4, 0, u"A", 4},
      {"a pair needs two units, needed size", 4, UTF_REPORT_NEEDED, u"A", 8},
      {"pair fits", 8, 0, u"A\xD800\xDC00", 8},
  };
  const char* input = "A\xF0\x90\x80\x80";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    char16_t out[8];
    qtest::Fill(out, sizeof(out), kSentinel);
    int result = V_ConvertUTF8ToUTF16(input, out, row.outBytes, row.flags);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out);
    if (row.result < 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(bytes[0], kSentinel);
      continue;
    }
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(std::u16string(out), row.out);
    // Checks start at the end of the last whole unit, so the odd byte of an odd size must also
    // stay untouched.
    for (int i = row.outBytes - row.outBytes % 2; i < int(sizeof(out)); ++i)
      ASSERT_EQ(bytes[i], kSentinel) << "byte " << i;
  }
  char small[4];
  qtest::Fill(small, sizeof(small), kSentinel);
  // A real buffer of size 0 returns 0 even under UTF_REPORT_NEEDED. Only a null output asks for
  // the needed size.
  EXPECT_EQ(V_UTF16ToUTF8(u"A", small, 0, UTF_REPORT_NEEDED), 0);
  EXPECT_EQ(static_cast<unsigned char>(small[0]), kSentinel);
}

// Every output size from 0 up to the full need: the result and the output
// are a prefix of the full conversion on a character boundary; with
// UTF_REPORT_NEEDED a cut output reports the full need.
template <typename In, typename Out, typename Fn>
void CheckEverySize(Fn convert, const In* input, uint32_t flags) {
  // need comes from the null-output call, and converting into exactly need bytes must return need
  // again.
  const int need = convert(input, nullptr, 0, flags);
  ASSERT_GT(need, 0);
  std::basic_string<Out> full(size_t(need) / sizeof(Out), Out(0));
  ASSERT_EQ(convert(input, &full[0], need, flags), need);
  // Drops the terminator so that full holds only the characters every cut output must be a prefix
  // of.
  full.resize(full.size() - 1);
  for (int size = 0; size <= need; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    // Four extra units of filler beyond the need, used to detect writes past the size given.
    std::basic_string<Out> buf(size_t(need) / sizeof(Out) + 4, Out(0x5A5A));
    const int result = convert(input, &buf[0], size, flags);
    const int usable = int(size / sizeof(Out));
    if (usable == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(buf[0], Out(0x5A5A));
      continue;
    }
    std::basic_string<Out> got(buf.c_str());
    // got must be shorter than the usable units, because the terminator needs a unit of its own.
    EXPECT_LT(int(got.size()), usable);
    EXPECT_EQ(full.compare(0, got.size(), got), 0);
    for (size_t i = size_t(usable); i < buf.size(); ++i) ASSERT_EQ(buf[i], Out(0x5A5A)) << i;
    bool cut = got.size() < full.size();
    int written = int((got.size() + 1) * sizeof(Out));
    // Example: UTF-8 to UTF-16 with flags 0 needs a, é, €, the pair, '?', z and the terminator, 8
    // units = 16 bytes. At size 3 only the terminator fits (usable 1), so the result is 2, or 16
    // under UTF_REPORT_NEEDED.
    EXPECT_EQ(result, cut && (flags & UTF_REPORT_NEEDED) ? need : written);
  }
}

// Each input holds one invalid character: an overlong NUL, a lone low surrogate, or 0x110000. This
// lets the flag sets with and without skipping give different needs.
TEST(Unicode, EveryOutputSize) {
  const char* utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80\xC0\x80z";
  const char16_t* utf16 = u"a\u00E9\u20AC\xD800\xDC00\xDC00z";
  const char32_t utf32[] = {U'a', 0xE9, 0x20AC, 0x10000, 0x110000, U'z', 0};
  for (uint32_t flags :
       {0u, unsigned(UTF_SKIP_INVALID), unsigned(UTF_REPORT_NEEDED), unsigned(UTF_SKIP_INVALID | UTF_REPORT_NEEDED)}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    CheckEverySize<char, char16_t>(kUtf8To16, utf8, flags);
    CheckEverySize<char16_t, char>(kUtf16To8, utf16, flags);
    CheckEverySize<char32_t, char>(V_ConvertUTF32ToUTF8, utf32, flags);
    CheckEverySize<char32_t, char16_t>(V_ConvertUTF32ToUTF16, utf32, flags);
  }
}

TEST(Unicode, FailOnInvalidBeyondTheCut) {
  // The cut comes before the invalid byte: without the needed size the cut
  // output stands; with it, the complete conversion would fail, so 0.
  const char* input = "abcdef\xC0\x80";
  char16_t out[4];
  // 8 bytes hold "abc" and the terminator, so the result is 8.
  EXPECT_EQ(V_ConvertUTF8ToUTF16(input, out, sizeof(out), UTF_FAIL_INVALID), 8);
  EXPECT_EQ(std::u16string(out), u"abc");
  // Reporting the need makes the converter read past the cut to the overlong sequence, and under
  // UTF_FAIL_INVALID that whole conversion fails: 0 and an empty output.
  EXPECT_EQ(V_ConvertUTF8ToUTF16(input, out, sizeof(out), UTF_FAIL_INVALID | UTF_REPORT_NEEDED), 0);
  EXPECT_EQ(std::u16string(out), u"");
}

// Each of the five calls with a null input asserts once and returns 0. Any output it is given is
// emptied, including for the call whose output is also null.
TEST(Unicode, NullInputAssertsAndEmptiesTheOutput) {
  AssertLog log;
  char out8[4] = "xy";
  char16_t out16[4] = u"xy";
  EXPECT_EQ(kUtf16To8(nullptr, out8, sizeof(out8), 0), 0);
  EXPECT_STREQ(out8, "");
  EXPECT_EQ(kUtf8To16(nullptr, out16, sizeof(out16), 0), 0);
  EXPECT_EQ(out16[0], 0);
  // The outputs are made non-empty again so the UTF-32 calls can be seen emptying them.
  out8[0] = 'x';
  out16[0] = 'x';
  EXPECT_EQ(V_ConvertUTF32ToUTF8(nullptr, out8, sizeof(out8), 0), 0);
  EXPECT_EQ(V_ConvertUTF32ToUTF16(nullptr, out16, sizeof(out16), 0), 0);
  EXPECT_STREQ(out8, "");
  EXPECT_EQ(out16[0], 0);
  EXPECT_EQ(V_ConvertUTF32ToUTF16(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(log.Count(), 5u);
  EXPECT_TRUE(log.Saw("Assertion Failed: invalid input pointer"));
}

#ifdef _WIN32
// The one conversion for names handed to the system: invalid text gives the
// empty name, never a name with replacement characters.
TEST(Unicode, Utf8ToWideForSystemCalls) {
  // The result is returned as a whole string. Any invalid sequence, whether truncated, an encoded
  // surrogate or overlong, yields the empty string rather than replacement characters, and a null
  // input is also empty.
  struct Row {
    const char* in;
    std::wstring out;
  } rows[] = {
      {"C:\\q\\qorinclient.dll", L"C:\\q\\qorinclient.dll"},
      {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // a surrogate pair
      {"", L""},
      {"a\xC3", L""},          // truncated sequence
      {"a\xED\xA0\x80", L""},  // an encoded surrogate
      {"\xC0\xAF", L""},       // overlong "/"
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(V_UTF8ToWide(row.in), row.out);
  }
  EXPECT_EQ(V_UTF8ToWide(nullptr), L"");
}
#endif

}  // namespace
