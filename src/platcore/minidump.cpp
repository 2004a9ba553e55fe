// Assertion dumps. The crash-handler binding lives in the Windows build; this
// file holds the lock, the writing flag and the once-per-site set.
#include "platcore/minidump.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "platcore/platform.h"
#include "platcore/platseam.h"

namespace {

std::recursive_mutex& DumpLock() {
  static std::recursive_mutex lock;
  return lock;
}

thread_local int t_dumpLockDepth = 0;
bool g_writingMinidump = false;
bool g_writingFullDump = false;
// Written under the dump lock, read before it is taken: atomic, so that a
// 32-bit build never reads half of an update.
std::atomic<long long> g_lastDumpTime{-1000000};

std::set<std::pair<const char*, int>>& DumpedSites() {
  static std::set<std::pair<const char*, int>> sites;
  return sites;
}

void SetWritingMinidump(bool fullDump) {
  static bool warned = false;
  if (!AssertDump_IsLockedByCurrentThread() && !warned) {
    warned = true;
    QASSERT_FAILED("Someone called SetWritingMinidump without holding the minidump lock.");
  }
  g_writingMinidump = true;
  g_writingFullDump = fullDump;
}

void ClearWritingMinidump() {
  static bool warned = false;
  if (!AssertDump_IsLockedByCurrentThread() && !warned) {
    warned = true;
    QASSERT_FAILED("Someone called ClearWritingMinidump without holding the minidump lock.");
  }
  g_writingMinidump = false;
  g_lastDumpTime = Plat_TimeSeconds();
  AssertDump_Unlock();
}

}  // namespace

// Writes the dump itself through the crash-handler module; false when no
// crash handler can be bound. Provided by the platform's dump writer.
bool Plat_WriteCrashHandlerDump(const char* message, const char* file, int line, bool fullDump);

bool AssertDump_TryLock() {
  if (!DumpLock().try_lock()) return false;
  ++t_dumpLockDepth;
  return true;
}

void AssertDump_Unlock() {
  --t_dumpLockDepth;
  DumpLock().unlock();
}

bool AssertDump_IsLockedByCurrentThread() { return t_dumpLockDepth > 0; }

bool IsWritingMinidump() { return g_writingMinidump; }

void AssertDump_WriteOncePerSite(const char* message, const char* file, int line, bool fullDump) {
  if (!DumpedSites().insert({file, line}).second) return;
  WriteAssertDump(message, file, line, fullDump, false);
}

void WriteAssertDump(const char* message, const char* file, int line, bool fullDump, bool forced) {
  if (!forced && Plat_TimeSeconds() - g_lastDumpTime < 10) return;
  if (!AssertDump_TryLock()) return;
  if (g_writingMinidump) {
    AssertDump_Unlock();
    return;
  }
  SetWritingMinidump(fullDump);
  Plat_WriteCrashHandlerDump(message, file, line, fullDump);
  ClearWritingMinidump();
}
