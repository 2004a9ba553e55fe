// Fuzzes the Unicode converters: round trips between UTF-8, UTF-16 and
// UTF-32 must agree, no converter writes past the size it is given, and the
// needed-size answer equals what a real conversion returns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "utilcore/strtools_unicode.h"

namespace {

[[noreturn]] void Fail(const char* what) { fuzz::Fail("fuzz_unicode", what); }

template <typename In, typename Out>
using Converter = int (*)(const In*, Out*, int, uint32_t);

// Converts into an exact-size heap block (the sanitizer sees any overrun);
// checks the result against the needed size. Returns the output text.
template <typename In, typename Out>
std::basic_string<Out> Run(Converter<In, Out> convert, const In* in, int outBytes, uint32_t flags) {
  const int need = convert(in, nullptr, 0, flags);
  char* block = static_cast<char*>(malloc(size_t(outBytes > 0 ? outBytes : 1)));
  Out* out = reinterpret_cast<Out*>(block);
  const int result = convert(in, outBytes > 0 ? out : reinterpret_cast<Out*>(block), outBytes, flags);
  std::basic_string<Out> text;
  const int units = outBytes / int(sizeof(Out));
  if (units == 0) {
    if (result != 0) Fail("a buffer without room for a terminator gave a result");
  } else {
    int len = 0;
    while (len < units && out[len]) ++len;
    if (len == units) Fail("output not terminated inside the buffer");
    text.assign(out, size_t(len));
    const int written = (len + 1) * int(sizeof(Out));
    if (result == 0) {
      if (len != 0) Fail("result 0 with a non-empty output");
      if (need != 0) Fail("result 0 for a conversion that can succeed");
    } else if (result == need) {
      // complete, or cut with the needed size reported
      if (written != need && !(flags & UTF_REPORT_NEEDED)) Fail("cut output reported the full need");
    } else {
      if (result != written) Fail("result is not the bytes written");
      // need 0: the complete conversion fails, but the cut came first
      if (need != 0 && written >= need) Fail("a complete conversion did not return the need");
    }
  }
  free(block);
  return text;
}

template <typename In, typename Out>
std::basic_string<Out> Full(Converter<In, Out> convert, const In* in, uint32_t flags) {
  const int need = convert(in, nullptr, 0, flags);
  if (need == 0) return std::basic_string<Out>();
  std::basic_string<Out> text = Run(convert, in, need, flags);
  if (int((text.size() + 1) * sizeof(Out)) != need) Fail("needed size differs from the conversion");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t flags = data[0] & 0x0F;
  const int outBytes = data[1];  // a small size for the bounded runs
  data += 2;
  size -= 2;

  int (*const utf8To16)(const char*, char16_t*, int, uint32_t) = V_ConvertUTF8ToUTF16;
  int (*const utf16To8)(const char16_t*, char*, int, uint32_t) = V_UTF16ToUTF8;

  // The bytes as UTF-8.
  std::string utf8(reinterpret_cast<const char*>(data), size);
  utf8 = utf8.c_str();
  Run(utf8To16, utf8.c_str(), outBytes, flags);
  std::u16string a16 = Full(utf8To16, utf8.c_str(), flags);
  std::string a8 = Full(utf16To8, a16.c_str(), flags);
  // Whatever came out is valid now: converting back and forth is stable.
  if (Full(utf8To16, a8.c_str(), UTF_FAIL_INVALID) != a16) Fail("UTF-8 -> UTF-16 -> UTF-8 not stable");

  // The bytes as UTF-16 units.
  std::u16string utf16(size / 2, u'\0');
  memcpy(&utf16[0], data, utf16.size() * 2);
  utf16 = utf16.c_str();
  Run(utf16To8, utf16.c_str(), outBytes, flags);
  std::string b8 = Full(utf16To8, utf16.c_str(), flags);
  std::u16string b16 = Full(utf8To16, b8.c_str(), flags);
  if (Full(utf16To8, b16.c_str(), UTF_FAIL_INVALID) != b8) Fail("UTF-16 -> UTF-8 -> UTF-16 not stable");

  // The bytes as UTF-32 values: both direct conversions agree with the
  // conversions through the other encoding.
  std::u32string utf32(size / 4, U'\0');
  memcpy(&utf32[0], data, utf32.size() * 4);
  utf32 = utf32.c_str();
  Run(V_ConvertUTF32ToUTF8, utf32.c_str(), outBytes, flags);
  Run(V_ConvertUTF32ToUTF16, utf32.c_str(), outBytes, flags);
  std::string c8 = Full(V_ConvertUTF32ToUTF8, utf32.c_str(), flags);
  std::u16string c16 = Full(V_ConvertUTF32ToUTF16, utf32.c_str(), flags);
  if (Full(utf8To16, c8.c_str(), UTF_FAIL_INVALID) != c16) Fail("UTF-32 -> UTF-8 disagrees with -> UTF-16");
  if (Full(utf16To8, c16.c_str(), UTF_FAIL_INVALID) != c8) Fail("UTF-32 -> UTF-16 disagrees with -> UTF-8");
  return 0;
}
