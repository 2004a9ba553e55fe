/*
 * Windows versions of the test helpers. DebugCapture puts a vectored exception handler at the
 * front of the chain; it catches the exception raised for debug strings, hands the text to the
 * capture named by the shared g_capture, then resumes execution. RunThisTestInChild starts the
 * current test again as a child process with a copy of this environment plus extra entries. It
 * reads the child's stdout through an anonymous pipe until the pipe breaks, turns CRLF pairs into
 * LF, then waits for the exit code. QorinDll loads qorin.dll from the executable's folder once,
 * and QorinExportAddress looks up its exports, recording a non-fatal failure when either step
 * fails.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "qtest/qtest.h"

namespace qtest {

namespace {

std::atomic<DebugCapture*> g_capture{nullptr};

LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* info) {
  EXCEPTION_RECORD* rec = info->ExceptionRecord;
  // Other exceptions go on to the next handler. For this one, ExceptionInformation[1] holds the
  // text pointer, hence the check for at least two parameters.
  if (rec->ExceptionCode != DBG_PRINTEXCEPTION_C) return EXCEPTION_CONTINUE_SEARCH;
  if (DebugCapture* capture = g_capture.load())
    if (rec->NumberParameters >= 2) capture->Add(reinterpret_cast<const char*>(rec->ExceptionInformation[1]));
  // Resuming execution returns control to the code that emitted the string.
  return EXCEPTION_CONTINUE_EXECUTION;
}

std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  // n counts the terminating null, so the result holds n - 1 characters. An empty input gives n =
  // 1 and skips the second call.
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  return w;
}

}  // namespace

DebugCapture::DebugCapture() {
  g_capture.store(this);
  // First argument 1 puts the handler ahead of any vectored handlers added earlier.
  m_handle = AddVectoredExceptionHandler(1, CatchDebugString);
}

DebugCapture::~DebugCapture() {
  if (m_handle) RemoveVectoredExceptionHandler(m_handle);
  g_capture.store(nullptr);
}

std::string ExeDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // n is the copied length and bounds the string. The folder is kept with its trailing separator,
  // and either slash counts.
  std::string s(path, n);
  size_t cut = s.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".\\") : s.substr(0, cut + 1);
}

std::string MakeTempDir(const char* tag) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  // The process id plus a process-wide counter gives each try a new name. A name that already
  // exists moves on to the next count. Any other failure returns the path uncreated, which
  // FileIo::SetUp catches with IsDir.
  static std::atomic<int> counter{0};
  for (;;) {
    std::string dir = std::string(base) + "qorin_" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
                      std::to_string(counter++);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return dir;
  }
}

ChildResult RunThisTestInChild(const std::string& extraArgs, const std::vector<std::string>& env) {
  ChildResult result;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();

  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The executable path is quoted so spaces in it survive; the test name is passed without quotes.
  std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + Widen(name);
  if (!extraArgs.empty()) cmd += L" " + Widen(extraArgs);

  // The environment block: ours, plus the child marker and the extras.
  std::wstring block;
  // Entries from env and the child marker take the place of inherited variables of the same name.
  // An inherited entry is dropped when its text up to and including '=' matches one of them, and
  // all of `added` is appended afterwards.
  std::vector<std::string> added = env;
  added.push_back("QORIN_TEST_CHILD=" + name);
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    bool replaced = false;
    for (const std::string& e : added) {
      std::wstring w = Widen(e);
      size_t eq = w.find(L'=');
      if (entry.compare(0, eq + 1, w, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) block += entry + L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const std::string& e : added) block += Widen(e) + L'\0';
  // A second null after the last entry's own terminator ends the block, as CreateProcessW expects
  // with CREATE_UNICODE_ENVIRONMENT.
  block += L'\0';

  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  // Only the write end stays inheritable, so the child gets stdout while the read end remains with
  // this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command-line argument, so it gets a modifiable copy with its
  // own terminator.
  std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
  cmdBuf.push_back(L'\0');
  BOOL ok = CreateProcessW(nullptr, cmdBuf.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &block[0],
                           nullptr, &si, &pi);
  // The parent's copy of the write end must be closed. Otherwise ReadFile would never see the pipe
  // break after the child exits, and the read loop would not end.
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    return result;
  }
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buf, sizeof(buf), &got, nullptr) && got > 0) result.output.append(buf, got);
  CloseHandle(readEnd);
  // The child's stdio writes text mode: compare outputs with plain line feeds.
  std::string plain;
  // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
  for (size_t i = 0; i < result.output.size(); ++i)
    if (!(result.output[i] == '\r' && i + 1 < result.output.size() && result.output[i + 1] == '\n'))
      plain += result.output[i];
  result.output.swap(plain);
  // Output is read to the end before waiting, so a child that fills the pipe buffer is not left
  // blocked while the parent waits for it.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exitCode = int(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

void* QorinDll() {
  // The function-local static loads the library on the first call only. A failed load stays cached
  // as null and is not tried again.
  static HMODULE dll = LoadLibraryA((ExeDir() + "qorin.dll").c_str());
  return reinterpret_cast<void*>(dll);
}

void* QorinExportAddress(const char* name) {
  HMODULE dll = reinterpret_cast<HMODULE>(QorinDll());
  // EXPECT_NE records a failure without stopping the test, so the caller still receives nullptr
  // and has to check it.
  EXPECT_NE(dll, nullptr) << "qorin.dll did not load";
  if (!dll) return nullptr;
  FARPROC p = GetProcAddress(dll, name);
  EXPECT_NE(p, nullptr) << "qorin.dll does not export " << name;
  return reinterpret_cast<void*>(p);
}

}  // namespace qtest
