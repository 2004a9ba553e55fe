// A path held in absolute form, for one file operation.
#pragma once

#include "utilcore/strtools.h"

// Built from a UTF-8 path (or null): the absolute form is V_MakeAbsolutePath
// (no starting directory) followed by V_CollapseSlashPairs, in a buffer of
// MAX_UNICODE_PATH_IN_UTF8 bytes; empty for a null path. The wide form is
// built on first request. Make one per operation and discard it.
class CPathString {
 public:
  explicit CPathString(const char* path = nullptr);
  CPathString(const CPathString&) = delete;
  CPathString& operator=(const CPathString&) = delete;
  ~CPathString();

  // The absolute UTF-8 form ("" when built from null).
  const char* GetAbsolutePath() const { return m_pAbsolute ? m_pAbsolute : ""; }
  // The UTF-16 form with the long-path prefix ("\\?\" or "\\?\UNC\"), built
  // once and kept. A path that is not valid UTF-8 or does not fit 32767 units
  // leaves only the prefix, which no file operation accepts.
  const char16_t* GetUTF16PathPrefixed();
#ifdef _WIN32
  const wchar_t* GetWCharPathPrefixed() { return reinterpret_cast<const wchar_t*>(GetUTF16PathPrefixed()); }
#endif

 private:
  char* m_pAbsolute = nullptr;
  char16_t* m_pWide = nullptr;
};
