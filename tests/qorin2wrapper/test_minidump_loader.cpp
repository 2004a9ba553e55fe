// The shared module loader: its attempts, its counts and its limits.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorin2wrapper/moduleload.h"
#include "qtest/qtest.h"

namespace {

// Records one load attempt as the observer reports it. operator== and PrintTo let EXPECT_EQ
// compare vectors of these and print them on a mismatch.
struct AttemptSeen {
  std::string path;
  SysLoadAttemptKind kind;
  bool operator==(const AttemptSeen& o) const { return path == o.path && kind == o.kind; }
};
void PrintTo(const AttemptSeen& a, std::ostream* os) { *os << "{" << a.path << ", " << int(a.kind) << "}"; }

// This is global because the observer is a plain function pointer that carries no context. SetUp
// clears it, and each table row clears it again.
std::vector<AttemptSeen> g_attempts;
void Watch(const char* path, SysLoadAttemptKind kind) { g_attempts.push_back({path, kind}); }

std::string CurrentDir() {
  char dir[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, dir);
  std::string s(dir, n);
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

// The stand-in crash-dump module, copied into a folder of its own.
std::string StandInCopy(const char* tag) {
  std::string dir = qtest::MakeTempDir(tag);
  std::string path = dir + "\\Qorin2.dll";
  EXPECT_TRUE(CopyFileA((qtest::ExeDir() + "Qorin2_standin.dll").c_str(), path.c_str(), FALSE));
  return dir;
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    g_attempts.clear();
    // The observer is registered for every test and removed in TearDown, so nothing records into
    // g_attempts afterwards.
    Sys_SetLoadAttemptObserver(&Watch);
  }
  void TearDown() override { Sys_SetLoadAttemptObserver(nullptr); }
};

TEST_F(Loader, AttemptsInOrderForMissingModules) {
  const std::string cwd = CurrentDir();
  // A relative path is joined to the working directory with '/' turned into '\\'. A name without
  // an extension gets a second attempt with ".dll" added. The last attempt is the bare file name
  // through the normal search. ALTERED_LAST makes that last attempt altered too, and
  // ALREADY_LOADED turns all attempts into look-ups. ".DLL" and ".dllx" count as extensions and
  // skip the second attempt. "qz1\\" has an empty file name, so its forms end in "\\.dll".
  const auto A = SYS_ATTEMPT_ALTERED, N = SYS_ATTEMPT_NORMAL, L = SYS_ATTEMPT_LOOKUP;
  struct Row {
    const char* path;
    unsigned flags;
    std::vector<AttemptSeen> expected;
  } rows[] = {
      {"qz1/qz2/nosuchmod",
       0,
       {{cwd + "\\qz1\\qz2\\nosuchmod", A}, {cwd + "\\qz1\\qz2\\nosuchmod.dll", A}, {"nosuchmod.dll", N}}},
      {"qz1/qz2/nosuchmod",
       SYS_LOAD_MODULE_ALTERED_LAST,
       {{cwd + "\\qz1\\qz2\\nosuchmod", A}, {cwd + "\\qz1\\qz2\\nosuchmod.dll", A}, {"nosuchmod.dll", A}}},
      {"qz1/qz2/nosuchmod",
       SYS_LOAD_MODULE_ALREADY_LOADED,
       {{cwd + "\\qz1\\qz2\\nosuchmod", L}, {cwd + "\\qz1\\qz2\\nosuchmod.dll", L}, {"nosuchmod.dll", L}}},
      {"Z:/qz1\\nosuch.DLL", 0, {{"Z:\\qz1\\nosuch.DLL", A}, {"nosuch.DLL", N}}},
      {"/qz1/nosuch", 0, {{"\\qz1\\nosuch", A}, {"\\qz1\\nosuch.dll", A}, {"nosuch.dll", N}}},
      {"nosuch.dllx", 0, {{cwd + "\\nosuch.dllx", A}, {"nosuch.dllx", N}}},
      {"qz1\\", 0, {{cwd + "\\qz1\\", A}, {cwd + "\\qz1\\.dll", A}, {".dll", N}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " flags " + std::to_string(row.flags));
    g_attempts.clear();
    EXPECT_EQ(Sys_LoadModule(row.path, row.flags), nullptr);
    EXPECT_EQ(g_attempts, row.expected);
  }
  g_attempts.clear();
  // A null path returns null before any attempt is made.
  EXPECT_EQ(Sys_LoadModule(nullptr, 0), nullptr);
  EXPECT_TRUE(g_attempts.empty()) << "a null path is not tried";
}

TEST_F(Loader, RelativePathWithoutExtensionLoadsOnTheSecondAttempt) {
  // The system adds ".dll" itself only to a name without any extension, so
  // the module is named with a dot for the first attempt to miss it.
  const std::string dir = qtest::MakeTempDir("loader_rel");
  ASSERT_TRUE(CopyFileA((qtest::ExeDir() + "Qorin2_standin.dll").c_str(), (dir + "\\dump.v2.dll").c_str(), FALSE));
  const std::string old = CurrentDir();
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  // Loading stops at the first success, so the bare-name attempt never appears in the expected
  // list.
  HMODULE m = Sys_LoadModule("dump.v2", 0);
  SetCurrentDirectoryA(old.c_str());
  ASSERT_NE(m, nullptr);
  std::vector<AttemptSeen> expected = {{dir + "\\dump.v2", SYS_ATTEMPT_ALTERED},
                                       {dir + "\\dump.v2.dll", SYS_ATTEMPT_ALTERED}};
  EXPECT_EQ(g_attempts, expected);
  // The loader keeps its own count of loads per handle, and one unload brings it back to 0.
  EXPECT_EQ(Sys_LoadedModuleCount(m), 1);
  UnloadModule(m);
  EXPECT_EQ(Sys_LoadedModuleCount(m), 0);
}

TEST_F(Loader, CountsLoadsAndReleasesOnePerUnload) {
  const std::string path = StandInCopy("loader_count") + "\\Qorin2.dll";
  HMODULE a = Sys_LoadModule(path.c_str(), 0);
  ASSERT_NE(a, nullptr);
  HMODULE b = Sys_LoadModule(path.c_str(), 0);
  // Loading the same file twice returns the same handle and raises the count to 2.
  EXPECT_EQ(a, b);
  EXPECT_EQ(Sys_LoadedModuleCount(a), 2);

  // A look-up finds it and counts nothing.
  EXPECT_EQ(Sys_LoadModule(path.c_str(), SYS_LOAD_MODULE_ALREADY_LOADED), a);
  EXPECT_EQ(Sys_LoadedModuleCount(a), 2);

  // Each unload releases one reference and lowers the count by one. The module leaves the process
  // only when the count reaches 0.
  UnloadModule(a);
  EXPECT_EQ(Sys_LoadedModuleCount(a), 1) << "loaded twice, unloaded once";
  EXPECT_EQ(GetModuleHandleA(path.c_str()), a) << "still loaded";
  UnloadModule(a);
  EXPECT_EQ(Sys_LoadedModuleCount(a), 0);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr) << "both references released";
  // After the last release, a look-up no longer finds the file.
  EXPECT_EQ(Sys_LoadModule(path.c_str(), SYS_LOAD_MODULE_ALREADY_LOADED), nullptr);

  UnloadModule(nullptr);  // ignored
}

TEST_F(Loader, UnlistedHandleIsStillFreedOnce) {
  const std::string path = StandInCopy("loader_unlisted") + "\\Qorin2.dll";
  // This handle is loaded outside the loader, so it has no count, yet UnloadModule still frees it
  // once.
  HMODULE m = LoadLibraryA(path.c_str());
  ASSERT_NE(m, nullptr);
  UnloadModule(m);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

TEST_F(Loader, PathTooLongForTheExtensionAsserts) {
  // 131060 characters plus ".dll" fail the length check named in the message below, and the
  // failure is reported to the debugger output. Two attempts remain, the second being the bare
  // name with ".dll" and of the normal kind.
  std::string longName(131060, 'q');
  qtest::DebugCapture capture;
  EXPECT_EQ(Sys_LoadModule(longName.c_str(), 0), nullptr);
  EXPECT_NE(capture.Text().find("Assertion Failed: strlen(pchModuleName) + V_strlen(pModuleExtension) < "
                                "MAX_UNICODE_PATH_IN_UTF8"),
            std::string::npos);
  ASSERT_EQ(g_attempts.size(), 2u) << "the second attempt is skipped";
  EXPECT_EQ(g_attempts[1].path, longName + ".dll");
  EXPECT_EQ(g_attempts[1].kind, SYS_ATTEMPT_NORMAL);
}

}  // namespace
