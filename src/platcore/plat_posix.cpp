// Native (non-Windows) implementation of the platform seam, for the portable
// modules' sanitized tests and fuzz targets.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platcore/platseam.h"

namespace {

// Defaults for the debugger hooks: natively no debugger is ever reported and a break does nothing,
// and Plat_SetDebuggerHooks falls back to them when given null.
bool NoDebugger() { return false; }
void NoTrap() {}

std::atomic<Plat_IsDebuggerPresentFunc> g_isDebuggerPresent{&NoDebugger};
std::atomic<Plat_DebugBreakFunc> g_debugBreak{&NoTrap};
// Null means no hook, and Plat_DebugOutput then writes to stderr.
std::atomic<Plat_DebugOutputFunc> g_debugOutputHook{nullptr};

long long RealTimeSeconds() {
  timespec ts;
  // Monotonic whole seconds, so a change of the wall clock cannot shift the ten-second spacing
  // between dumps; Plat_SetClockHook can swap in another clock.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}
std::atomic<Plat_TimeSecondsFunc> g_clock{&RealTimeSeconds};

thread_local int t_assertDepth = 0;

unsigned long ThisThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// Set during static initialisation, so it holds the id of the thread that runs the initialisers.
const unsigned long g_mainThreadId = ThisThreadId();

std::string ReadCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // /proc/self/cmdline separates arguments with NUL bytes and each becomes a space, so "prog -x"
  // reads back as "prog -x " with a trailing space; an unreadable file gives an empty string.
  for (char& c : raw)
    if (c == '\0') c = ' ';
  return raw;
}

}  // namespace

void Plat_DebugOutput(const char* text) {
  if (Plat_DebugOutputFunc hook = g_debugOutputHook.load()) {
    hook(text);
    return;
  }
  fputs(text, stderr);
}

void Plat_SetDebugOutputHook(Plat_DebugOutputFunc hook) { g_debugOutputHook.store(hook); }

bool Plat_IsDebuggerPresent() { return g_isDebuggerPresent.load()(); }
void Plat_DebugBreak() { g_debugBreak.load()(); }
void Plat_SetDebuggerHooks(Plat_IsDebuggerPresentFunc isPresent, Plat_DebugBreakFunc trap) {
  g_isDebuggerPresent.store(isPresent ? isPresent : &NoDebugger);
  g_debugBreak.store(trap ? trap : &NoTrap);
}

unsigned long Plat_CurrentThreadId() { return ThisThreadId(); }
unsigned long Plat_MainThreadId() { return g_mainThreadId; }

const char* Plat_GetCommandLine() {
  // Read once, on the first call; later calls return the same text.
  static const std::string cmd = ReadCommandLine();
  return cmd.c_str();
}

bool Plat_HasEnv(const char* name) { return getenv(name) != nullptr; }

void Plat_ExitProcess(int code) {
  // _exit skips stdio's own flushing, so every output stream is flushed first.
  fflush(nullptr);
  _exit(code);
}

void Plat_Pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#else
  // No pause instruction known here: an empty pause keeps spins short.
#endif
}
void Plat_SleepMs(unsigned ms) { usleep(ms * 1000u); }

long long Plat_TimeSeconds() { return g_clock.load()(); }
void Plat_SetClockHook(Plat_TimeSecondsFunc clock) { g_clock.store(clock ? clock : &RealTimeSeconds); }

int Plat_GetAssertDepth() { return t_assertDepth; }
void Plat_SetAssertDepth(int depth) { t_assertDepth = depth; }

bool Plat_GetCurrentDirectory(char* buffer, size_t size) {
  // getcwd fails when the path and its terminator do not fit in size bytes.
  return buffer && size > 0 && getcwd(buffer, size) != nullptr;
}

// No version table natively: the class is 0.
int Plat_GetOSVersionClass() { return 0; }

// No crash-handler module natively: assertion dumps are never written.
bool Plat_WriteCrashHandlerDump(const char*, const char*, int, bool) { return false; }
