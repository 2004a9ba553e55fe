// The text buffer: positions, error bits and the text-reading operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_keyvalues_support.h"
#include "utilcore/utlbuffer.h"

namespace {

// Short names for the two error bits, so the tables below can list an expected error as GET, PUT
// or 0.
constexpr uint8_t GET = CUtlBuffer::GET_OVERFLOW;
constexpr uint8_t PUT = CUtlBuffer::PUT_OVERFLOW;

// The end marker must equal the byte count of the text, so embedded zero bytes count as well:
// "a\0" gives an end of 2.
void FillText(CUtlBuffer& buf, const std::string& text) {
  kvtest::FillBuffer(buf, text);
  ASSERT_EQ(buf.TellMaxWrite(), static_cast<int>(text.size()));
}

// A default buffer owns no storage, so Base is null. PeekBytes(0) at position 0 still returns Base
// because zero bytes need nothing before the end, while PeekBytes(1) has no byte to point at.
TEST(UtlBuffer, ConstructsEmptyWithTheGivenFlags) {
  CUtlBuffer plain;
  EXPECT_EQ(plain.TellRead(), 0);
  EXPECT_EQ(plain.TellWrite(), 0);
  EXPECT_EQ(plain.TellMaxWrite(), 0);
  EXPECT_EQ(plain.GetErrorBits(), 0);
  EXPECT_EQ(plain.GetFlags(), 0);
  EXPECT_EQ(plain.Base(), nullptr);
  EXPECT_EQ(plain.PeekBytes(0), plain.Base());  // zero bytes at 0 are "before the end"
  EXPECT_EQ(plain.PeekBytes(1), nullptr);

  // The second argument reserves storage without moving the end, and the third is taken as the
  // initial flag set.
  CUtlBuffer reserved(0, 100, CUtlBuffer::TEXT_BUFFER);
  EXPECT_GE(reserved.Capacity(), 100);
  EXPECT_EQ(reserved.TellMaxWrite(), 0);
  EXPECT_EQ(reserved.GetFlags(), CUtlBuffer::TEXT_BUFFER);
}

// The rows show that text maps to 0x1 and CRLF to 0x4, and that the other bits survive: 0xA with
// both set gives 0xF, and 0xF with both cleared gives 0xA.
TEST(UtlBuffer, SetTextFlagsSetsAndClearsOnlyItsTwoBits) {
  struct Row {
    int start;
    bool text, crlf;
    int expected;
  } rows[] = {
      {0, true, false, 0x1},  {0, false, true, 0x4},  {0, true, true, 0x5},
      {0x5, false, false, 0}, {0xA, true, true, 0xF}, {0xF, false, false, 0xA},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "start " << r.start << " text " << r.text << " crlf " << r.crlf);
    CUtlBuffer buf(0, 0, r.start);
    buf.SetTextFlags(r.text, r.crlf);
    EXPECT_EQ(buf.GetFlags(), r.expected);
  }
}

// EnsureCapacity(n) leaves room for n bytes plus a terminator. With a grow size of 16, asking for
// 16 needs 17, which rounds up to 32. A negative size fails, as does 0x7FFFFFFF, whose extra byte
// would pass the int range; both set PUT instead of allocating.
TEST(UtlBuffer, EnsureCapacityKeepsRoomForATerminator) {
  CUtlBuffer buf;
  EXPECT_TRUE(buf.EnsureCapacity(10));
  EXPECT_GE(buf.Capacity(), 11);
  EXPECT_NE(buf.Base(), nullptr);
  EXPECT_EQ(buf.GetErrorBits(), 0);

  CUtlBuffer grown(16);  // grow size: multiples of 16
  EXPECT_TRUE(grown.EnsureCapacity(16));
  EXPECT_EQ(grown.Capacity(), 32);

  CUtlBuffer bad;
  EXPECT_FALSE(bad.EnsureCapacity(-1));
  EXPECT_EQ(bad.GetErrorBits(), PUT);
  CUtlBuffer huge;
  EXPECT_FALSE(huge.EnsureCapacity(0x7FFFFFFF));
  EXPECT_EQ(huge.GetErrorBits(), PUT);
}

// Each row starts from "abcdef", with the write position and end at 6. SEEK_TAIL counts backwards
// from the end: tail 4 gives 6-4=2, and tail -2 gives 8. A position past the end also moves the
// end, so head 9 gives an end of 9, while head 2 keeps the end at 6. A position below 0, or one
// that cannot be represented (6+0x7FFFFFFF), leaves everything at 6 and sets PUT.
TEST(UtlBuffer, SeekWriteMovesTheEndAndTerminatesTextBuffers) {
  struct Row {
    const char* name;
    bool text;
    CUtlBuffer::SeekType_t origin;
    int offset;
    int put, end;
    uint8_t error;
  } rows[] = {
      {"head inside", true, CUtlBuffer::SEEK_HEAD, 2, 2, 6, 0},
      {"head beyond", true, CUtlBuffer::SEEK_HEAD, 9, 9, 9, 0},
      {"current beyond", true, CUtlBuffer::SEEK_CURRENT, 3, 9, 9, 0},
      {"current back", false, CUtlBuffer::SEEK_CURRENT, -6, 0, 6, 0},
      {"tail back", true, CUtlBuffer::SEEK_TAIL, 4, 2, 6, 0},
      {"tail forward", false, CUtlBuffer::SEEK_TAIL, -2, 8, 8, 0},
      {"negative", true, CUtlBuffer::SEEK_HEAD, -1, 6, 6, PUT},
      {"before start", true, CUtlBuffer::SEEK_TAIL, 7, 6, 6, PUT},
      {"unrepresentable", true, CUtlBuffer::SEEK_CURRENT, 0x7FFFFFFF, 6, 6, PUT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CUtlBuffer buf;
    buf.SetTextFlags(r.text, false);
    ASSERT_TRUE(buf.WriteBytes("abcdef", 6));
    ASSERT_EQ(buf.TellWrite(), 6);
    buf.SeekWrite(r.origin, r.offset);
    EXPECT_EQ(buf.TellWrite(), r.put);
    EXPECT_EQ(buf.TellMaxWrite(), r.end);
    EXPECT_EQ(buf.GetErrorBits(), r.error);
    // The capacity must exceed the end so that the byte at the end can be read below.
    ASSERT_GT(buf.Capacity(), r.end);
    const char* base = static_cast<const char*>(buf.Base());
    EXPECT_EQ(std::string(base, 6), "abcdef");
    // Bytes between the old and the new end read as zero in both kinds of
    // buffer; a text buffer also keeps a zero at the end.
    for (int i = 6; i < r.end; ++i) EXPECT_EQ(base[i], 0) << "byte " << i;
    if (r.text) {
      EXPECT_EQ(base[r.end], 0);
    }
  }
}

// The buffer is filled by writing into Base directly and then moving the end with SeekWrite.
// EXPECT_STREQ relies on the zero that a text buffer keeps at the end.
TEST(UtlBuffer, FilledByBaseAndSeekWriteLikeTheFileLoader) {
  CUtlBuffer buf;
  buf.SetTextFlags(true, true);
  ASSERT_TRUE(buf.EnsureCapacity(5));
  memcpy(buf.Base(), "hello", 5);
  buf.SeekWrite(CUtlBuffer::SEEK_HEAD, 5);
  EXPECT_EQ(buf.TellMaxWrite(), 5);
  EXPECT_STREQ(static_cast<const char*>(buf.Base()), "hello");
  EXPECT_EQ(buf.GetFlags(), CUtlBuffer::TEXT_BUFFER | CUtlBuffer::CONTAINS_CRLF);
}

// Each row first moves the read position to 1. A failed seek still stores its position: head 7 is
// kept as 7, and tail 7 gives 6-7=-1. Position 6, the end itself, is a valid place to stand.
TEST(UtlBuffer, SeekReadReportsAndClearsTheReadError) {
  struct Row {
    const char* name;
    CUtlBuffer::SeekType_t origin;
    int offset;
    bool ok;
    int pos;
  } rows[] = {
      {"head", CUtlBuffer::SEEK_HEAD, 3, true, 3},
      {"at end", CUtlBuffer::SEEK_HEAD, 6, true, 6},
      {"past end", CUtlBuffer::SEEK_HEAD, 7, false, 7},
      {"current", CUtlBuffer::SEEK_CURRENT, 2, true, 3},
      {"current past end", CUtlBuffer::SEEK_CURRENT, 6, false, 7},
      {"tail", CUtlBuffer::SEEK_TAIL, 2, true, 4},
      {"tail before start", CUtlBuffer::SEEK_TAIL, 7, false, -1},
      {"negative", CUtlBuffer::SEEK_HEAD, -2, false, -2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CUtlBuffer buf;
    FillText(buf, "abcdef");
    ASSERT_TRUE(buf.SeekRead(CUtlBuffer::SEEK_HEAD, 1));
    EXPECT_EQ(buf.SeekRead(r.origin, r.offset), r.ok);
    EXPECT_EQ(buf.TellRead(), r.pos);
    EXPECT_EQ(buf.GetErrorBits(), r.ok ? 0 : GET);
    // Nothing is readable while the error bit is set; a seek back clears it.
    if (!r.ok) {
      // The offset -pos addresses byte 0, yet nothing is returned while GET is set.
      EXPECT_EQ(buf.PeekBytes(1, -r.pos), nullptr);
      EXPECT_EQ(buf.ReadChar(), 0);
      EXPECT_TRUE(buf.SeekRead(CUtlBuffer::SEEK_HEAD, 0));
      EXPECT_EQ(buf.GetErrorBits(), 0);
      EXPECT_EQ(buf.ReadChar(), 'a');
    }
  }
}

// The read position is 2 in "abcdef". Every byte from 2+offset to 2+offset+count-1 must lie in
// 0..5. For example, 5 bytes at offset 0 would need byte 6, and offset -3 starts at -1. A zero
// count at offset 4 stands exactly at the end and succeeds. A failed peek neither moves the
// position nor sets an error bit.
TEST(UtlBuffer, PeekBytesNeedsEveryByteBeforeTheEnd) {
  struct Row {
    int count, offset;
    const char* expected;  // null: no bytes
  } rows[] = {
      {1, 0, "c"},   {4, 0, "cdef"},   {5, 0, nullptr}, {1, 3, "f"},      {1, 4, nullptr},
      {2, -2, "ab"}, {1, -3, nullptr}, {0, 4, ""},      {-1, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "count " << r.count << " offset " << r.offset);
    CUtlBuffer buf;
    FillText(buf, "abcdef");
    ASSERT_TRUE(buf.SeekRead(CUtlBuffer::SEEK_HEAD, 2));
    const char* p = static_cast<const char*>(buf.PeekBytes(r.count, r.offset));
    if (r.expected) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string(p, strlen(r.expected)), r.expected);
    } else {
      EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(buf.TellRead(), 2);
    EXPECT_EQ(buf.GetErrorBits(), 0);
  }
}

// ReadChar returns 0 both for a stored zero and at the end. Only the GET bit tells the two apart,
// and at the end the position stays at 2.
TEST(UtlBuffer, ReadCharStopsAtTheEndOfData) {
  CUtlBuffer buf;
  FillText(buf, std::string("a\0", 2));
  EXPECT_EQ(buf.ReadChar(), 'a');
  EXPECT_EQ(buf.ReadChar(), 0);  // a stored zero byte
  EXPECT_EQ(buf.GetErrorBits(), 0);
  EXPECT_EQ(buf.ReadChar(), 0);  // the end
  EXPECT_EQ(buf.GetErrorBits(), GET);
  EXPECT_EQ(buf.TellRead(), 2);
}

// The white-space bytes skipped are space, tab, LF, VT, FF and CR. Running into the end sets GET,
// and a zero byte stops the skip. A comment is consumed up to and including the line feed: "  //
// note" is 9 bytes, so the position ends at 10. A single slash is left unread.
TEST(UtlBuffer, SkipWhiteSpaceAndLineComments) {
  struct Row {
    const char* name;
    std::string text;
    bool comment;  // SkipLineComment's answer after the white space
    int pos;       // read position afterwards
    uint8_t error;
  } rows[] = {
      {"all six white-space bytes", " \t\n\v\f\rx", false, 6, 0},
      {"nothing to skip", "x ", false, 0, 0},
      {"white space to the end", " \t ", false, 3, GET},
      {"empty", "", false, 0, GET},
      {"comment through line feed", "  // note\nx", true, 10, 0},
      {"comment to the end", "//", true, 2, 0},
      {"single slash", "/x", false, 0, 0},
      {"zero byte is not white space", std::string("\0 ", 2), false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CUtlBuffer buf;
    FillText(buf, r.text);
    buf.SkipWhiteSpace();
    EXPECT_EQ(buf.SkipLineComment(), r.comment);
    EXPECT_EQ(buf.TellRead(), r.pos);
    EXPECT_EQ(buf.GetErrorBits(), r.error);
  }
  // With the error bit set neither moves.
  CUtlBuffer buf;
  FillText(buf, "  //x\n");
  // Position 99 lies past the 6-byte end, so GET is set and the position stays at 99 for the check
  // below.
  buf.SeekRead(CUtlBuffer::SEEK_HEAD, 99);
  buf.SeekRead(CUtlBuffer::SEEK_HEAD, 99);
  buf.SkipWhiteSpace();
  EXPECT_FALSE(buf.SkipLineComment());
  EXPECT_EQ(buf.TellRead(), 99);
}

// The read skips white space, needs an opening quote and stores bytes until the closing one,
// consuming it. maxLen includes the terminator: with 4, "abcdef" stores "abc" but still consumes
// up to position 8, and 0 means no limit. Without a closing quote, the zero read at the end is
// stored as well, then the terminator follows, so two zeros come after "abc" and GET is set.
TEST(UtlBuffer, ReadDelimitedStringWithoutEscapes) {
  struct Row {
    const char* name;
    std::string text;
    int maxLen;
    std::string expected;  // "#" bytes are the untouched sentinel
    int pos;
    uint8_t error;
  } rows[] = {
      {"plain", "\"abc\" x", 16, "abc", 5, 0},
      {"white space first", "  \n\"a b\"", 16, "a b", 8, 0},
      {"backslash is ordinary", "\"C:\\g\\x\"", 16, "C:\\g\\x", 8, 0},
      {"spans lines", "\"a\nb\"", 16, "a\nb", 5, 0},
      {"empty", "\"\"", 16, "", 2, 0},
      {"escape byte reads as zero",
       "\"ab\x7F"
       "cd\"",
       16, std::string("ab\0cd", 5), 7, 0},
      {"cut to max - 1", "\"abcdef\"", 4, "abc", 8, 0},
      {"exactly max - 1", "\"abc\"", 4, "abc", 5, 0},
      {"unlimited", "\"abcdefghij\"", 0, "abcdefghij", 12, 0},
      {"no closing delimiter", "\"abc", 16, std::string("abc\0", 4), 4, GET},
      {"no opening delimiter", "abc", 16, "", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CUtlBuffer buf;
    FillText(buf, r.text);
    char out[32];
    // The '#' fill shows exactly which bytes were written, including the terminator.
    memset(out, '#', sizeof out);
    buf.ReadDelimitedString(GetNoEscCharConversion(), out, r.maxLen);
    if (std::string(r.name) == "no opening delimiter") {
      EXPECT_EQ(out[0], '#');  // nothing stored
    } else {
      EXPECT_EQ(std::string(out, r.expected.size()), r.expected);
      EXPECT_EQ(out[r.expected.size()], 0);
      EXPECT_EQ(out[r.expected.size() + 1], '#');
    }
    EXPECT_EQ(buf.TellRead(), r.pos);
    EXPECT_EQ(buf.GetErrorBits(), r.error);
  }
}

// With GET set before the call, only a terminator is stored.
TEST(UtlBuffer, ReadDelimitedStringAfterAnErrorStoresEmptyText) {
  CUtlBuffer buf;
  FillText(buf, "\"abc\"");
  buf.SeekRead(CUtlBuffer::SEEK_HEAD, 10);
  char out[8];
  memset(out, '#', sizeof out);
  buf.ReadDelimitedString(GetNoEscCharConversion(), out, sizeof out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], '#');
}

// The no-escape conversion uses one double quote as its delimiter. It finds no conversion for "n"
// after the escape byte and reports that 0 bytes were consumed.
TEST(UtlBuffer, NoEscapeConversion) {
  CUtlCharConversion* conv = GetNoEscCharConversion();
  EXPECT_STREQ(conv->GetDelimiter(), "\"");
  EXPECT_EQ(conv->GetDelimiterLength(), 1);
  EXPECT_EQ(conv->GetEscapeChar(), '\x7F');
  int consumed = -1;
  EXPECT_EQ(conv->FindConversion("n", 1, &consumed), 0);
  EXPECT_EQ(consumed, 0);
}

}  // namespace
