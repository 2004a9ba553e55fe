// Assertion dumps through the stand-in crash-handler module (tests/doubles/
// faultdump), which the library finds one level above this program's "bin"
// folder. Dump state lives for the process: every test runs in a fresh child.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platcore/minidump.h"
#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "qtest/qtest.h"

namespace {

bool Detached() { return false; }
bool Attached() { return true; }
void NoTrap() {}

// The clock the dump spacing reads; tests move it on by hand.
long long g_now = 5000;
long long TestClock() { return g_now; }

// The calls the stand-in has recorded, one per line; empty when it is not
// loaded.
std::vector<std::string> HandlerCalls() {
  std::vector<std::string> lines;
  HMODULE m = GetModuleHandleA("faultdump.dll");
  if (!m) return lines;
  auto log =
      reinterpret_cast<const char*(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(m, "FaultDumpStandIn_Log")));
  if (!log) return lines;
  std::string text = log();
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// The library's build time, as the crash handler receives it.
std::string ExpectedBuildDatePrefix() {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (std::string(__DATE__).compare(0, 3, months[m]) == 0) month = m + 1;
  int day = 0, year = 0;
  sscanf(__DATE__ + 3, "%d %d", &day, &year);
  char text[16];
  snprintf(text, sizeof(text), "%04d%02d", year, month);
  return text;
}

void RaiseAt(int line, bool fullDump = false) {
  AssertFailed("Assertion Failed: dump me", false, "c:\\work\\src\\lib\\paths.cpp", line, fullDump);
}

TEST(AssertDump, CallOrderCommentAndApplicationName) {
  QTEST_IN_FRESH_PROCESS();
  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  RaiseAt(12);
  std::vector<std::string> calls = HandlerCalls();
  ASSERT_EQ(calls.size(), 10u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[0], "CreateInterface faultdump002|0") << "no return-code pointer";
  EXPECT_EQ(calls[1], "GetInfo");
  EXPECT_EQ(calls[2], "CreateContext -> 101");
  // Application name from this program's file name, build id "1.0" for an
  // information record of zeros, then the 14-digit build time.
  const std::string setup = "SetupContext 101|test_assertdump|1.0|";
  ASSERT_EQ(calls[3].compare(0, setup.size(), setup), 0) << calls[3];
  std::string rest = calls[3].substr(setup.size());
  ASSERT_EQ(rest.size(), 14u + 6u) << rest;
  EXPECT_EQ(rest.substr(0, 6), ExpectedBuildDatePrefix());
  EXPECT_EQ(rest.find_first_not_of("0123456789"), 14u);
  EXPECT_EQ(rest.substr(14), "|0|0|0") << "not a full dump; two reserved zeros";
  EXPECT_EQ(calls[4], "SetExtraValues 101|0|0");
  EXPECT_EQ(calls[5], "SetComment 101|Assert( Assertion Failed: dump me ):\\src\\lib\\paths.cpp:12");
  EXPECT_EQ(calls[6], "") << "the comment ends with a line feed";
  EXPECT_EQ(calls[7], "WriteDump 101|0|0") << "no exception or context record";
  EXPECT_EQ(calls[8], "ClearComment 101");
  EXPECT_EQ(calls[9], "ReleaseContext 101");
  EXPECT_FALSE(IsWritingMinidump());
}

TEST(AssertDump, OncePerSiteAndTenSecondsApart) {
  QTEST_IN_FRESH_PROCESS();
  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  RaiseAt(20);
  RaiseAt(20);
  RaiseAt(21);  // another site, within 10 seconds of the first dump
  std::vector<std::string> calls = HandlerCalls();
  EXPECT_EQ(CountPrefix(calls, "WriteDump"), 1u) << ::testing::PrintToString(calls);
  EXPECT_EQ(CountPrefix(calls, "SetComment 101|Assert( Assertion Failed: dump me ):\\src\\lib\\paths.cpp:20"), 1u);
  EXPECT_EQ(CountPrefix(calls, "CreateInterface"), 1u) << "the module is bound once";
  EXPECT_EQ(CountPrefix(calls, "GetInfo"), 1u);
}

TEST(AssertDump, SiteOnceEvenAfterTheSpacing) {
  QTEST_IN_FRESH_PROCESS();
  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  Plat_SetClockHook(&TestClock);
  RaiseAt(30);
  // Line 31 comes within the spacing and writes nothing, but its pair is
  // recorded all the same, so it does not dump later either.
  RaiseAt(31);
  g_now += 9;  // one second short of the spacing
  RaiseAt(33);
  EXPECT_EQ(CountPrefix(HandlerCalls(), "WriteDump"), 1u) << "9 seconds after the first dump";
  g_now += 1;  // exactly 10 seconds after the first dump
  RaiseAt(30);
  RaiseAt(31);
  RaiseAt(33);
  RaiseAt(32);
  Plat_SetClockHook(nullptr);
  std::vector<std::string> calls = HandlerCalls();
  EXPECT_EQ(CountPrefix(calls, "WriteDump"), 2u) << ::testing::PrintToString(calls);
  EXPECT_EQ(CountPrefix(calls, "SetComment 102|Assert( Assertion Failed: dump me ):\\src\\lib\\paths.cpp:32"), 1u);
}

TEST(AssertDump, InformationRecordNamesTheDump) {
  QTEST_IN_FRESH_PROCESS("", {"FAULTDUMP_STANDIN_INFO=440,1234,7,8"});
  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  RaiseAt(40, true);
  std::vector<std::string> calls = HandlerCalls();
  ASSERT_EQ(calls.size(), 10u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[3].compare(0, 26, "SetupContext 101|440|1234|"), 0) << calls[3];
  EXPECT_EQ(calls[3].substr(calls[3].size() - 6), "|1|0|0") << "full dump";
  EXPECT_EQ(calls[4], "SetExtraValues 101|7|8");
}

TEST(AssertDump, NoDumpWithADebuggerAttached) {
  QTEST_IN_FRESH_PROCESS("-noassert");
  Plat_SetDebuggerHooks(&Attached, &NoTrap);
  RaiseAt(50);
  EXPECT_EQ(CountPrefix(HandlerCalls(), "WriteDump"), 0u);
  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  RaiseAt(50);
  EXPECT_EQ(CountPrefix(HandlerCalls(), "WriteDump"), 1u) << "the site did not dump while the debugger was there";
}

TEST(AssertDump, ForcedDumpIgnoresTheSpacing) {
  QTEST_IN_FRESH_PROCESS();
  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  RaiseAt(60);
  WriteAssertDump("Fatal assert", "f.cpp", 61, true, true);
  WriteAssertDump("not forced", "f.cpp", 62, false, false);
  std::vector<std::string> calls = HandlerCalls();
  EXPECT_EQ(CountPrefix(calls, "WriteDump"), 2u) << ::testing::PrintToString(calls);
  EXPECT_EQ(CountPrefix(calls, "SetComment 102|Assert( Fatal assert ):f.cpp:61"), 1u);
}

// Where the crash handler is looked for: beside an already loaded
// "platcore_s.dll" (one level up from a folder named "bin"), here built from
// a copy of the stand-in under that name.
TEST(AssertDump, CrashHandlerBesidePlatcoreModule) {
  struct Row {
    const char* name;
    const char* platcoreDir;  // below the row's temporary folder
    const char* handlerDir;   // where faultdump.dll is put; null: nowhere
    bool bound;
  } rows[] = {
      {"beside the module", "", "", true},
      {"module in bin: one level up", "\\bin", "", true},
      {"module in BIN: case ignored", "\\BIN", "", true},
      {"module in bin, handler only in bin", "\\bin", "\\bin", false},
      {"no handler anywhere", "", nullptr, false},
  };
  const char* rowVar = getenv("QORIN_DUMP_ROW");
  if (!qtest::InChild()) {
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
      SCOPED_TRACE(rows[i].name);
      qtest::ChildResult r = qtest::RunThisTestInChild("", {"QORIN_DUMP_ROW=" + std::to_string(i)});
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    return;
  }
  ASSERT_NE(rowVar, nullptr);
  const Row& row = rows[atoi(rowVar)];
  const std::string root = qtest::MakeTempDir("crashhandler");
  const std::string moduleDir = root + row.platcoreDir;
  CreateDirectoryA(moduleDir.c_str(), nullptr);
  // Any DLL serves as "platcore_s.dll": only its path matters.
  const std::string standIn = qtest::ExeDir() + "..\\faultdump.dll";
  ASSERT_TRUE(CopyFileA(standIn.c_str(), (moduleDir + "\\platcore_s.dll").c_str(), FALSE));
  std::string handlerPath;
  if (row.handlerDir) {
    handlerPath = root + row.handlerDir + "\\faultdump.dll";
    ASSERT_TRUE(CopyFileA(standIn.c_str(), handlerPath.c_str(), FALSE));
  }
  ASSERT_NE(LoadLibraryA((moduleDir + "\\platcore_s.dll").c_str()), nullptr);

  Plat_SetDebuggerHooks(&Detached, &NoTrap);
  qtest::DebugCapture capture;
  RaiseAt(70);
  EXPECT_NE(capture.Text().find("Assertion Failed: dump me"), std::string::npos) << "reported in every case";
  // The module the library bound is the one whose export it called.
  HMODULE handler = GetModuleHandleA("faultdump.dll");
  if (!row.bound) {
    EXPECT_EQ(handler, nullptr);
    return;
  }
  ASSERT_NE(handler, nullptr);
  char loaded[MAX_PATH];
  GetModuleFileNameA(handler, loaded, MAX_PATH);
  EXPECT_EQ(lstrcmpiA(loaded, handlerPath.c_str()), 0) << loaded;
  EXPECT_EQ(CountPrefix(HandlerCalls(), "WriteDump"), 1u);
}

}  // namespace
