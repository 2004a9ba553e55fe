// Fuzzes the path operations with exact-size heap buffers: none may write
// past its buffer or leave it unterminated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "utilcore/strtools.h"

namespace {

// Reports under the "fuzz_paths" tag and aborts.
[[noreturn]] void Fail(const char* what) { fuzz::Fail("fuzz_paths", what); }

// A heap copy of `text` in a block of exactly `size` bytes (at least the text).
char* Copy(const std::string& text, size_t size) {
  // An exact-size block lets the sanitizers flag any write past it; size must be at least
  // text.size() + 1.
  char* block = static_cast<char*>(malloc(size));
  memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

void CheckTerminated(const char* block, int size, const char* what) {
  // Only a positive size can be checked; a size of 0 gives the callee no room.
  if (size > 0 && !memchr(block, 0, size_t(size))) Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the output size, 0 to 255; size 0 still allocates one byte below.
  const int outSize = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  // Cuts the input at its first NUL, so strlen on the copies matches path.size().
  input = input.c_str();
  // "path\nstartingDir"
  std::string path = input, start;
  bool hasStart = false;
  // Splits at the first newline: "a/b\n/c" gives path "a/b" and start "/c".
  size_t nl = input.find('\n');
  if (nl != std::string::npos) {
    path = input.substr(0, nl);
    start = input.substr(nl + 1);
    hasStart = true;
  }

  for (char separator : {'/', '\\'}) {
    char* p = Copy(path, path.size() + 1);
    V_RemoveDotSlashes(p, separator);
    if (strlen(p) > path.size()) Fail("V_RemoveDotSlashes grew the path");
    free(p);
  }

  char* collapsed = Copy(path, path.size() + 1);
  V_CollapseSlashPairs(collapsed);
  if (strlen(collapsed) > path.size()) Fail("V_CollapseSlashPairs grew the path");
  // A leading separator pair, as in "//host", must survive collapsing.
  if (path.size() >= 2 && V_IsPathSeparator(path[0]) && V_IsPathSeparator(path[1]) &&
      !(V_IsPathSeparator(collapsed[0]) && V_IsPathSeparator(collapsed[1])))
    Fail("V_CollapseSlashPairs lost the leading pair");
  free(collapsed);

  char* dest = static_cast<char*>(malloc(size_t(outSize > 0 ? outSize : 1)));
  bool copied = V_CopyDirectory(path.c_str(), outSize > 0 ? dest : dest, outSize);
  CheckTerminated(dest, outSize, "V_CopyDirectory left no terminator");
  // A reported copy needs an outSize of at least 2 and must be a prefix of the path.
  if (copied && (outSize < 2 || strncmp(dest, path.c_str(), strlen(dest)) != 0))
    Fail("V_CopyDirectory copied something that is not a prefix");
  free(dest);
  char* same = Copy(path, path.size() + 1);
  // Source and destination share one block.
  V_CopyDirectory(same, same, int(path.size() + 1));
  free(same);

  char* absolute = static_cast<char*>(malloc(size_t(outSize > 0 ? outSize : 1)));
  // Without a newline no start directory is passed.
  V_MakeAbsolutePath(absolute, outSize, path.c_str(), hasStart ? start.c_str() : nullptr);
  CheckTerminated(absolute, outSize, "V_MakeAbsolutePath left no terminator");
  free(absolute);

  char* base = static_cast<char*>(malloc(size_t(outSize > 0 ? outSize : 1)));
  V_CopyBaseName(path.c_str(), base, outSize);
  CheckTerminated(base, outSize, "V_CopyBaseName left no terminator");
  V_CopyExtension(path.c_str(), base, outSize);
  CheckTerminated(base, outSize, "V_CopyExtension left no terminator");
  free(base);

  char* truncated = Copy(path, path.size() + 1);
  // The returned length must equal the truncated string's length.
  if (V_TruncateToDirectory(truncated) != int(strlen(truncated))) Fail("V_TruncateToDirectory length");
  free(truncated);
  return 0;
}
