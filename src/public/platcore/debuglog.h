// The log file: a copy of the debugger output for players who run no
// debug-output viewer. Windows builds only. qorin.dll opens it as it loads;
// other programs that link the diagnostics (the zpk tool, tests) do not.
//
// When the environment variable QORIN_LOG is set at load, it names the log
// file, or an existing folder (a name ending in a separator is always taken
// as a folder) that then gets "qorin-<pid>.log". The file is opened for
// appending, shared with other processes. Without the variable, or when the
// file cannot be opened, nothing is written and DebugLog_Write costs one test.
#pragma once

// Reads QORIN_LOG and opens the file; later calls do nothing. qorin.dll
// calls it among its static initialisers.
void DebugLog_Open();
// Appends one line: local time to the millisecond, the calling thread's id
// and `text` without its trailing line ends, then CR LF. The whole line goes
// out in one write, under a lock, so that lines of concurrent threads never
// mix; nothing is buffered in the process, so a crash right after loses none.
void DebugLog_Write(const char* text);
// Closes the file (unload); leaves it to the system when a write is under way.
void DebugLog_Close();
