// Bounded C-string, path and number tools, and the byte hash.
//
// Strings are NUL-terminated UTF-8; every size argument is a signed byte count
// that includes the terminator. Character classes are ASCII only. Bytes compare
// as signed 8-bit values. Both '/' and '\\' are path separators.
// Failed preconditions are reported as assertions ("Assertion Failed: ...")
// and the function then takes the fallback its comment states. Nothing here
// allocates or keeps state.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platcore/asciicase.h"

// Size of every buffer that holds a full UTF-8 path (32767 UTF-16 units * 4).
constexpr int MAX_UNICODE_PATH_IN_UTF8 = 131068;

inline bool V_IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// ---------------------------------------------------------------------------
// Copying, appending, comparing

// Copies at most maxLen - 1 bytes of pSrc and terminates; maxLen <= 0 writes
// nothing. A null pSrc asserts and gives an empty dest (when maxLen > 0).
void V_CopyString(char* pDest, const char* pSrc, int maxLen);
// V_CopyString of pSrc behind the end of pDest with maxLen minus strlen(pDest);
// nothing is appended when pDest already fills maxLen.
void V_AppendString(char* pDest, const char* pSrc, int maxLen);
// Appends min(strlen(pSrc), maxChars) bytes (all when maxChars < 0), cut so that
// the result fits in destSize with its terminator; returns pDest.
char* V_AppendChars(char* pDest, const char* pSrc, int destSize, int maxChars);
// Compares at most count bytes as signed chars, stopping after a common
// terminator; returns -1, 0 or 1. Null strings assert and compare as empty.
int V_CompareBounded(const char* s1, const char* s2, int count);
// As V_CompareBounded after folding 'a'..'z' to 'A'..'Z'.
int V_CompareBoundedCaseless(const char* s1, const char* s2, int n);
// First position of pSearch in pStr ignoring ASCII case, or null. An empty
// search string never matches.
const char* V_FindCaseless(const char* pStr, const char* pSearch);
inline char* V_FindCaseless(char* pStr, const char* pSearch) {
  return const_cast<char*>(V_FindCaseless(static_cast<const char*>(pStr), pSearch));
}
// Pointer to where the suffix begins in str when str ends in it (ASCII case
// ignored), else null.
const char* V_EndsWithCaseless(const char* str, const char* suffix);
// Lower-cases 'A'..'Z' in place; returns str. (V_LowerAsciiChar and the
// caseless equality tests are in platcore/asciicase.h.)
char* V_LowerAscii(char* str);

// ---------------------------------------------------------------------------
// Formatting and numbers

// printf-style formatting into pDest, always terminated; returns the number of
// characters written (at most bufferLen - 1). On truncation or a formatting
// error the output is cut at bufferLen - 1. bufferLen <= 0 writes nothing and
// returns 0.
int V_FormatInto(char* pDest, int bufferLen, const char* pFormat, ...) __attribute__((format(printf, 3, 4)));
int V_FormatIntoArgs(char* pDest, int bufferLen, const char* pFormat, va_list args);
// As V_FormatIntoArgs; *pTruncated (when given) is set to whether the output
// was cut or formatting failed.
int V_FormatIntoArgsTruncated(char* pDest, int bufferLen, const char* pFormat, va_list args, bool* pTruncated);
// Parses [+|-] then 0x/0X hex digits, 'c (one character code) or decimal
// digits; no white space is skipped. *pEnd (when given) receives the position
// after the last digit used, or the start (decimal) / the 'x' (hex) when no
// digit follows. A null text asserts, stores null and returns 0.
int V_atoi(const char* text, const char** pEnd);
// Two lower-case hex digits per byte while more than 2 bytes of room remain,
// then the terminator.
void V_BytesToHexText(const void* bytes, int count, char* out, int outSize);

// ---------------------------------------------------------------------------
// Paths

// True when the path contains ':' or begins with a separator.
bool V_IsRootedPath(const char* path);
// Replaces every '/' and '\\' by separator.
void V_SetSlashes(char* path, char separator);
// Removes the first of every pair of adjacent separators at positions 1 and
// on, in one forward pass: a leading pair survives, three become two.
void V_CollapseSlashPairs(char* path);
// The character after the last separator, or the start.
const char* V_FileNameOf(const char* path);
inline char* V_FileNameOf(char* path) { return const_cast<char*>(V_FileNameOf(static_cast<const char*>(path))); }
// The text after the last '.' of the last component, or null when there is
// none or the '.' ends the path.
const char* V_ExtensionOf(const char* path);
// out = the extension (V_CopyString), or the empty string.
void V_CopyExtension(const char* path, char* out, int outSize);
// Copies the directory part with its trailing separator (the last character is
// never taken as the separator); true when something was copied. dest may be
// src.
bool V_CopyDirectory(const char* src, char* dest, int destSize);
// Cuts the path at its last separator (removing it), or empties it; returns
// the new length.
int V_TruncateToDirectory(char* path);
// The last component without its extension.
void V_CopyBaseName(const char* in, char* out, int maxlen);
// Appends '\\' to a non-empty path that does not end in a separator. When it
// does not fit, reports "V_AppendSlash: ran out of space on %s." at error
// severity (which ends the process) and writes nothing.
void V_AppendSlash(char* path, int size);
// Sets every separator to `separator`, removes "." components and resolves
// ".." components in place. False (path partly processed) when a ".." would
// climb above the start of the path.
bool V_RemoveDotSlashes(char* path, char separator);
// out = path made absolute against startingDir (when rooted), else against the
// working directory joined with a relative startingDir; separators become
// '\\' and "."/".." are resolved. Always terminated when outSize > 0.
void V_MakeAbsolutePath(char* out, int outSize, const char* path, const char* startingDir);

// ---------------------------------------------------------------------------
// Hashing

// The seed every caller passes.
constexpr uint32_t HASH_BYTES_SEED = 1047;
// 32-bit x86 MurmurHash3 of the bytes. With foldCase every 4-byte block and
// the tail are ANDed with 0xDFDFDFDF first, so bytes that differ only in bit
// 0x20 hash alike.
uint32_t V_HashBytes32(const void* data, int length, uint32_t seed, bool foldCase);
