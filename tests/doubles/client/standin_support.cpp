#include "standin_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qtest/qtest.h"

namespace standin {

namespace {

const wchar_t kActiveProcessKey[] = L"Software\\Tamsk\\Qorin\\ActiveProcess";
const wchar_t kMachineKey[] = L"Software\\Tamsk\\Qorin";

// The first call, with no buffer, returns the needed length including the terminator; for "ab" n
// is 3. The final resize drops that terminator, so the result is "ab". When conversion fails, n is
// 0 and the result is empty.
std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? size_t(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  w.resize(wcslen(w.c_str()));
  return w;
}

// KEY_WOW64_32KEY puts every write in the 32-bit view, whatever the test's own bitness. The key is
// created if missing. A failure to create it, or to set the value, is silently ignored.
void SetValue(HKEY root, const wchar_t* subKey, const char* name, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, Wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
}

// A missing key or value is ignored, so clearing twice is harmless.
void DeleteValue(HKEY root, const wchar_t* subKey, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_WRITE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

}  // namespace

std::string BinFile(const char* name) { return qtest::ExeDir() + name; }

void ClearClientRegistry() {
  DeleteValue(HKEY_CURRENT_USER, kActiveProcessKey, L"QorinClientDll");
  DeleteValue(HKEY_CURRENT_USER, kActiveProcessKey, L"pid");
  DeleteValue(HKEY_LOCAL_MACHINE, kMachineKey, L"InstallPath");
}

void SetActiveProcessString(const char* name, const std::string& value, DWORD type) {
  std::wstring w = Wide(value);
  // The byte count includes the wide terminator: a 4-character value gives (4 + 1) * 2 = 10 bytes.
  // The data is UTF-16 text even when `type` is not REG_SZ.
  SetValue(HKEY_CURRENT_USER, kActiveProcessKey, name, type, w.c_str(), DWORD((w.size() + 1) * sizeof(wchar_t)));
}

void SetActiveProcessDword(const char* name, uint32_t value) {
  DWORD v = value;
  SetValue(HKEY_CURRENT_USER, kActiveProcessKey, name, REG_DWORD, &v, sizeof(v));
}

void SetMachineInstallPath(const std::string& value) {
  std::wstring w = Wide(value);
  SetValue(HKEY_LOCAL_MACHINE, kMachineKey, "InstallPath", REG_SZ, w.c_str(), DWORD((w.size() + 1) * sizeof(wchar_t)));
}

void RegisterClient(const std::string& dllPath, uint32_t pid) {
  SetActiveProcessString("QorinClientDll", dllPath);
  SetActiveProcessDword("pid", pid);
}

StandInConfig DefaultConfig() {
  StandInConfig config;
  // Zeroes every byte, padding included, so only the two fields set below are nonzero.
  memset(&config, 0, sizeof(config));
  config.pipe = 5;
  config.globalUser = 9;
  return config;
}

// If loading fails, all three export pointers stay null and Configure, Calls and ClearCalls do
// nothing. A single missing export leaves only its own pointer null.
Client::Client(const std::string& dllPath) {
  m_module = LoadLibraryW(Wide(dllPath).c_str());
  if (!m_module) return;
  m_configure =
      reinterpret_cast<StandInConfigureFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "StandInConfigure")));
  m_log = reinterpret_cast<StandInCallLogFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "StandInCallLog")));
  m_clear = reinterpret_cast<StandInClearLogFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "StandInClearLog")));
}

Client::~Client() { Release(); }

// Can be called repeatedly, and the destructor calls it again; afterwards Loaded() is false.
void Client::Release() {
  if (m_module) FreeLibrary(m_module);
  m_module = nullptr;
  m_configure = nullptr;
  m_log = nullptr;
  m_clear = nullptr;
}

void Client::Configure(const StandInConfig& config) {
  if (m_configure) m_configure(&config);
}

// Splits the log on '\n'. A trailing newline adds no empty entry, so "a\nb\n" gives {"a","b"}.
std::vector<std::string> Client::Calls() const {
  std::vector<std::string> calls;
  if (!m_log) return calls;
  std::istringstream in(m_log());
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

void Client::ClearCalls() {
  if (m_clear) m_clear();
}

// A child whose row variable is absent gets -1. A non-numeric value gives 0 through atoi. The
// parent always returns -1, so the caller runs a row only for an index of 0 or more.
int ChildRow(const std::vector<std::string>& rowNames) {
  if (qtest::InChild()) {
    const char* row = getenv("QORIN_TEST_ROW");
    return row ? atoi(row) : -1;
  }
  for (size_t i = 0; i < rowNames.size(); ++i) {
    SCOPED_TRACE(rowNames[i]);
    qtest::ChildResult r = qtest::RunThisTestInChild("", {"QORIN_TEST_ROW=" + std::to_string(i)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  return -1;
}

// Waiting for the child's exit before closing its handles makes the returned id belong to a
// process that has already ended. If the child cannot be started, a fixed id is returned instead.
DWORD EndedProcessId() {
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  wchar_t cmd[] = L"cmd.exe /c exit 0";
  if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return 0x7FFFFFF0;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

TQorinError DirtyRecord() {
  TQorinError err;
  qtest::Fill(&err, sizeof(err));
  return err;
}

// All four fields must read as zero or empty; a field still holding the fill pattern shows that
// the export under test did not write it.
void ExpectCleared(const TQorinError& err) {
  EXPECT_EQ(err.errorClass, 0);
  EXPECT_EQ(err.detailType, 0);
  EXPECT_EQ(err.detailCode, 0);
  EXPECT_EQ(err.description[0], '\0');
}

bool CopyFileUtf8(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite an existing target.
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != 0;
}

// Re-reads the whole file on each try, 100 ms apart, for seconds * 10 + 1 tries; the default of 20
// gives 201 tries. Binary mode keeps any '\r' at line ends. On timeout, whatever the last read
// found is returned, which may be fewer than `lines` lines.
std::vector<std::string> WaitForLaunchLog(const std::string& path, size_t lines, int seconds) {
  std::vector<std::string> got;
  for (int waited = 0; waited <= seconds * 10; ++waited) {
    got.clear();
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) got.push_back(line);
    if (got.size() >= lines) return got;
    Sleep(100);
  }
  return got;
}

}  // namespace standin
