// Bounded string, number and path tools.
#include "utilcore/strtools.h"

#include <cstdio>
#include <cstring>

#include "platcore/platform.h"
#include "platcore/platseam.h"

namespace {

inline char FoldUpper(char c) { return V_UpperAsciiChar(c); }

// strlen that never looks at more than `limit` bytes; `limit` when no NUL.
int BoundedLength(const char* s, int limit) {
  // Stops at the first NUL inside the first limit bytes, so an unterminated buffer is never read
  // past limit; limit is cast to size_t and must not be negative.
  const void* nul = memchr(s, 0, size_t(limit));
  return nul ? int(static_cast<const char*>(nul) - s) : limit;
}

// Only called for bytes that already differ, so the result is -1 or 1, never 0. The bytes compare
// as signed chars, so bytes 0x80 to 0xFF sort below ASCII.
int CompareSigned(char a, char b) {
  signed char sa = static_cast<signed char>(a), sb = static_cast<signed char>(b);
  return sa < sb ? -1 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Copying, appending, comparing

void V_CopyString(char* pDest, const char* pSrc, int maxLen) {
  QASSERT_MSG(maxLen == 0 || pDest != nullptr, "maxLen == 0 || pDest != NULL");
  QASSERT_MSG(pSrc != nullptr, "pSrc != NULL");
  if (maxLen <= 0 || !pDest) return;
  // A null source copies as the empty string. At most maxLen - 1 bytes are taken, so maxLen 4 and
  // "hello" give "hel".
  int n = pSrc ? BoundedLength(pSrc, maxLen - 1) : 0;
  // memmove lets pDest and pSrc overlap.
  memmove(pDest, pSrc ? pSrc : "", size_t(n));
  pDest[n] = '\0';
}

void V_AppendString(char* pDest, const char* pSrc, int maxLen) {
  QASSERT_MSG(pDest != nullptr, "dest != NULL");
  QASSERT_MSG(pSrc != nullptr, "src != NULL");
  if (!pDest || !pSrc || maxLen <= 0) return;
  int len = BoundedLength(pDest, maxLen);
  // len equal to maxLen means pDest has no NUL in its first maxLen bytes, so nothing is appended.
  if (len >= maxLen) return;
  // V_CopyString gets only the remaining room and keeps a terminator in it: maxLen 8 and a current
  // "abc" leave 5 bytes, so at most 4 more characters.
  V_CopyString(pDest + len, pSrc, maxLen - len);
}

char* V_AppendChars(char* pDest, const char* pSrc, int destSize, int maxChars) {
  QASSERT_MSG(pDest != nullptr, "pDest != NULL");
  QASSERT_MSG(pSrc != nullptr, "pSrc != NULL");
  if (!pDest || !pSrc || destSize <= 0) return pDest;
  int destLen = BoundedLength(pDest, destSize);
  if (destLen >= destSize) return pDest;  // unterminated: nothing fits
  int room = destSize - destLen - 1;
  // A negative maxChars means no limit but the room. For example, destSize 10, current "abc" and
  // maxChars 2 give room 6 and limit 2.
  int limit = (maxChars >= 0 && maxChars < room) ? maxChars : room;
  int n = BoundedLength(pSrc, limit);
  if (n <= 0) return pDest;
  memmove(pDest + destLen, pSrc, size_t(n));
  pDest[destLen + n] = '\0';
  return pDest;
}

namespace {

// The loop both bounded comparisons share; null strings compare as empty.
int CompareBytes(const char* s1, const char* s2, int n, bool fold) {
  if (!s1) s1 = "";
  if (!s2) s2 = "";
  for (int i = 0; i < n; ++i) {
    char a = fold ? FoldUpper(s1[i]) : s1[i];
    char b = fold ? FoldUpper(s2[i]) : s2[i];
    // On a difference the first differing byte decides. If one string ends first, its NUL is
    // compared as a signed value against the other's next byte.
    if (a != b) return CompareSigned(a, b);
    if (a == '\0') break;
  }
  // Also the result when n is 0, whatever the strings hold.
  return 0;
}

}  // namespace

int V_CompareBounded(const char* s1, const char* s2, int count) {
  QASSERT_MSG(count >= 0, "count >= 0");
  QASSERT_MSG(count == 0 || s1 != nullptr, "count == 0 || s1 != NULL");
  QASSERT_MSG(count == 0 || s2 != nullptr, "count == 0 || s2 != NULL");
  return CompareBytes(s1, s2, count, false);
}

int V_CompareBoundedCaseless(const char* s1, const char* s2, int n) {
  QASSERT_MSG(n >= 0, "n >= 0");
  QASSERT_MSG(n == 0 || s1 != nullptr, "n == 0 || s1 != NULL");
  QASSERT_MSG(n == 0 || s2 != nullptr, "n == 0 || s2 != NULL");
  return CompareBytes(s1, s2, n, true);
}

const char* V_FindCaseless(const char* pStr, const char* pSearch) {
  QASSERT_MSG(pStr != nullptr, "pStr != NULL");
  QASSERT_MSG(pSearch != nullptr, "pSearch != NULL");
  // An empty search string finds nothing rather than matching at pStr.
  if (!pStr || !pSearch || !*pSearch) return nullptr;
  char first = FoldUpper(*pSearch);
  for (const char* p = pStr; *p; ++p) {
    if (FoldUpper(*p) != first) continue;
    const char* a = p + 1;
    const char* b = pSearch + 1;
    while (*b && FoldUpper(*a) == FoldUpper(*b)) ++a, ++b;
    if (!*b) return p;
    // When pStr runs out during a partial match, no later start can hold all of pSearch, so the
    // scan ends.
    if (!*a) break;  // the rest of pStr is shorter than pSearch
  }
  return nullptr;
}

const char* V_EndsWithCaseless(const char* str, const char* suffix) {
  if (!str || !suffix) return nullptr;
  size_t len = strlen(str), suffixLen = strlen(suffix);
  if (suffixLen > len) return nullptr;
  // The result points into str where the matching suffix starts, so a caller can cut there. An
  // empty suffix gives str + strlen(str).
  const char* start = str + (len - suffixLen);
  for (size_t i = 0; i < suffixLen; ++i)
    if (FoldUpper(start[i]) != FoldUpper(suffix[i])) return nullptr;
  return start;
}

char* V_LowerAscii(char* str) {
  if (!str) return str;
  for (char* p = str; *p; ++p) *p = V_LowerAsciiChar(*p);
  return str;
}

// ---------------------------------------------------------------------------
// Formatting and numbers

namespace {

// The formatting all three share, after their own argument checks.
int FormatBounded(char* pDest, int bufferLen, const char* pFormat, va_list args, bool* pTruncated) {
  // Preset to true so that each early return below reports a cut.
  if (pTruncated) *pTruncated = true;
  if (bufferLen <= 0 || !pDest) return 0;
  if (!pFormat) {
    pDest[0] = '\0';
    return 0;
  }
  // vsnprintf consumes args, so the caller's va_list cannot be reused afterwards without va_copy.
  int written = vsnprintf(pDest, size_t(bufferLen), pFormat, args);
  if (written >= 0 && written < bufferLen) {
    if (pTruncated) *pTruncated = false;
    return written;
  }
  // Cut (or a formatting error; some runtimes report a cut as -1 too).
  pDest[bufferLen - 1] = '\0';
  // A cut returns the bytes kept, not the full length: bufferLen 4 and "hello" store "hel" and
  // return 3.
  return written >= bufferLen ? bufferLen - 1 : int(strlen(pDest));
}

}  // namespace

int V_FormatIntoArgsTruncated(char* pDest, int bufferLen, const char* pFormat, va_list args, bool* pTruncated) {
  QASSERT_MSG(bufferLen > 0, "bufferLen > 0");
  QASSERT_MSG(bufferLen == 0 || pDest != nullptr, "bufferLen == 0 || pDest != NULL");
  QASSERT_MSG(pFormat != nullptr, "pFormat != NULL");
  return FormatBounded(pDest, bufferLen, pFormat, args, pTruncated);
}

int V_FormatIntoArgs(char* pDest, int bufferLen, const char* pFormat, va_list args) {
  QASSERT_MSG(bufferLen > 0, "bufferLen > 0");
  QASSERT_MSG(pDest != nullptr, "pDest != NULL");
  QASSERT_MSG(pFormat != nullptr, "pFormat != NULL");
  return FormatBounded(pDest, bufferLen, pFormat, args, nullptr);
}

int V_FormatInto(char* pDest, int bufferLen, const char* pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  int n = V_FormatIntoArgs(pDest, bufferLen, pFormat, args);
  va_end(args);
  return n;
}

int V_atoi(const char* text, const char** pEnd) {
  if (!text) {
    QASSERT_FAILED("Assertion Failed: NULL buffer passed to V_atoi()");
    if (pEnd) *pEnd = nullptr;
    return 0;
  }
  const char* p = text;
  bool negative = false;
  // The sign applies to every form below, so "-0x10" gives -16.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Unsigned arithmetic: out-of-range input wraps instead of overflowing.
  uint32_t value = 0;
  const char* end = text;
  // Example: "0x1F" gives 31 with end just past 'F'. "0xg" gives 0 with end on the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    end = p + 1;  // the 'x' when no hex digit follows
    for (const char* q = p + 2;; ++q) {
      int digit;
      if (*q >= '0' && *q <= '9')
        digit = *q - '0';
      else if (*q >= 'a' && *q <= 'f')
        digit = *q - 'a' + 10;
      else if (*q >= 'A' && *q <= 'F')
        digit = *q - 'A' + 10;
      else
        break;
      value = value * 16 + uint32_t(digit);
      end = q + 1;
    }
  } else if (p[0] == '\'' && p[1] != '\0') {
    value = static_cast<unsigned char>(p[1]);
    end = p + 2;
  } else {
    for (const char* q = p; *q >= '0' && *q <= '9'; ++q) {
      value = value * 10 + uint32_t(*q - '0');
      // With no digit at all, end stays at text, so a sign alone is not reported as consumed.
      end = q + 1;
    }
  }
  if (pEnd) *pEnd = end;
  // Negation is done in unsigned arithmetic and then reinterpreted, so "-5" returns -5.
  if (negative) value = 0u - value;
  return int(value);
}

void V_BytesToHexText(const void* bytes, int count, char* out, int outSize) {
  static const char kDigits[] = "0123456789abcdef";
  QASSERT_MSG(outSize >= (count * 2) + 1, "outsize >= ( inputbytes * 2 ) + 1");
  QASSERT_MSG(outSize >= 1, "outsize >= 1");
  if (outSize < 1 || !out) return;
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  int pos = 0;
  // outSize - pos > 2 keeps room for two digits and the NUL, so output stops at a whole byte:
  // outSize 5 and three input bytes give four digits. Null bytes give an empty string.
  for (int i = 0; in && i < count && outSize - pos > 2; ++i) {
    out[pos++] = kDigits[in[i] >> 4];
    out[pos++] = kDigits[in[i] & 0x0F];
  }
  out[pos] = '\0';
}

// ---------------------------------------------------------------------------
// Paths

bool V_IsRootedPath(const char* path) {
  if (!path) return false;
  // A leading separator or a ':' anywhere counts as rooted, so both "C:foo" and "a:b\c" qualify.
  return V_IsPathSeparator(path[0]) || strchr(path, ':') != nullptr;
}

void V_SetSlashes(char* path, char separator) {
  if (!path) return;
  for (char* p = path; *p; ++p)
    if (V_IsPathSeparator(*p)) *p = separator;
}

void V_CollapseSlashPairs(char* path) {
  if (!path || !path[0]) return;
  // Equivalent to removing, in place, the character at i whenever i and i + 1
  // are separators and then moving on to i + 1, for i = 1 .. length - 2.
  size_t len = strlen(path);
  // Both indexes start at 1, so the first character is never read as part of a pair. A leading
  // double separator therefore stays: \\srv\a\\b becomes \\srv\a\b.
  size_t w = 1, r = 1;
  while (r < len) {
    if (r + 1 < len && V_IsPathSeparator(path[r]) && V_IsPathSeparator(path[r + 1])) {
      // Keeps the second separator of the pair and steps the read index past both.
      path[w++] = path[r + 1];
      r += 2;
    } else {
      path[w++] = path[r++];
    }
  }
  path[w] = '\0';
}

const char* V_FileNameOf(const char* path) {
  if (!path) return path;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (V_IsPathSeparator(*p)) name = p + 1;
  // Points just past the last separator of either kind. It is path itself when there is none, and
  // an empty string when path ends in a separator.
  return name;
}

const char* V_ExtensionOf(const char* path) {
  if (!path) return nullptr;
  size_t len = strlen(path);
  // Scanning backward makes the last dot win, and stopping at a separator ignores dots in
  // directory names. For example, "x.tar.gz" gives "gz", while "a.b\c" and "name." give null.
  for (size_t i = len; i-- > 0;) {
    if (path[i] == '.') return (i + 1 == len) ? nullptr : path + i + 1;
    if (V_IsPathSeparator(path[i])) return nullptr;
  }
  return nullptr;
}

void V_CopyExtension(const char* path, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  const char* ext = V_ExtensionOf(path);
  // Cleared first so that a path without an extension leaves "".
  out[0] = '\0';
  if (ext) V_CopyString(out, ext, outSize);
}

bool V_CopyDirectory(const char* src, char* dest, int destSize) {
  if (destSize < 1) {
    QASSERT_FAILED("Assertion Failed: destSize >= 1");
    return false;
  }
  if (!dest) return false;
  if (!src || !src[0]) {
    dest[0] = '\0';
    return false;
  }
  size_t len = strlen(src);
  // The last character is never the separator we look for.
  for (size_t i = len - 1; i-- > 0;) {
    if (!V_IsPathSeparator(src[i])) continue;
    size_t n = i + 1;
    // The copy is clipped to destSize - 1. With destSize 1, n is 0, so the result is empty and the
    // call returns false.
    if (n > size_t(destSize - 1)) n = size_t(destSize - 1);
    memmove(dest, src, n);  // dest may be src
    dest[n] = '\0';
    return n > 0;
  }
  dest[0] = '\0';
  return false;
}

int V_TruncateToDirectory(char* path) {
  if (!path) return 0;
  char* cut = path;
  for (char* p = path; *p; ++p)
    if (V_IsPathSeparator(*p)) cut = p;
  *cut = '\0';
  return int(cut - path);
}

void V_CopyBaseName(const char* in, char* out, int maxlen) {
  QASSERT_MSG(maxlen >= 1, "maxlen >= 1");
  QASSERT_MSG(in != nullptr, "in");
  QASSERT_MSG(out != nullptr, "out");
  if (maxlen < 1 || !out) return;
  if (!in) {
    out[0] = '\0';
    return;
  }
  const char* start = V_FileNameOf(in);
  // Only the file-name part is searched, and the last dot there ends the base: "dir.x\a.tar.gz"
  // gives "a.tar".
  const char* end = strrchr(start, '.');
  if (!end) end = start + strlen(start);
  size_t n = size_t(end - start);
  if (n > size_t(maxlen - 1)) n = size_t(maxlen - 1);
  memmove(out, start, n);
  out[n] = '\0';
}

void V_AppendSlash(char* path, int size) {
  if (!path || size <= 0) return;
  int len = BoundedLength(path, size);
  // An empty path, or one already ending in either separator, is left alone. An unterminated
  // buffer (len == size) falls through to the error below.
  if (len == 0 || (len < size && V_IsPathSeparator(path[len - 1]))) return;
  if (len + 1 >= size) {
    ReportError("V_AppendSlash: ran out of space on %.*s.", len, path);
    return;
  }
  // A backslash is always added, whatever separator the path already uses.
  path[len] = '\\';
  path[len + 1] = '\0';
}

bool V_RemoveDotSlashes(char* path, char separator) {
  if (!path) return false;
  // Every separator is unified first, so the scans below compare against one character only.
  V_SetSlashes(path, separator);

  // Drop every "<sep>.<sep>" down to "<sep>"; a removal can expose another.
  size_t w = 0;
  for (size_t r = 0; path[r];) {
    if (w > 0 && path[w - 1] == separator && path[r] == '.' && path[r + 1] == separator) {
      r += 2;
      continue;
    }
    path[w++] = path[r++];
  }
  path[w] = '\0';
  size_t len = w;

  // A trailing separator plus dot loses the dot: "a\." becomes "a\". Strings of two characters are
  // left alone.
  if (len > 2 && path[len - 2] == separator && path[len - 1] == '.') path[--len] = '\0';
  if (len > 1 && path[0] == '.' && path[1] == separator) {
    // Moves len - 1 bytes: the len - 2 characters after ".\" plus the NUL.
    memmove(path, path + 2, len - 1);
    len -= 2;
  }

  // Resolve "..": delete it together with the component before it and that
  // component's leading separator. Nothing before `from` can match afresh.
  size_t from = 0;
  for (;;) {
    size_t dots = len;
    for (size_t i = from; i + 1 < len; ++i) {
      // Matches ".." only as a whole component, so "a..b" and "..." are left alone.
      if (path[i] == '.' && path[i + 1] == '.' && (i == 0 || path[i - 1] == separator) &&
          (i + 2 == len || path[i + 2] == separator)) {
        dots = i;
        break;
      }
    }
    if (dots == len) return true;
    // A ".." at index 0 or 1 has no component before it to remove. The call returns false with the
    // path only partly resolved.
    if (dots <= 1) return false;
    size_t start = 0;
    for (size_t j = dots - 1; j-- > 0;) {
      if (path[j] == separator) {
        start = j;
        break;
      }
    }
    // Example with separator '\': "a\b\..\c" has dots 4 and start 1, the separator before "b".
    // Tail is 6, and moving "\c" down to index 1 leaves "a\c".
    size_t tail = dots + 2;
    memmove(path + start, path + tail, len - tail + 1);
    len -= tail - start;
    from = start >= 2 ? start - 2 : 0;
  }
}

namespace {

// out = the rooted `start`, or the working directory; false when neither is had.
bool StartAbsolute(char* out, int outSize, const char* start) {
  if (start) {
    // A start that does not fit fails rather than being cut.
    if (strlen(start) >= size_t(outSize)) return false;
    V_CopyString(out, start, outSize);
    return true;
  }
  // A failed directory query only asserts and leaves an empty start, so the parts joined after it
  // stay relative.
  if (!Plat_GetCurrentDirectory(out, size_t(outSize))) {
    QASSERT_FAILED("Assertion Failed: V_MakeAbsolutePath: _getcwd failed.");
    out[0] = '\0';
  }
  return true;
}

// V_AppendSlash + V_AppendChars of `part`; false when the whole does not fit.
bool JoinPart(char* out, int outSize, const char* part) {
  size_t len = strlen(out), add = strlen(part);
  bool slash = len > 0 && !V_IsPathSeparator(out[len - 1]);
  // The exact final length is checked before anything is written. V_AppendSlash's report therefore
  // never fires here, and out is unchanged when this returns false.
  if (len + (slash ? 1 : 0) + add >= size_t(outSize)) return false;
  V_AppendSlash(out, outSize);
  V_AppendChars(out, part, outSize, -1);
  return true;
}

}  // namespace

void V_MakeAbsolutePath(char* out, int outSize, const char* path, const char* startingDir) {
  QASSERT_MSG(out != nullptr && outSize > 0, "out != NULL && outSize > 0");
  if (!out || outSize <= 0) return;
  QASSERT_MSG(path != nullptr, "path != NULL");
  if (!path) path = "";

  // A result that does not fit would be a different, cut path (or end the
  // process in V_AppendSlash): it becomes the empty string instead.
  bool fits;
  // A rooted path is used alone. A rooted startingDir is prefixed to path. Otherwise the working
  // directory, then startingDir if given, then path are joined.
  if (V_IsRootedPath(path)) {
    fits = StartAbsolute(out, outSize, path);
  } else if (startingDir && V_IsRootedPath(startingDir)) {
    fits = StartAbsolute(out, outSize, startingDir) && JoinPart(out, outSize, path);
  } else {
    fits = StartAbsolute(out, outSize, nullptr) && (!startingDir || JoinPart(out, outSize, startingDir)) &&
           JoinPart(out, outSize, path);
  }
  if (!fits) {
    QASSERT_FAILED("Assertion Failed: V_MakeAbsolutePath: path does not fit the buffer.");
    out[0] = '\0';
    return;
  }

  // Normalizes with backslashes. A ".." above the root only asserts, and out keeps whatever
  // V_RemoveDotSlashes left in it.
  if (!V_RemoveDotSlashes(out, '\\')) {
    char message[1024];
    // V_FormatInto cuts the message at 1023 bytes for long paths.
    V_FormatInto(message, sizeof(message), "Assertion Failed: V_RemoveDotSlashes failed for \"%s\".", out);
    AssertFailed(message, false, __FILE__, __LINE__, false);
  }
}
