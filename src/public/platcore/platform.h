// Diagnostic channel, assertions and the trace switch.
//
// Every module reports through here: messages, warnings, assertion texts and
// errors are formatted under one process-wide lock and passed to one output
// function. The default output function writes the text to standard output.
#pragma once

#include <cstdarg>

enum SpewType_t {
  SPEW_MESSAGE = 0,
  SPEW_WARNING = 1,
  SPEW_ASSERT = 2,
  SPEW_ERROR = 3,
};

enum SpewRetval_t {
  SPEW_DEBUGGER = 0,  // the caller should break into the debugger
  SPEW_CONTINUE = 1,
  SPEW_ABORT = 2,  // the process is ended
};

typedef SpewRetval_t (*SpewOutputFunc_t)(SpewType_t kind, const char* text);

// Installs an output function; null restores the default. Returns the old one.
// The library itself never installs another; tests do.
SpewOutputFunc_t SetSpewOutputFunc(SpewOutputFunc_t func);
SpewRetval_t DefaultSpewOutputFunc(SpewType_t kind, const char* text);

// Emit a message, warning or error. An error ends the process (exit code 1)
// after its text has gone to the output function.
SpewRetval_t ReportMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
SpewRetval_t ReportWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
SpewRetval_t ReportError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Emits a message when IsSpewActive(group, level); otherwise nothing (returns continue).
SpewRetval_t ReportToGroup(const char* group, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// True when the group's level (0 for every group: none is registered) is at
// least `level`.
bool IsSpewActive(const char* group, int level);

// The assertion entry. `message` is the whole text ("Assertion Failed: ...").
// Reports "<file> (<line>) : <message>\n" on the debugger output and the output
// function, may break into an attached debugger, may write an assertion dump.
// Returns unless `fatal`; a fatal assertion ends the process with exit code 1.
// Assertions raised while the same thread is inside AssertFailed are silent.
void AssertFailed(const char* message, bool fatal, const char* file, int line, bool fullDump);

// Shortens a source path to begin at its first "\src\" or "/src/" (compared
// case-insensitively); returns the path itself when it has no such part.
const char* ShortenSourcePath(const char* file);

#define QASSERT(expr)                                                                        \
  do {                                                                                       \
    if (!(expr)) AssertFailed("Assertion Failed: " #expr, false, __FILE__, __LINE__, false); \
  } while (0)

// Reports "Assertion Failed: <text>" when `cond` is false.
#define QASSERT_MSG(cond, text)                                                             \
  do {                                                                                      \
    if (!(cond)) AssertFailed("Assertion Failed: " text, false, __FILE__, __LINE__, false); \
  } while (0)

// Unconditional non-fatal assertion with a complete message text.
#define QASSERT_FAILED(text) AssertFailed(text, false, __FILE__, __LINE__, false)

// ---------------------------------------------------------------------------
// Trace switch and trace lines.

// The process-wide trace switch: off at load, set only by the file-system start.
bool Trace_IsEnabled();
void Trace_SetEnabled(bool on);

// Formats one line (at most 4095 characters, "(null)" for a null %s) and sends
// it to the debugger output as it is, without a line end. Callers test the
// switch first; QTRACE does both.
void TraceLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void TraceLineV(const char* fmt, va_list args);

#define QTRACE(...)                                \
  do {                                             \
    if (Trace_IsEnabled()) TraceLine(__VA_ARGS__); \
  } while (0)

// ---------------------------------------------------------------------------
// Assertion break decision and dialog state (tests drive these).

// The step that would show the assertion dialog or message box; answers
// whether to break. Installed by the Windows build's dialog code.
typedef bool (*AssertDialogFunc_t)(const char* file, int line, const char* message);
void SetAssertDialogFunc(AssertDialogFunc_t func);

// The break decision for an assertion at (file, line).
bool ShouldBreakOnAssert(const char* file, int line, const char* message);

// Ignore-list and dialog switches, as the dialog's buttons change them.
void AssertDialog_Disable();
void AssertDialog_IgnoreLines(const char* file, int firstLine, int lastLine, int repeatCount);
void AssertDialog_ResetForTests();

// Main thread id recorded at load.
unsigned long Plat_MainThreadId();
