// CPathString: a path's absolute UTF-8 form and its long-path UTF-16 form.
#include "utilcore/pathstring.h"

#include <cstdlib>
#include <cstring>

#include "utilcore/strtools_unicode.h"

namespace {

// The UTF-8 form is converted into at most 0xFFFE bytes: 32767 units with the
// terminator, behind a prefix of at most 8 units.
constexpr int kWideBytes = 0xFFFE;

}  // namespace

CPathString::CPathString(const char* path) {
  if (!path) return;
  m_pAbsolute = static_cast<char*>(malloc(MAX_UNICODE_PATH_IN_UTF8));
  if (!m_pAbsolute) return;  // reads as the empty path
  V_MakeAbsolutePath(m_pAbsolute, MAX_UNICODE_PATH_IN_UTF8, path, nullptr);
  V_CollapseSlashPairs(m_pAbsolute);
}

CPathString::~CPathString() {
  free(m_pAbsolute);
  free(m_pWide);
}

const char16_t* CPathString::GetUTF16PathPrefixed() {
  if (m_pWide) return m_pWide;
  const char* path = GetAbsolutePath();
  const char16_t* prefix = u"\\\\?\\";
  if (strncmp(path, "\\\\?\\", 4) == 0) {
    prefix = u"";  // already carries the prefix
  } else if (path[0] == '\\' && path[1] == '\\') {
    prefix = u"\\\\?\\UNC\\";
    path += 2;
  }
  size_t prefixUnits = 0;
  while (prefix[prefixUnits]) ++prefixUnits;
  // 65542 bytes, or 65550 with the UNC prefix.
  const size_t blockBytes = prefixUnits * 2 + kWideBytes + (prefixUnits == 0 ? 8 : 0);
  m_pWide = static_cast<char16_t*>(malloc(blockBytes));
  if (!m_pWide) return u"";
  memcpy(m_pWide, prefix, prefixUnits * 2);
  char16_t* rest = m_pWide + prefixUnits;
  int written = V_ConvertUTF8ToUTF16(path, rest, kWideBytes, UTF_FAIL_INVALID | UTF_IGNORED_FLAG | UTF_REPORT_NEEDED);
  // A cut path would name another file: keep only the prefix instead.
  if (written > kWideBytes) written = 0;
  if (written == 0) rest[0] = 0;
  return m_pWide;
}
