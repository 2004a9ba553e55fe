// qorin.dll's version resource, read the way Windows' file properties read
// it. By default the DLL beside this program; scripts/dist points the test at
// the release DLL (QORIN_TEST_DLL) and names the commit it must carry
// (QORIN_TEST_COMMIT).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorin_version.h"
#include "qtest/qtest.h"

namespace {

std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  return w;
}

std::string Narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

std::wstring DllPath() { return Widen(EnvOr("QORIN_TEST_DLL", qtest::ExeDir() + "qorin.dll")); }

std::vector<unsigned char> ReadVersionInfo() {
  std::wstring path = DllPath();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data())) info.clear();
  return info;
}

TEST(VersionResource, FixedPartCarriesTheVersionFile) {
  std::vector<unsigned char> info = ReadVersionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource in " << Narrow(DllPath().c_str());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD ms = MAKELONG(QORIN_VERSION_MINOR, QORIN_VERSION_MAJOR);
  const DWORD ls = MAKELONG(0, QORIN_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
}

TEST(VersionResource, TextsNameVersionAndCommit) {
  std::vector<unsigned char> info = ReadVersionInfo();
  ASSERT_FALSE(info.empty());
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_GE(len, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x409);
  EXPECT_EQ(translation->codePage, 1200);

  const std::string commit = EnvOr("QORIN_TEST_COMMIT", QORIN_BUILD_COMMIT);
  struct Row {
    const wchar_t* key;
    std::string expected;  // empty: any non-empty text
  };
  const Row rows[] = {
      {L"FileVersion", QORIN_VERSION},
      {L"ProductVersion", std::string(QORIN_VERSION) + " (" + commit + ")"},
      {L"Commit", commit},
      {L"OriginalFilename", "qorin.dll"},
      {L"ProductName", "qorin.dll"},
      {L"FileDescription", ""},
      {L"CompanyName", ""},
  };
  for (const Row& row : rows) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + row.key;
    SCOPED_TRACE(Narrow(query.c_str()));
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &len));
    std::string value = Narrow(text);
    if (row.expected.empty()) {
      EXPECT_FALSE(value.empty());
    } else {
      EXPECT_EQ(value, row.expected);
    }
  }
}

// The release version is the library's own; what games are told stays the
// fixed legacy text.
TEST(VersionResource, GamesStillGetTheLegacyVersionText) {
  HMODULE dll = LoadLibraryW(DllPath().c_str());
  ASSERT_NE(dll, nullptr);
  using GetVersionFn = int(__cdecl*)(char*, int32_t);
  auto getVersion = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(dll, "QorinGetVersion")));
  ASSERT_NE(getVersion, nullptr);
  char text[16];
  qtest::Fill(text, sizeof(text));
  EXPECT_EQ(getVersion(text, sizeof(text)), 1);
  EXPECT_STREQ(text, "1.0.0.0");
}

}  // namespace
