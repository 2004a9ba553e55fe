// The few platform calls the portable code needs. One implementation per
// platform: plat_win.cpp (Windows API) and plat_posix.cpp (native builds).
#pragma once

#include <cstddef>

// Sends text to the debugger output (OutputDebugStringA on Windows, standard
// error natively).
void Plat_DebugOutput(const char* text);
// Native builds only: tests may capture the debugger output through a hook
// (the Windows build's tests catch OutputDebugStringA's exception instead).
typedef void (*Plat_DebugOutputFunc)(const char* text);
void Plat_SetDebugOutputHook(Plat_DebugOutputFunc hook);

// Debugger presence and the breakpoint trap. Tests may replace both.
bool Plat_IsDebuggerPresent();
void Plat_DebugBreak();
typedef bool (*Plat_IsDebuggerPresentFunc)();
typedef void (*Plat_DebugBreakFunc)();
void Plat_SetDebuggerHooks(Plat_IsDebuggerPresentFunc isPresent, Plat_DebugBreakFunc trap);

unsigned long Plat_CurrentThreadId();
// The process command line as one 8-bit string (never null).
const char* Plat_GetCommandLine();
// True when the environment variable exists.
bool Plat_HasEnv(const char* name);
// Flushes stdio and ends the process with `code`.
[[noreturn]] void Plat_ExitProcess(int code);
// One pause of a short spin-wait (the processor's pause instruction); never
// a yield or a sleep.
void Plat_Pause();
void Plat_SleepMs(unsigned ms);
// Seconds since an arbitrary epoch (whole seconds). Tests may replace the
// clock (null restores the real one): the assertion dumps' spacing is
// measured with it.
long long Plat_TimeSeconds();
typedef long long (*Plat_TimeSecondsFunc)();
void Plat_SetClockHook(Plat_TimeSecondsFunc clock);

// Per-thread assertion depth, in a thread-local slot allocated at load.
int Plat_GetAssertDepth();
void Plat_SetAssertDepth(int depth);

// Current working directory as UTF-8 with no trailing separator (except a
// root); false when it cannot be read or does not fit.
bool Plat_GetCurrentDirectory(char* buffer, size_t size);

// Operating-system class for KeyValues conditionals: 16 for 6.4 and later,
// 14/15 for 6.3, 13/12 for 6.2, 10/11 for 6.1, 9/11 for 6.0, 7/8 for 5.1,
// 6 for 5.0, 0 otherwise (workstation/server); computed once. Native builds
// answer 0.
int Plat_GetOSVersionClass();
