// CPathString: the absolute UTF-8 form and the long-path UTF-16 form.
#include <gtest/gtest.h>

#include <string>

#include "platcore/platseam.h"
#include "utilcore/pathstring.h"
#include "utilcore/strtools_unicode.h"

namespace {

std::u16string ToUtf16(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  V_ConvertUTF8ToUTF16(utf8.c_str(), &out[0], int(out.size() * 2), 0);
  out.resize(out.find(u'\0'));
  return out;
}

std::string CurrentDirectory() {
  char cwd[4096];
  if (!Plat_GetCurrentDirectory(cwd, sizeof(cwd))) return "";
  std::string s(cwd);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(PathString, AbsoluteAndWideForms) {
  struct Row {
    const char* path;
    std::string absolute;
    std::u16string wide;
  } rows[] = {
      {"C:/a", "C:\\a", u"\\\\?\\C:\\a"},
      {"//srv/share/f", "\\\\srv\\share\\f", u"\\\\?\\UNC\\srv\\share\\f"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x", u"\\\\?\\C:\\x"},  // already prefixed
      {"C:/a//b/./c/../d", "C:\\a\\b\\d", u"\\\\?\\C:\\a\\b\\d"},
      {"C:/\xC3\xA9t\xC3\xA9", "C:\\\xC3\xA9t\xC3\xA9", u"\\\\?\\C:\\\u00E9t\u00E9"},
      {"rel/x", CurrentDirectory() + "\\rel\\x", u""},
  };
  rows[5].wide = u"\\\\?\\" + ToUtf16(rows[5].absolute);
  if (rows[5].absolute.compare(0, 2, "\\\\") == 0)  // a network working directory
    rows[5].wide = u"\\\\?\\UNC\\" + ToUtf16(rows[5].absolute.substr(2));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    CPathString path(row.path);
    EXPECT_EQ(std::string(path.GetAbsolutePath()), row.absolute);
    const char16_t* wide = path.GetUTF16PathPrefixed();
    EXPECT_EQ(std::u16string(wide), row.wide);
    EXPECT_EQ(path.GetUTF16PathPrefixed(), wide);  // built once
#ifdef _WIN32
    EXPECT_EQ(static_cast<const void*>(path.GetWCharPathPrefixed()), static_cast<const void*>(wide));
#endif
  }
}

TEST(PathString, NoPathIsEmpty) {
  CPathString path;
  EXPECT_STREQ(path.GetAbsolutePath(), "");
  EXPECT_EQ(std::u16string(path.GetUTF16PathPrefixed()), u"\\\\?\\");
}

TEST(PathString, UnusablePathsLeaveOnlyThePrefix) {
  // Invalid UTF-8, and a path longer than 32767 UTF-16 units: both give just
  // the prefix, which names no file, rather than a changed or cut path.
  std::string longPath = "C:/" + std::string(40000, 'n');
  const char* paths[] = {"C:/bad\xC0\x80name", longPath.c_str()};
  for (const char* p : paths) {
    SCOPED_TRACE(std::string(p).substr(0, 16));
    CPathString path(p);
    EXPECT_EQ(std::u16string(path.GetUTF16PathPrefixed()), u"\\\\?\\");
  }
  // The longest path that fits: 32766 units after the prefix.
  std::string fits = "C:/" + std::string(32766 - 3, 'n');
  CPathString path(fits.c_str());
  EXPECT_EQ(std::u16string(path.GetUTF16PathPrefixed()).size(), 4u + 32766u);
}

}  // namespace
