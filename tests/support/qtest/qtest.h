// Test support: debugger-output capture, fresh child processes, and access to
// qorin.dll the way a legacy caller reaches it.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qtest {

// Collects every debugger output text (OutputDebugStringA under Windows,
// the platform seam's hook natively) while it lives. One at a time.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::string> Lines() const;
  // All texts joined, in order.
  std::string Text() const;
  void Clear();
  // Called by the capture mechanism.
  void Add(const char* text);

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
  void* m_handle = nullptr;
};

struct ChildResult {
  int exitCode = -1;
  std::string output;  // the child's standard output, CR LF turned into LF
};

// True when this process is the child started for the current test.
bool InChild();

// Starts this test executable again, running only the current test, with
// `extraArgs` appended to its command line and `env` ("NAME=value" entries)
// added to its environment; waits and returns its exit code and output.
ChildResult RunThisTestInChild(const std::string& extraArgs = "", const std::vector<std::string>& env = {});

// Runs the rest of a test body in a fresh child process; the parent checks
// that the child passed.
#define QTEST_IN_FRESH_PROCESS(...)                                       \
  do {                                                                    \
    if (!::qtest::InChild()) {                                            \
      ::qtest::ChildResult r_ = ::qtest::RunThisTestInChild(__VA_ARGS__); \
      EXPECT_EQ(r_.exitCode, 0) << r_.output;                             \
      return;                                                             \
    }                                                                     \
  } while (0)

// The folder of the running test executable, with a trailing separator.
std::string ExeDir();

// A new empty temporary folder (removed by the test's own cleanup, if any).
std::string MakeTempDir(const char* tag);

// Fills `n` bytes with `pattern`.
inline void Fill(void* p, size_t n, unsigned char pattern = 0xCC) { memset(p, pattern, n); }

#ifdef _WIN32
// qorin.dll, loaded from the test executable's folder (loaded once).
void* QorinDll();
// The address of an export of qorin.dll; fails the test when missing.
void* QorinExportAddress(const char* name);
template <typename Fn>
Fn QorinExport(const char* name) {
  return reinterpret_cast<Fn>(QorinExportAddress(name));
}
#endif

}  // namespace qtest
