// Finding and loading the platform client module.
#include "clientbridge.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "clientregistry.h"
#include "platcore/platmodule.h"
#include "platcore/platseam.h"

namespace {

// The state lives in clientstate.cpp, which native builds share.
ClientBridgeState& Bridge() { return GetClientBridgeState(); }

void SendDebugLine(const char* format, const char* arg, size_t bufferSize) {
  char line[1028];
  if (bufferSize > sizeof(line)) bufferSize = sizeof(line);
  snprintf(line, bufferSize, format, arg);
  Plat_DebugOutput(line);
}

// Cuts `dir` at its last separator; no separator (before the first
// character) leaves it empty.
void CutLastComponent(char* dir) {
  for (size_t i = strlen(dir); i-- > 0;) {
    if (dir[i] == '\\' || dir[i] == '/') {
      dir[i] = '\0';
      return;
    }
  }
  dir[0] = '\0';
}

}  // namespace

bool LocateClientModule(char* pathOut, int capacity) {
  if (Bridge().clientDir[0] && !pathOut) return true;

  char work[CLIENT_DIR_SIZE] = {};
  // An empty value names no client.
  bool found = RegistryReadString("HKCU", CLIENT_ACTIVE_PROCESS_KEY, "QorinClientDll", work, sizeof(work)) && work[0];
  if (!work[0]) {
    // No registry entry: the folder of a client module already in the
    // process, else of the running program. This never counts as found.
    wchar_t modulePath[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(GetModuleHandleA(QORIN_CLIENT_MODULE_NAME), modulePath, MAX_PATH);
    if (n >= 1 && n < MAX_PATH) {
      modulePath[n] = L'\0';
      if (!ToUtf8(modulePath, work, sizeof(work))) work[0] = '\0';
    }
  }
  if (pathOut && capacity > 0) {
    strncpy(pathOut, work, size_t(capacity));
    pathOut[capacity - 1] = '\0';
  }
  memcpy(Bridge().clientDir, work, CLIENT_DIR_SIZE - 1);
  Bridge().clientDir[CLIENT_DIR_SIZE - 1] = '\0';
  CutLastComponent(Bridge().clientDir);
  return found;
}

bool IsClientProcessRunning() {
  DWORD pid = RegistryReadDword("HKCU", CLIENT_ACTIVE_PROCESS_KEY, "pid", 0);
  if (pid == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) return false;
  DWORD code = 0;
  bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

void* LoadClientModule(void** moduleSlot, bool allowBareName, const char* version) {
  if (!moduleSlot) return nullptr;
  Bridge().clientDir[0] = '\0';

  char path[CLIENT_DIR_SIZE] = {};
  HMODULE module = nullptr;
  if (LocateClientModule(path, sizeof(path))) {
    if (IsClientProcessRunning()) {
      module = Plat_LoadModule(path, PLAT_MODULE_ALTERED);
      if (!module)
        SendDebugLine("[Q_API FAIL] QorinAPI_Init() failed; Sys_LoadModule failed to load: %s\n", path, 1028);
    } else {
      Plat_DebugOutput("[Q_API FAIL] QorinAPI_Init() failed; QorinAPI_IsQorinRunning() failed.\n");
    }
  }
  if (!module && allowBareName) module = LoadLibraryA(QORIN_CLIENT_MODULE_NAME);
  *moduleSlot = module;
  if (!module) {
    SendDebugLine("[Q_API FAIL] QorinAPI_Init() failed; unable to locate a running instance of Qorin, or a local %s.\n",
                  QORIN_CLIENT_MODULE_NAME, 256);
    return nullptr;
  }

  auto factory =
      reinterpret_cast<QorinCreateInterfaceFn>(reinterpret_cast<void*>(GetProcAddress(module, "CreateInterface")));
  if (!factory) {
    SendDebugLine("[Q_API FAIL] QorinAPI_Init() failed; unable to locate interface factory in %s.\n",
                  QORIN_CLIENT_MODULE_NAME, 256);
    FreeLibrary(module);
    *moduleSlot = nullptr;
    return nullptr;
  }
  // The client interface is asked for first and its answer dropped, then the
  // wanted version, even when both are the same (as at start-up): the client
  // module is built to see that first request before any other.
  factory(QORIN_CLIENT_INTERFACE_VERSION, nullptr);
  return factory(version, nullptr);
}
