// Conversion between UTF-8, UTF-16 and UTF-32.
//
// Inputs are NUL-terminated. Each converter takes (input, output or null,
// output size in BYTES, flags) and returns a byte count that includes the
// terminator: with a null output, the size the whole conversion needs; else the
// bytes written. A character is never split at the end of the output; a null
// input asserts "invalid input pointer", empties the output and returns 0.
// Acceptable code points: <= 0x10FFFF, not a surrogate, low 16 bits not
// 0xFFFE/0xFFFF, not in 0xFDD0..0xFDEF. Invalid characters become '?' unless
// a flag says otherwise.
#pragma once

#include <cstdint>
#ifdef _WIN32
#include <string>
#endif

enum : uint32_t {
  UTF_SKIP_INVALID = 0x01,   // invalid characters produce nothing
  UTF_FAIL_INVALID = 0x02,   // first invalid character: empty output, result 0
  UTF_IGNORED_FLAG = 0x04,   // accepted and ignored
  UTF_REPORT_NEEDED = 0x08,  // output too small: result is the full needed size
};

int V_UTF16ToUTF8(const char16_t* in, char* out, int outBytes, uint32_t flags);
int V_ConvertUTF8ToUTF16(const char* in, char16_t* out, int outBytes, uint32_t flags);
int V_ConvertUTF32ToUTF8(const char32_t* in, char* out, int outBytes, uint32_t flags);
int V_ConvertUTF32ToUTF16(const char32_t* in, char16_t* out, int outBytes, uint32_t flags);

#ifdef _WIN32
// Windows' wchar_t is a UTF-16 unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
inline int V_UTF16ToUTF8(const wchar_t* in, char* out, int outBytes, uint32_t flags) {
  return V_UTF16ToUTF8(reinterpret_cast<const char16_t*>(in), out, outBytes, flags);
}
inline int V_ConvertUTF8ToUTF16(const char* in, wchar_t* out, int outBytes, uint32_t flags) {
  return V_ConvertUTF8ToUTF16(in, reinterpret_cast<char16_t*>(out), outBytes, flags);
}
// UTF-8 text as UTF-16 for a system call (file names, registry names): empty
// for a null or empty text and for text that is not valid UTF-8 (nothing is
// replaced, so a bad name never reaches the system as another name).
inline std::wstring V_UTF8ToWide(const char* utf8) {
  if (!utf8) return std::wstring();
  int bytes = V_ConvertUTF8ToUTF16(utf8, static_cast<wchar_t*>(nullptr), 0, UTF_FAIL_INVALID);
  if (bytes <= int(sizeof(wchar_t))) return std::wstring();
  std::wstring wide(size_t(bytes) / sizeof(wchar_t), L'\0');
  if (V_ConvertUTF8ToUTF16(utf8, &wide[0], bytes, UTF_FAIL_INVALID) != bytes) return std::wstring();
  wide.resize(wide.size() - 1);
  return wide;
}
#endif
