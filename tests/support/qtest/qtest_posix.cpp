/*
 * Test helpers for a system with /proc/self/exe. DebugCapture routes platform debug output through
 * Hook to the capture that the process-wide g_capture names. ExeDir and MakeTempDir find the test
 * binary's folder and make a fresh folder under /tmp. RunThisTestInChild runs the current gtest
 * case again through a shell command and collects the child's stdout and exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platcore/platseam.h"
#include "qtest/qtest.h"

namespace qtest {

namespace {
std::atomic<DebugCapture*> g_capture{nullptr};
void Hook(const char* text) {
  if (DebugCapture* c = g_capture.load()) c->Add(text);
}
}  // namespace

DebugCapture::DebugCapture() {
  // The pointer is set before the hook is installed and cleared only after the hook is removed,
  // and Hook still checks for null on every call.
  g_capture.store(this);
  Plat_SetDebugOutputHook(&Hook);
}

DebugCapture::~DebugCapture() {
  Plat_SetDebugOutputHook(nullptr);
  g_capture.store(nullptr);
}

std::string ExeDir() {
  char path[PATH_MAX];
  // readlink does not add a terminator, so n bounds the string. On failure n is -1, s stays empty
  // and the result falls back to "./".
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? size_t(n) : 0);
  size_t cut = s.rfind('/');
  return cut == std::string::npos ? std::string("./") : s.substr(0, cut + 1);
}

std::string MakeTempDir(const char* tag) {
  std::string templ = std::string("/tmp/qorin_") + tag + "_XXXXXX";
  char* dir = mkdtemp(&templ[0]);
  return dir ? std::string(dir) : templ;
}

ChildResult RunThisTestInChild(const std::string& extraArgs, const std::vector<std::string>& env) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  exe[n > 0 ? n : 0] = '\0';
  // The child gets QORIN_TEST_CHILD naming the test plus each extra NAME=value entry, and the
  // filter limits it to this one test. extraArgs go in unquoted, so the shell splits them.
  std::string cmd = "env QORIN_TEST_CHILD='" + name + "'";
  for (const std::string& e : env) cmd += " '" + e + "'";
  cmd += std::string(" '") + exe + "' --gtest_filter='" + name + "' " + extraArgs;
  ChildResult result;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, got);
  int status = pclose(pipe);
  // A child ended by a signal reports -1 instead of an exit status.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace qtest
