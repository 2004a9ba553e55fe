// Assertion dumps through the platform's crash-handler module.
#pragma once

// The dump lock: a process-wide recursive lock, created on first use.
bool AssertDump_TryLock();
void AssertDump_Unlock();
bool AssertDump_IsLockedByCurrentThread();

// Writing flag (SetWritingMinidump / ClearWritingMinidump).
bool IsWritingMinidump();

// Records (file pointer, line) and writes a dump when that pair has not
// produced one before. Called by AssertFailed with the dump lock held.
void AssertDump_WriteOncePerSite(const char* message, const char* file, int line, bool fullDump);

// Writes an assertion dump: unless `forced`, nothing within 10 seconds of the
// last one; nothing while the dump lock is held elsewhere or a dump is being
// written; nothing when the crash-handler module cannot be bound.
void WriteAssertDump(const char* message, const char* file, int line, bool fullDump, bool forced);
