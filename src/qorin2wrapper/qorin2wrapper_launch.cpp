// QorinLaunchApp: starting the client program with "-applaunch".
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clientregistry.h"
#include "platcore/platform.h"
#include "clientbridge.h"
#include "qorin/qorinclientapi.h"
#include "qorin/qorinerror.h"
#include "utilcore/strtools.h"
#include "exportbarrier.h"

namespace {

const char kClientProgram[] = "\\qorin.exe";
const char kClientModuleFile[] = "\\qorinclient.dll";
const wchar_t kMachineKey[] = L"Software\\Tamsk\\Qorin";

bool ClientModuleBeside(const char* dir) { return PathExistsUtf8((std::string(dir) + kClientModuleFile).c_str()); }

// Step 1: the running program is the client program itself.
bool FromRunningProgram(char* dir, int capacity) {
  std::vector<wchar_t> wide(65536, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, wide.data(), DWORD(wide.size()));
  if (n < 1 || n >= wide.size()) return false;
  wide[n] = L'\0';
  std::vector<char> path(size_t(n) * 3 + 1, '\0');
  if (!ToUtf8(wide.data(), path.data(), int(path.size()))) return false;
  const char* suffix = V_EndsWithCaseless(path.data(), kClientProgram);
  if (!suffix) return false;
  size_t length = size_t(suffix - path.data());
  if (length >= size_t(capacity)) return false;
  memcpy(dir, path.data(), length);
  dir[length] = '\0';
  return ClientModuleBeside(dir);
}

// Steps 2 and 3: "InstallPath" of the machine key, in the given view.
bool FromMachineKey(char* dir, int capacity, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  bool ok = RegistryReadTextValue(key, "InstallPath", dir, capacity);
  RegCloseKey(key);
  return ok && ClientModuleBeside(dir);
}

bool IsWow64() {
  static const bool wow64 = [] {
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    auto fn = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
    BOOL result = FALSE;
    return fn && fn(GetCurrentProcess(), &result) && result;
  }();
  return wow64;
}

// Step 4: the folder of the client module a live client process registered.
bool FromRunningClient(char* dir, int capacity) {
  if (!IsClientProcessRunning()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ToWide(CLIENT_ACTIVE_PROCESS_KEY).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  bool ok = RegistryReadTextValue(key, "QorinClientDll", dir, capacity) && PathExistsUtf8(dir);
  RegCloseKey(key);
  if (ok) V_TruncateToDirectory(dir);
  return ok;
}

bool FindClientInstallDir(char* dir, int capacity) {
  if (FromRunningProgram(dir, capacity)) return true;
  if (FromMachineKey(dir, capacity, 0)) return true;
  if (IsWow64() && FromMachineKey(dir, capacity, KEY_WOW64_32KEY)) return true;
  return FromRunningClient(dir, capacity);
}

// "-applaunch %u %hs": the argument text is taken in the ANSI code page.
std::wstring LaunchParameters(uint32_t appId, const char* args) {
  std::wstring params = L"-applaunch " + std::to_wstring(appId) + L" ";
  if (args && *args) {
    int n = MultiByteToWideChar(CP_ACP, 0, args, -1, nullptr, 0);
    if (n > 1) {
      std::wstring wide(size_t(n), L'\0');
      MultiByteToWideChar(CP_ACP, 0, args, -1, &wide[0], n);
      wide.resize(size_t(n - 1));
      params += wide;
    }
  }
  if (params.size() > 1023) params.resize(1023);
  return params;
}

int LaunchApp(uint32_t appId, const char* args) {
  char dir[CLIENT_DIR_SIZE] = {};
  if (!FindClientInstallDir(dir, sizeof(dir))) return 0;
  V_AppendChars(dir, kClientProgram, sizeof(dir), -1);
  std::wstring program = ToWide(dir);
  if (program.empty()) return 0;
  std::wstring params = LaunchParameters(appId, args);
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, program.c_str(), params.c_str(), nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
}

}  // namespace

extern "C" int __cdecl QorinLaunchApp(uint32_t appId, uint32_t /*unused*/, const char* args, TQorinError* err) {
  return QorinBarrier<int>("QorinLaunchApp", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    QTRACE("QorinLaunchApp uAppId %u, args \"%s\"", appId, args);  // null prints "(null)"
    return LaunchApp(appId, args);
  });
}
