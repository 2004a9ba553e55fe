// Crash-dump and log exports, called through qorin.dll as a legacy caller
// would. The client folder comes from the registry value "QorinClientDll";
// each test that binds runs in a fresh child, since the binding and the
// client folder live for the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qorin/qorin_api.h"
#include "qtest/qtest.h"

namespace {

using InitFn = uint32_t(__cdecl*)();
using WriteFn = uint32_t(__cdecl*)(uint32_t, uint32_t);
using WriteBuildIdFn = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);
using CommentFn = uint32_t(__cdecl*)(const char*);
using CleanupFn = int32_t(__cdecl*)(TQorinError*);

// Binding to the crash-dump module happens on the init call, not when these entries are resolved.
// Before init, every entry answers 0 and no Qorin2.dll is loaded.
struct DumpExports {
  InitFn init = qtest::QorinExport<InitFn>("QorinMiniDumpInit");
  WriteFn write = qtest::QorinExport<WriteFn>("QorinWriteMiniDumpUsingExceptionInfo");
  WriteBuildIdFn writeBuildId = qtest::QorinExport<WriteBuildIdFn>("QorinWriteMiniDumpUsingExceptionInfoWithBuildId");
  CommentFn comment = qtest::QorinExport<CommentFn>("QorinWriteMiniDumpSetComment");
  CleanupFn cleanup = qtest::QorinExport<CleanupFn>("QorinCleanup");
};

// This is the per-user key under which the client's module path is written. The library takes its
// client folder from this value.
const wchar_t kActiveProcessKey[] = L"Software\\Tamsk\\Qorin\\ActiveProcess";

// Names the client module in the registry, as an installed client does;
// removes the value again when it goes.
class ClientDllValue {
 public:
  // Each byte becomes one wide unit, which matches the text only for ASCII paths. The size passed
  // counts the terminating null.
  explicit ClientDllValue(const std::string& value) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kActiveProcessKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    std::wstring w(value.begin(), value.end());
    RegSetValueExW(m_key, L"QorinClientDll", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                   DWORD((w.size() + 1) * sizeof(wchar_t)));
  }
  // Deleting the value again keeps a later test, in this or another process, from finding this
  // folder in the registry.
  ~ClientDllValue() {
    RegDeleteValueW(m_key, L"QorinClientDll");
    RegCloseKey(m_key);
  }

 private:
  HKEY m_key = nullptr;
};

// A folder holding the stand-in (or its variant) as Qorin2.dll.
std::string FolderWithStandIn(const char* tag, const char* standIn = "Qorin2_standin.dll") {
  // The last argument FALSE lets the copy overwrite an existing file, so a reused folder still
  // gets the requested variant.
  std::string dir = qtest::MakeTempDir(tag);
  EXPECT_TRUE(CopyFileA((qtest::ExeDir() + standIn).c_str(), (dir + "\\Qorin2.dll").c_str(), FALSE));
  return dir;
}

// Returns the empty string when the module is not loaded. n is the count of characters written, so
// no terminator lands in the string.
std::string LoadedPath(const char* name) {
  HMODULE m = GetModuleHandleA(name);
  if (!m) return "";
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(m, path, MAX_PATH);
  return std::string(path, n);
}

std::vector<std::string> StandInCalls() {
  std::vector<std::string> lines;
  HMODULE m = GetModuleHandleA("Qorin2.dll");
  if (!m) return lines;
  auto log = reinterpret_cast<const char*(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(m, "Qorin2StandIn_Log")));
  std::string text = log ? log() : "";
  // Only text ended by '\n' becomes a line; a last piece without a newline is dropped.
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// The parameters are copies, so both can be rewritten: '/' becomes '\\' and letters become lower
// case before comparing, since the loaded path may differ in case and separators.
bool SamePath(std::string a, std::string b) {
  for (std::string* s : {&a, &b})
    for (char& c : *s) c = (c == '/') ? '\\' : char(tolower(static_cast<unsigned char>(c)));
  return a == b;
}

TEST(MiniDump, UnboundExportsReturnZeroAndCallNothing) {
  QTEST_IN_FRESH_PROCESS();
  DumpExports x;
  EXPECT_EQ(x.write(1, 2), 0u);
  EXPECT_EQ(x.writeBuildId(1, 2, 3), 0u);
  EXPECT_EQ(x.comment("text"), 0u);
  EXPECT_EQ(GetModuleHandleA("Qorin2.dll"), nullptr);
}

TEST(MiniDump, BoundExportsForwardAndPassResultsBack) {
  QTEST_IN_FRESH_PROCESS();
  const std::string dir = FolderWithStandIn("dump_bound");
  ClientDllValue value(dir + "\\qorinclient.dll");
  DumpExports x;
  // Init reads the registry value, loads Qorin2.dll from that value's folder and returns whatever
  // the module's own init returned.
  EXPECT_EQ(x.init(), 0x1D17u) << "the module's own init result";
  EXPECT_TRUE(SamePath(LoadedPath("Qorin2.dll"), dir + "\\Qorin2.dll")) << LoadedPath("Qorin2.dll");
  // The plain write reaches the module's build-id entry with build id 0, as the second expected
  // call shows. The next line passes 77, which is 0x4D, and it shows in the low bits of the
  // result.
  EXPECT_EQ(x.write(0xC0000005, 0x12345678), 0xD0000000u) << "build id 0 forwarded";
  EXPECT_EQ(x.writeBuildId(0xC0000005, 0x12345678, 77), 0xD000004Du);
  EXPECT_EQ(x.comment("crashed here"), 0xC0FFEEu);
  std::vector<std::string> expected = {
      "QorinMiniDumpInit",
      "WithBuildId c0000005|12345678|0",
      "WithBuildId c0000005|12345678|77",
      "SetComment crashed here",
  };
  EXPECT_EQ(StandInCalls(), expected);

  TQorinError rec = {};
  // Clean-up returns 1, frees the module and forgets the entries, so the three calls below are
  // unbound again and answer 0.
  EXPECT_EQ(x.cleanup(&rec), 1);
  EXPECT_EQ(GetModuleHandleA("Qorin2.dll"), nullptr) << "clean-up released the module";
  EXPECT_EQ(x.write(1, 2), 0u);
  EXPECT_EQ(x.writeBuildId(1, 2, 3), 0u);
  EXPECT_EQ(x.comment("after"), 0u);
}

TEST(MiniDump, ModuleWithoutInitIsStillBound) {
  QTEST_IN_FRESH_PROCESS();
  const std::string dir = FolderWithStandIn("dump_noinit", "Qorin2_standin_noinit.dll");
  ClientDllValue value(dir + "\\qorinclient.dll");
  DumpExports x;
  // Init reports 0 when the module has no init of its own, yet the other entries still forward:
  // 0xD0000007 carries build id 7.
  EXPECT_EQ(x.init(), 0u);
  EXPECT_EQ(x.writeBuildId(5, 6, 7), 0xD0000007u);
  EXPECT_EQ(x.comment("c"), 0xC0FFEEu);
}

TEST(MiniDump, SecondInitCountsTheModuleAgain) {
  QTEST_IN_FRESH_PROCESS();
  const std::string dir = FolderWithStandIn("dump_twice");
  ClientDllValue value(dir + "\\qorinclient.dll");
  DumpExports x;
  EXPECT_EQ(x.init(), 0x1D17u);
  // Each init loads the module once more. One clean-up releases only one of the two loads, but it
  // clears every entry.
  EXPECT_EQ(x.init(), 0x1D17u);
  TQorinError rec = {};
  x.cleanup(&rec);
  EXPECT_NE(GetModuleHandleA("Qorin2.dll"), nullptr) << "one of two loads is still held";
  EXPECT_EQ(x.write(1, 2), 0u) << "but the entries are forgotten";
}

TEST(MiniDump, EmptyClientFolderFallsBackToTheBareName) {
  QTEST_IN_FRESH_PROCESS();
  // A value without any separator leaves the client folder empty: the first
  // attempt is "\Qorin2.dll", the last the bare name through the search
  // order, which includes the working directory.
  const std::string dir = FolderWithStandIn("dump_empty");
  ClientDllValue value("qorinclient.dll");
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  DumpExports x;
  EXPECT_EQ(x.init(), 0x1D17u);
  EXPECT_TRUE(SamePath(LoadedPath("Qorin2.dll"), dir + "\\Qorin2.dll")) << LoadedPath("Qorin2.dll");
}

TEST(MiniDump, MissingModuleLeavesDumpsOff) {
  QTEST_IN_FRESH_PROCESS();
  const std::string dir = qtest::MakeTempDir("dump_missing");
  ClientDllValue value(dir + "\\qorinclient.dll");
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  DumpExports x;
  // The registered folder and the working directory hold no Qorin2.dll, so init answers 0 and
  // every entry stays unbound.
  EXPECT_EQ(x.init(), 0u);
  EXPECT_EQ(x.write(1, 2), 0u);
  TQorinError rec = {};
  EXPECT_EQ(x.cleanup(&rec), 1) << "clean-up without a binding";
}

TEST(LogExports, AcceptAndIgnoreTheirCalls) {
  // The capture proves that the log exports write nothing to the debugger output while they return
  // null and 0.
  qtest::DebugCapture capture;
  EXPECT_EQ(qtest::QorinExport<void*(__cdecl*)(const char*)>("QorinCreateLogContext")("ctx"), nullptr);
  EXPECT_EQ(qtest::QorinExport<int32_t(__cdecl*)(void*, const char*)>("QorinLog")(nullptr, "line"), 0);
  qtest::QorinExport<void(__cdecl*)(const char*)>("QorinLogResourceLoadStarted")("res");
  qtest::QorinExport<void(__cdecl*)(const char*)>("QorinLogResourceLoadFinished")("res");
  EXPECT_EQ(capture.Text(), "") << "no trace, no report";
}

}  // namespace
