// The diagnostic channel, the assertion entry and trace lines.
#include "platcore/platform.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platcore/asciicase.h"
#include "platcore/minidump.h"
#include "platcore/platseam.h"
#include "platcore/threadtools.h"

namespace {

// Longest diagnostic text, terminator included.
constexpr size_t kMaxSpewText = 5019;

CThreadFastRecursiveMutex& SpewLock() {
  // Created on first use and never destroyed: diagnostics may still come
  // while the process or the DLL unloads, after static destructors ran.
  static CThreadFastRecursiveMutex* lock = new CThreadFastRecursiveMutex();
  return *lock;
}

std::atomic<SpewOutputFunc_t> g_spewOutput{&DefaultSpewOutputFunc};

// Source of the next assertion: written and read under the spew lock.
const char* g_spewFile = "";
int g_spewLine = 0;
SpewType_t g_spewType = SPEW_MESSAGE;

std::atomic<bool> g_traceEnabled{false};

// Callers hold the spew lock; the path is kept from its "/src/" part on, as ShortenSourcePath
// finds it.
void SetSpewSource(const char* file, int line, SpewType_t type) {
  g_spewFile = ShortenSourcePath(file ? file : "");
  g_spewLine = line;
  g_spewType = type;
}

SpewRetval_t EmitV(SpewType_t type, const char* fmt, va_list args) {
  CAutoLock lock(SpewLock());
  char text[kMaxSpewText];
  int len = 0;
  if (type == SPEW_ASSERT) {
    len = snprintf(text, sizeof(text), "%s (%d) : ", g_spewFile, g_spewLine);
    // A text that does not fit is dropped: SPEW_ABORT comes back without reaching the output
    // function or exiting.
    if (len < 0 || size_t(len) >= sizeof(text)) return SPEW_ABORT;
  }
  int n = vsnprintf(text + len, sizeof(text) - len, fmt, args);
  if (n < 0 || size_t(n) >= sizeof(text) - len) return SPEW_ABORT;
  len += n;
  if (type == SPEW_ASSERT) {
    if (size_t(len) + 1 >= sizeof(text)) return SPEW_ABORT;
    text[len++] = '\n';
    text[len] = '\0';
    Plat_DebugOutput(text);
  }
  SpewRetval_t ret = g_spewOutput.load()(type, text);
  // Only the output function's SPEW_ABORT ends the process, with code 1.
  if (ret == SPEW_ABORT) {
    ReportToGroup("console", 1, "Exiting on SPEW_ABORT\n");
    Plat_ExitProcess(1);
  }
  // For an assertion the break is left to AssertFailed, which first asks ShouldBreakOnAssert.
  if (ret == SPEW_DEBUGGER && type != SPEW_ASSERT) Plat_DebugBreak();
  return ret;
}

SpewRetval_t Emit(SpewType_t type, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  SpewRetval_t r = EmitV(type, fmt, args);
  va_end(args);
  return r;
}

// --- Break decision state: changed only through the dialog's buttons. ---

struct IgnoreEntry {
  std::string file;  // at most 511 characters, compared case-insensitively
  int firstLine;     // -1..-1 covers the whole file
  int lastLine;
  int repeatCount;  // -1: always
};

std::mutex g_ignoreLock;
std::vector<IgnoreEntry> g_ignoreList;
bool g_dialogEnabled = true;

bool NoDialog(const char*, int, const char*) { return false; }
std::atomic<AssertDialogFunc_t> g_assertDialog{&NoDialog};

// Step 4 of the break decision: true when an ignore entry says "no".
bool IsIgnored(const char* file, int line) {
  std::lock_guard<std::mutex> guard(g_ignoreLock);
  // Entries are scanned in order and the first covering the line decides. A repeat count of 3
  // ignores two hits (3 to 2, 2 to 1); the third hit finds 1, drops the entry and is not ignored
  // unless a later entry covers it. A count of 0 or below ignores every hit.
  for (size_t i = 0; i < g_ignoreList.size();) {
    IgnoreEntry& e = g_ignoreList[i];
    bool covers = V_EqualsCaseless(e.file.c_str(), file) &&
                  ((e.firstLine == -1 && e.lastLine == -1) || (line >= e.firstLine && line <= e.lastLine));
    if (!covers) {
      ++i;
      continue;
    }
    if (e.repeatCount <= 0) return true;
    if (e.repeatCount == 1) {
      // The last allowed repeat is used up: drop the entry and look further.
      g_ignoreList.erase(g_ignoreList.begin() + i);
      continue;
    }
    --e.repeatCount;
    return true;
  }
  return false;
}

// Without a debugger, writes a full dump forced past the ten-second spacing; the dump lock is
// recursive, so this works while AssertFailed already holds it.
void FatalExit(const char* file, int line, const char* message) {
  Emit(SPEW_ASSERT, "Fatal assert failed: %s, line %d.  Application exiting.\n", file, line);
  if (!Plat_IsDebuggerPresent()) WriteAssertDump(message ? message : "Fatal assert", file, line, true, true);
  ReportToGroup("console", 1, "_ExitOnFatalAssert\n");
  Plat_ExitProcess(1);
}

}  // namespace

SpewOutputFunc_t SetSpewOutputFunc(SpewOutputFunc_t func) {
  // Null restores the default; the previous function is returned.
  return g_spewOutput.exchange(func ? func : &DefaultSpewOutputFunc);
}

// Assertions ask for the debugger, errors for an abort (EmitV then exits with code 1), everything
// else continues.
SpewRetval_t DefaultSpewOutputFunc(SpewType_t kind, const char* text) {
  printf("%s", text);
  fflush(stdout);
  if (kind == SPEW_ASSERT) return SPEW_DEBUGGER;
  if (kind == SPEW_ERROR) return SPEW_ABORT;
  return SPEW_CONTINUE;
}

// Body for a variadic function whose last named parameter is fmt: it declares args and returns, so
// it must be the function's last statement.
#define QORIN_EMIT_VARARGS(type)           \
  va_list args;                            \
  va_start(args, fmt);                     \
  SpewRetval_t r = EmitV(type, fmt, args); \
  va_end(args);                            \
  return r

SpewRetval_t ReportMessage(const char* fmt, ...) { QORIN_EMIT_VARARGS(SPEW_MESSAGE); }
SpewRetval_t ReportWarning(const char* fmt, ...) { QORIN_EMIT_VARARGS(SPEW_WARNING); }
SpewRetval_t ReportError(const char* fmt, ...) { QORIN_EMIT_VARARGS(SPEW_ERROR); }

SpewRetval_t ReportToGroup(const char* group, int level, const char* fmt, ...) {
  // Only levels of 0 or below are emitted, so level 1 returns SPEW_CONTINUE without any text.
  if (!IsSpewActive(group, level)) return SPEW_CONTINUE;
  QORIN_EMIT_VARARGS(SPEW_MESSAGE);
}

bool IsSpewActive(const char* group, int level) {
  // No group is registered: every group has the default level 0.
  return 0 >= level;
}

const char* ShortenSourcePath(const char* file) {
  // Finds the first separator, "src", separator run, either slash and any case:
  // "C:\work\Src\plat\a.cpp" gives "\Src\plat\a.cpp"; p[1] to p[4] are checked before being read.
  // Without such a run the whole path comes back.
  for (const char* p = file; p[0] && p[1] && p[2] && p[3] && p[4]; ++p) {
    bool sep0 = p[0] == '\\' || p[0] == '/';
    bool sep4 = p[4] == '\\' || p[4] == '/';
    if (sep0 && sep4 && V_EqualsCaselessN(p + 1, "src", 3)) return p;
  }
  return file;
}

void AssertFailed(const char* message, bool fatal, const char* file, int line, bool fullDump) {
  if (!message) message = "";
  if (!file) file = "";
  // Per-thread count of assertions in progress: only the outermost, at depth 1, reports, breaks or
  // dumps, so an assertion raised while reporting another only counts.
  int depth = Plat_GetAssertDepth();
  if (depth < 0) {
    // Report without recursing into this entry's own depth accounting.
    CAutoLock lock(SpewLock());
    SetSpewSource(__FILE__, __LINE__, SPEW_ASSERT);
    Emit(SPEW_ASSERT, "%s", "Assertion Failed: m_cReentrancyCount >= 0");
  }
  Plat_SetAssertDepth(++depth);
  if (depth < 2) {
    SpewRetval_t ret;
    const char* shortFile;
    {
      CAutoLock lock(SpewLock());
      SetSpewSource(file, line, SPEW_ASSERT);
      // Taken under the lock, since another thread may set a new source once it is released.
      shortFile = g_spewFile;
      ret = Emit(SPEW_ASSERT, "%s", message);
    }
    bool locked = AssertDump_TryLock();
    // A fatal assertion retries every 10 ms, up to 1000 tries in all, about ten seconds; a
    // non-fatal one tries once and otherwise skips the break and dump.
    for (int tries = 1; !locked && fatal && tries < 1000; ++tries) {
      Plat_SleepMs(10);
      locked = AssertDump_TryLock();
    }
    if (locked) {
      if (!IsWritingMinidump()) {
        if (ret == SPEW_DEBUGGER) {
          if (!Plat_HasEnv("DONT_BREAK_ON_ASSERT") && Plat_IsDebuggerPresent() &&
              ShouldBreakOnAssert(shortFile, line, message))
            Plat_DebugBreak();
          if (fatal) FatalExit(shortFile, line, message);
        }
        // At most one dump per file and line, and none under a debugger.
        if (!Plat_IsDebuggerPresent()) AssertDump_WriteOncePerSite(message, shortFile, line, fullDump);
      }
      AssertDump_Unlock();
    } else if (fatal) {
      // No dump lock within ten seconds: end the process all the same.
      FatalExit(shortFile, line, message);
    }
  }
  depth = Plat_GetAssertDepth() - 1;
  Plat_SetAssertDepth(depth);
  if (depth < 0) {
    CAutoLock lock(SpewLock());
    SetSpewSource(__FILE__, __LINE__, SPEW_ASSERT);
    Emit(SPEW_ASSERT, "%s", "Assertion Failed: m_cReentrancyCount >= 0");
  }
}

bool ShouldBreakOnAssert(const char* file, int line, const char* message) {
  const char* cmd = Plat_GetCommandLine();
  if (strstr(cmd, "-noassert") || strstr(cmd, "-nocrashdialog")) return false;
  // Other threads get no dialog and no ignore list: they break whenever a debugger is attached.
  if (Plat_CurrentThreadId() != Plat_MainThreadId()) return Plat_IsDebuggerPresent();
  if (strstr(cmd, "-debugbreak")) return true;
  {
    std::lock_guard<std::mutex> guard(g_ignoreLock);
    if (!g_dialogEnabled) return false;
  }
  if (IsIgnored(file, line)) return false;
  // The default dialog returns false, so without SetAssertDialogFunc the main thread breaks only
  // with -debugbreak.
  return g_assertDialog.load()(file, line, message);
}

void SetAssertDialogFunc(AssertDialogFunc_t func) { g_assertDialog.store(func ? func : &NoDialog); }

void AssertDialog_Disable() {
  std::lock_guard<std::mutex> guard(g_ignoreLock);
  g_dialogEnabled = false;
}

void AssertDialog_IgnoreLines(const char* file, int firstLine, int lastLine, int repeatCount) {
  std::lock_guard<std::mutex> guard(g_ignoreLock);
  std::string name(file ? file : "");
  // Names are cut to 511 bytes; new entries go last, so earlier entries covering the same lines
  // decide first.
  if (name.size() > 511) name.resize(511);
  g_ignoreList.push_back({name, firstLine, lastLine, repeatCount});
}

void AssertDialog_ResetForTests() {
  std::lock_guard<std::mutex> guard(g_ignoreLock);
  g_ignoreList.clear();
  g_dialogEnabled = true;
}

// --- Trace lines ---

bool Trace_IsEnabled() { return g_traceEnabled.load(std::memory_order_relaxed); }
void Trace_SetEnabled(bool on) { g_traceEnabled.store(on, std::memory_order_relaxed); }

void TraceLineV(const char* fmt, va_list args) {
  char line[4096];
  int len = vsnprintf(line, sizeof(line), fmt, args);
  // A formatting error sends an empty line; a cut line is still terminated by vsnprintf.
  if (len < 0) line[0] = '\0';
  // An empty line, or one that had to be cut, is reported; it is still sent.
  if (len <= 0 || size_t(len) >= sizeof(line)) QASSERT_FAILED("Assertion Failed: len > 0");
  Plat_DebugOutput(line);
}

void TraceLine(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  TraceLineV(fmt, args);
  va_end(args);
}
