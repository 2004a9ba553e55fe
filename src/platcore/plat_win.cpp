// Windows implementation of the platform seam, and the load-time set-up:
// naming the loading thread, the main thread id and the assertion-depth slot.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platcore/debuglog.h"
#include "platcore/platform.h"
#include "platcore/platmodule.h"
#include "platcore/platseam.h"

namespace {

// Exception code a debugger takes as a request to name a thread.
constexpr DWORD kSetThreadNameException = 0x406D1388;

bool RealIsDebuggerPresent() { return IsDebuggerPresent() != FALSE; }
void RealDebugBreak() { DebugBreak(); }
long long RealTimeSeconds() { return (long long)(GetTickCount64() / 1000); }

std::atomic<Plat_IsDebuggerPresentFunc> g_isDebuggerPresent{&RealIsDebuggerPresent};
std::atomic<Plat_DebugBreakFunc> g_debugBreak{&RealDebugBreak};
std::atomic<Plat_TimeSecondsFunc> g_clock{&RealTimeSeconds};

DWORD g_mainThreadId = 0;
// Slot of each thread's assertion depth; TLS_OUT_OF_INDEXES until the load-time set-up allocates
// it, and after a failed allocation.
DWORD g_assertDepthSlot = TLS_OUT_OF_INDEXES;

#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;  // 0x1000
  LPCSTR name;
  DWORD threadId;  // -1: the calling thread
  DWORD flags;
};
#pragma pack(pop)

// Resumes only after the naming exception, leaving every other exception to the next handler.
LONG CALLBACK SwallowThreadName(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == kSetThreadNameException) return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

void NameThread(const char* name) {
  ThreadNameInfo info = {0x1000, name, DWORD(-1), 0};
  // An attached debugger takes the exception first; the handler swallows it
  // when the debugger passes it on.
  PVOID handler = AddVectoredExceptionHandler(1, SwallowThreadName);
  // The record travels as an array of ULONG_PTR, hence its size in those units as the argument
  // count.
  RaiseException(kSetThreadNameException, 0, sizeof(info) / sizeof(ULONG_PTR),
                 reinterpret_cast<const ULONG_PTR*>(&info));
  if (handler) RemoveVectoredExceptionHandler(handler);
}

struct LoadTimeSetup {
  LoadTimeSetup() {
    // Named only when a debugger is attached; the set-up runs on the thread that loads the module.
    if (IsDebuggerPresent()) NameThread("MainThrd");
    g_mainThreadId = GetCurrentThreadId();
    // A new slot reads as null in every thread, which Plat_GetAssertDepth returns as depth 0.
    g_assertDepthSlot = TlsAlloc();
    if (g_assertDepthSlot == TLS_OUT_OF_INDEXES) {
      QASSERT_FAILED("Bad thread local");
      ReportError("Out of thread local storage!\n");
    }
  }
};

// Runs among the static initialisers when the module loads.
LoadTimeSetup g_loadTimeSetup;

}  // namespace

void Plat_DebugOutput(const char* text) {
  OutputDebugStringA(text);
  DebugLog_Write(text);
}
void Plat_SetDebugOutputHook(Plat_DebugOutputFunc) {}

bool Plat_IsDebuggerPresent() { return g_isDebuggerPresent.load()(); }
void Plat_DebugBreak() { g_debugBreak.load()(); }
void Plat_SetDebuggerHooks(Plat_IsDebuggerPresentFunc isPresent, Plat_DebugBreakFunc trap) {
  g_isDebuggerPresent.store(isPresent ? isPresent : &RealIsDebuggerPresent);
  g_debugBreak.store(trap ? trap : &RealDebugBreak);
}

unsigned long Plat_CurrentThreadId() { return GetCurrentThreadId(); }
unsigned long Plat_MainThreadId() { return g_mainThreadId; }

const char* Plat_GetCommandLine() {
  const char* cmd = GetCommandLineA();
  return cmd ? cmd : "";
}

bool Plat_HasEnv(const char* name) {
  char value[2];
  // A value longer than the one-byte buffer returns its needed size and an empty value returns 0
  // without the not-found error, so both count as present; only the not-found error means absent.
  SetLastError(0);
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

void Plat_ExitProcess(int code) {
  // Flushes every stdio output stream so buffered text is written before the process ends.
  fflush(nullptr);
  ExitProcess(UINT(code));
}

void Plat_Pause() { YieldProcessor(); }
void Plat_SleepMs(unsigned ms) { Sleep(ms); }
long long Plat_TimeSeconds() { return g_clock.load()(); }
void Plat_SetClockHook(Plat_TimeSecondsFunc clock) { g_clock.store(clock ? clock : &RealTimeSeconds); }

int Plat_GetAssertDepth() {
  if (g_assertDepthSlot == TLS_OUT_OF_INDEXES) return 0;
  // The depth sits in the pointer-sized slot as an INT_PTR, so negative values come back
  // unchanged; without a slot every thread reads 0 and Plat_SetAssertDepth stores nothing.
  return int(reinterpret_cast<INT_PTR>(TlsGetValue(g_assertDepthSlot)));
}

void Plat_SetAssertDepth(int depth) {
  if (g_assertDepthSlot != TLS_OUT_OF_INDEXES) TlsSetValue(g_assertDepthSlot, reinterpret_cast<LPVOID>(INT_PTR(depth)));
}

bool Plat_GetCurrentDirectory(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // Asked with no buffer, the call returns the length in characters including the terminator.
  DWORD need = GetCurrentDirectoryW(0, nullptr);
  if (need == 0) return false;
  wchar_t* wide = static_cast<wchar_t*>(malloc(need * sizeof(wchar_t)));
  if (!wide) return false;
  DWORD got = GetCurrentDirectoryW(need, wide);
  // On success the second call returns the length without the terminator, so got < need; with -1
  // the conversion copies the terminator and fails when the UTF-8 text does not fit in size bytes.
  bool ok = got > 0 && got < need && WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, int(size), nullptr, nullptr) > 0;
  free(wide);
  return ok;
}

namespace {

// True when the system is major.minor or newer, with any service pack.
bool AtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

bool IsServer() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  info.wProductType = VER_NT_WORKSTATION;
  DWORDLONG mask = VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL);
  // Asks whether the product type equals workstation; any other type counts as server.
  return VerifyVersionInfoW(&info, VER_PRODUCT_TYPE, mask) == FALSE;
}

int ComputeOSVersionClass() {
  const bool server = IsServer();
  struct Row {
    DWORD major, minor;
    int workstation, server;
  };
  // Rows are tried newest first and the first one met decides: a 6.2 workstation misses 6.4 and
  // 6.3, meets 6.2 and gets 13 (12 as server); a system below 5.0 gets 0.
  static const Row rows[] = {
      {6, 4, 16, 16}, {6, 3, 14, 15}, {6, 2, 13, 12}, {6, 1, 10, 11}, {6, 0, 9, 11}, {5, 1, 7, 8}, {5, 0, 6, 6},
  };
  for (const Row& r : rows)
    if (AtLeast(r.major, r.minor)) return server ? r.server : r.workstation;
  return 0;
}

}  // namespace

int Plat_GetOSVersionClass() {
  static const int osClass = ComputeOSVersionClass();
  return osClass;
}

HMODULE Plat_LoadModule(const char* path, PlatModuleLoad how) {
  if (!path) return nullptr;
  HMODULE module = nullptr;
  // The system's own conversion: this layer sits below the string tools.
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  // units counts the terminator, so more than 1 means a non-empty path; invalid UTF-8 makes it 0
  // and skips the wide route.
  std::vector<wchar_t> wide(units > 1 ? size_t(units) : 0);
  if (!wide.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units) == units) {
    switch (how) {
      case PLAT_MODULE_LOOKUP: module = GetModuleHandleW(wide.data()); break;
      // With an absolute path, the module's dependencies are searched for in its own folder first.
      case PLAT_MODULE_ALTERED: module = LoadLibraryExW(wide.data(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); break;
      case PLAT_MODULE_NORMAL: module = LoadLibraryW(wide.data()); break;
    }
  }
  // When the wide route gives nothing, the same bytes are tried once more through the ANSI call.
  if (module) return module;
  switch (how) {
    case PLAT_MODULE_LOOKUP: return GetModuleHandleA(path);
    case PLAT_MODULE_ALTERED: return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    case PLAT_MODULE_NORMAL: return LoadLibraryA(path);
  }
  return nullptr;
}
