// The log file behind QORIN_LOG (see debuglog.h).
#include "platcore/debuglog.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorin_version.h"

namespace {

// Null when no file is open. Constant-initialised, so that a line sent by an
// earlier static initialiser finds it valid. Written at load and unload only.
HANDLE g_log = nullptr;
SRWLOCK g_logLock = SRWLOCK_INIT;
bool g_openTried = false;

// Longest time stamp and thread id prefix, with room to spare.
constexpr size_t kPrefixMax = 48;

std::wstring ReadLogVariable() {
  DWORD need = GetEnvironmentVariableW(L"QORIN_LOG", nullptr, 0);
  if (need == 0) return std::wstring();
  std::wstring value(need, L'\0');
  DWORD got = GetEnvironmentVariableW(L"QORIN_LOG", &value[0], need);
  if (got == 0 || got >= need) return std::wstring();
  value.resize(got);
  return value;
}

// The variable's value as a file path: a folder gets "qorin-<pid>.log".
std::wstring LogFilePath(std::wstring value) {
  wchar_t last = value.back();
  bool folder = last == L'\\' || last == L'/';
  if (!folder) {
    DWORD attributes = GetFileAttributesW(value.c_str());
    folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (folder) value += L'\\';
  }
  if (folder) value += L"qorin-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  return value;
}

void WriteWhole(const char* bytes, size_t size) {
  DWORD written = 0;
  AcquireSRWLockExclusive(&g_logLock);
  if (g_log) WriteFile(g_log, bytes, DWORD(size), &written, nullptr);
  ReleaseSRWLockExclusive(&g_logLock);
}

// The first line of each process: which build and which program.
void WriteHeader() {
  wchar_t wide[MAX_PATH] = {};
  char program[MAX_PATH * 3] = "?";
  DWORD n = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  if (n > 0 && n < MAX_PATH) WideCharToMultiByte(CP_UTF8, 0, wide, -1, program, sizeof(program), nullptr, nullptr);
  char header[sizeof(program) + 128];
  snprintf(header, sizeof(header), "qorin.dll %s (%s), process %lu, %s", QORIN_VERSION, QORIN_BUILD_COMMIT,
           GetCurrentProcessId(), program);
  DebugLog_Write(header);
}

}  // namespace

void DebugLog_Open() {
  if (g_openTried) return;
  g_openTried = true;
  std::wstring value = ReadLogVariable();
  if (value.empty()) return;
  std::wstring path = LogFilePath(value);
  // Append-only access: every write lands at the end of the file, also when
  // other processes log to the same file.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  g_log = file;
  WriteHeader();
}

void DebugLog_Write(const char* text) {
  if (!g_log || !text) return;
  size_t len = strlen(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;

  char stackLine[6144];
  size_t need = kPrefixMax + len + 2;
  char* line = need <= sizeof(stackLine) ? stackLine : static_cast<char*>(malloc(need));
  if (!line) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  int prefix = snprintf(line, kPrefixMax, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear, now.wMonth, now.wDay,
                        now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentThreadId());
  if (prefix < 0 || size_t(prefix) >= kPrefixMax) prefix = 0;
  memcpy(line + prefix, text, len);
  memcpy(line + prefix + len, "\r\n", 2);
  WriteWhole(line, size_t(prefix) + len + 2);
  if (line != stackLine) free(line);
}

void DebugLog_Close() {
  // At process exit the other threads are already gone, one of them perhaps
  // in the middle of a write with the lock held: waiting would hang the exit.
  // Then the handle is left to the system, which closes it anyway.
  if (!TryAcquireSRWLockExclusive(&g_logLock)) return;
  if (g_log) CloseHandle(g_log);
  g_log = nullptr;
  ReleaseSRWLockExclusive(&g_logLock);
}
