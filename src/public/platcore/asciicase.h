// ASCII case folding: the one rule for every name that compares without case
// (file names, registry roots, open modes, folder names). Only 'A'..'Z' and
// 'a'..'z' fold; every other byte compares as itself. Header-only, so that
// the diagnostics below the string tools share it; the string tools'
// caseless compare, search and suffix test build on it.
#pragma once

#include <cstddef>

inline char V_LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char V_UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// True when the first n bytes of a and b are equal ignoring ASCII case, a
// common terminator ending the comparison early. Both must be non-null.
inline bool V_EqualsCaselessN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (V_LowerAsciiChar(a[i]) != V_LowerAsciiChar(b[i])) return false;
    if (a[i] == '\0') break;
  }
  return true;
}

// True when a and b are equal ignoring ASCII case. Both must be non-null.
inline bool V_EqualsCaseless(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (V_LowerAsciiChar(*a) != V_LowerAsciiChar(*b)) return false;
    if (*a == '\0') return true;
  }
}
