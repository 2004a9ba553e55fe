// UTF-8 / UTF-16 / UTF-32 conversion: one decode step per input encoding, one
// encoder per output encoding, one conversion loop for all four pairs.
#include "utilcore/strtools_unicode.h"

#include <climits>

#include "platcore/platform.h"

namespace {

struct Decoded {
  uint32_t cp;
  // consumed is at least 1 in every decoder, so each conversion loop always advances.
  int consumed;  // input units this character takes
  bool valid;
};

bool IsAcceptable(uint32_t cp) {
  // Rejects values above 0x10FFFF, surrogates, the last two values of every plane, and U+FDD0 to
  // U+FDEF.
  return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && (cp & 0xFFFE) != 0xFFFE &&
         !(cp >= 0xFDD0 && cp <= 0xFDEF);
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Reads one character at a non-NUL position; never looks past a NUL.
struct Utf8Source {
  using Unit = char;
  static Decoded Decode(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    unsigned char lead = s[0];
    if (lead < 0x80) return {lead, 1, true};
    // A stray continuation byte or a lead above 0xF7 is rejected one byte at a time.
    if (lead < 0xC0 || lead > 0xF7) return {0, 1, false};
    int trail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three trail
    // bytes. For example, C3 A9 gives 0x03, then 0xE9.
    uint32_t cp = lead & (0x3F >> trail);
    for (int i = 1; i <= trail; ++i) {
      // A NUL is not a continuation byte, so this check also stops decoding at the terminator. The
      // bad byte is read again as the next character's start.
      if (!IsContinuation(s[i])) return {0, i, false};  // cut short: the bad byte is not taken
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are invalid but consume their full length: C0 80 decodes to 0 and takes both
    // bytes.
    if (cp < kMinimum[trail]) return {cp, trail + 1, false};
    // A surrogate pair written as two three-byte forms is one character.
    if (trail == 2 && cp >= 0xD800 && cp <= 0xDBFF && s[3] == 0xED && s[4] >= 0xB0 && s[4] <= 0xBF &&
        IsContinuation(s[5])) {
      uint32_t low = 0xD000 | uint32_t(s[4] & 0x3F) << 6 | (s[5] & 0x3F);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      return {cp, 6, IsAcceptable(cp)};
    }
    return {cp, trail + 1, IsAcceptable(cp)};
  }
};

struct Utf16Source {
  using Unit = char16_t;
  static Decoded Decode(const char16_t* s) {
    uint32_t u = s[0];
    if (u >= 0xD800 && u <= 0xDBFF) {
      uint32_t low = s[1];
      // A high surrogate without a following low one is invalid and takes only itself. A lone low
      // surrogate falls to the line below and fails IsAcceptable.
      if (low < 0xDC00 || low > 0xDFFF) return {u, 1, false};
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      return {cp, 2, IsAcceptable(cp)};
    }
    return {u, 1, IsAcceptable(u)};
  }
};

struct Utf32Source {
  using Unit = char32_t;
  static Decoded Decode(const char32_t* s) { return {uint32_t(s[0]), 1, IsAcceptable(s[0])}; }
};

struct Utf8Sink {
  using Unit = char;
  static int Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }
  static void Write(char* out, uint32_t cp) {
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    switch (Length(cp)) {
      case 1: o[0] = uint8_t(cp); break;
      case 2:
        o[0] = uint8_t(0xC0 | cp >> 6);
        o[1] = uint8_t(0x80 | (cp & 0x3F));
        break;
      case 3:
        o[0] = uint8_t(0xE0 | cp >> 12);
        o[1] = uint8_t(0x80 | (cp >> 6 & 0x3F));
        o[2] = uint8_t(0x80 | (cp & 0x3F));
        break;
      default:
        o[0] = uint8_t(0xF0 | cp >> 18);
        o[1] = uint8_t(0x80 | (cp >> 12 & 0x3F));
        o[2] = uint8_t(0x80 | (cp >> 6 & 0x3F));
        o[3] = uint8_t(0x80 | (cp & 0x3F));
    }
  }
};

struct Utf16Sink {
  using Unit = char16_t;
  static int Length(uint32_t cp) { return cp < 0x10000 ? 1 : 2; }
  static void Write(char16_t* out, uint32_t cp) {
    if (cp < 0x10000) {
      out[0] = char16_t(cp);
    } else {
      cp -= 0x10000;
      out[0] = char16_t(0xD800 + (cp >> 10));
      out[1] = char16_t(0xDC00 + (cp & 0x3FF));
    }
  }
};

// Bytes a complete conversion of `in` needs, terminator included; 0 when it
// would fail (UTF_FAIL_INVALID and an invalid character).
template <typename Source, typename Sink>
int NeededBytes(const typename Source::Unit* in, uint32_t flags) {
  // Starts at 1 for the terminator. long long avoids overflow on huge inputs before the clamp to
  // INT_MAX.
  long long units = 1;
  while (*in) {
    Decoded d = Source::Decode(in);
    in += d.consumed;
    if (d.valid)
      units += Sink::Length(d.cp);
    else if (flags & UTF_SKIP_INVALID)
      continue;
    else if (flags & UTF_FAIL_INVALID)
      return 0;
    else
      units += 1;  // '?'
  }
  long long bytes = units * (long long)sizeof(typename Sink::Unit);
  return bytes > INT_MAX ? INT_MAX : int(bytes);
}

template <typename Source, typename Sink>
int Convert(const typename Source::Unit* in, typename Sink::Unit* out, int outBytes, uint32_t flags) {
  using OutUnit = typename Sink::Unit;
  constexpr int kUnit = int(sizeof(OutUnit));
  if (!in) {
    QASSERT_FAILED("Assertion Failed: invalid input pointer");
    if (out && outBytes >= kUnit) out[0] = 0;
    return 0;
  }
  // A null output turns the call into a size query.
  if (!out) return NeededBytes<Source, Sink>(in, flags);
  if (outBytes < kUnit) return 0;
  const int room = outBytes / kUnit - 1;  // units, without the terminator

  int pos = 0;
  while (*in) {
    Decoded d = Source::Decode(in);
    if (!d.valid) {
      // Skipping takes precedence when both UTF_SKIP_INVALID and UTF_FAIL_INVALID are set.
      if (flags & UTF_SKIP_INVALID) {
        in += d.consumed;
        continue;
      }
      if (flags & UTF_FAIL_INVALID) {
        // Failing discards any output already written.
        out[0] = 0;
        return 0;
      }
      d.cp = '?';
    }
    int length = Sink::Length(d.cp);
    // A character that does not fit is not written in part; output ends before it. Example: UTF-16
    // with outBytes 8 gives room 3, so "abcd" stores "abc". It returns 8, or 10 with
    // UTF_REPORT_NEEDED, which exceeds outBytes and lets a caller such as CPathString detect the
    // cut.
    if (length > room - pos) {
      out[pos] = 0;
      if (!(flags & UTF_REPORT_NEEDED)) return (pos + 1) * kUnit;
      int rest = NeededBytes<Source, Sink>(in + d.consumed, flags);
      // The rest is measured with the same flags, so a later invalid character under
      // UTF_FAIL_INVALID still fails the whole call.
      if (rest == 0) {  // the complete conversion fails
        out[0] = 0;
        return 0;
      }
      long long total = (long long)(pos + length) * kUnit + rest;
      return total > INT_MAX ? INT_MAX : int(total);
    }
    Sink::Write(out + pos, d.cp);
    pos += length;
    in += d.consumed;
  }
  out[pos] = 0;
  return (pos + 1) * kUnit;
}

}  // namespace

int V_UTF16ToUTF8(const char16_t* in, char* out, int outBytes, uint32_t flags) {
  return Convert<Utf16Source, Utf8Sink>(in, out, outBytes, flags);
}

int V_ConvertUTF8ToUTF16(const char* in, char16_t* out, int outBytes, uint32_t flags) {
  return Convert<Utf8Source, Utf16Sink>(in, out, outBytes, flags);
}

int V_ConvertUTF32ToUTF8(const char32_t* in, char* out, int outBytes, uint32_t flags) {
  return Convert<Utf32Source, Utf8Sink>(in, out, outBytes, flags);
}

int V_ConvertUTF32ToUTF16(const char32_t* in, char16_t* out, int outBytes, uint32_t flags) {
  return Convert<Utf32Source, Utf16Sink>(in, out, outBytes, flags);
}
