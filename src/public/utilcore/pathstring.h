// A path held in absolute form, for one file operation.
#pragma once

#include "utilcore/strtools.h"

// Built from a UTF-8 path (or null): the absolute form is V_MakeAbsolutePath
// (no starting directory) followed by V_CollapseSlashPairs, in a buffer of
// MAX_UNICODE_PATH_IN_UTF8 bytes; empty for a null path. On Windows the wide
// form carries the long-path prefix ("\\?\" or "\\?\UNC\") and is built on
// first request. Make one per operation and discard it.
class CPathString {
 public:
  explicit CPathString(const char* path = nullptr);
  CPathString(const CPathString&) = delete;
  CPathString& operator=(const CPathString&) = delete;
  ~CPathString();

  // The absolute UTF-8 form ("" when built from null).
  const char* GetAbsolutePath() const { return m_pAbsolute ? m_pAbsolute : ""; }
#ifdef _WIN32
  // The wide form with the long-path prefix, built once. An invalid UTF-8 path
  // leaves only the prefix.
  const wchar_t* GetWCharPathPrefixed();
#endif

 private:
  char* m_pAbsolute = nullptr;
  wchar_t* m_pWide = nullptr;
};
