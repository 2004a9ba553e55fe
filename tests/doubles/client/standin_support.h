// Test-side helpers for the client stand-ins: the registry values through
// which the library finds the client, and access to the stand-in module's
// configuration and call log.
//
// The registry values are shared by every test process of a Wine prefix:
// tests that write them carry the CTest RESOURCE_LOCK "qorin_client_registry"
// (see tests/doubles/CMakeLists.txt, qorin_client_registry_lock()).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qorin/qorin_api.h"
#include "standin_client.h"

namespace standin {

// Full path of a file in the test executables' folder (<build>/bin).
std::string BinFile(const char* name);

// HKCU Software\Tamsk\Qorin\ActiveProcess values "QorinClientDll" and "pid",
// and HKLM Software\Tamsk\Qorin "InstallPath": removed.
void ClearClientRegistry();
// Writes "QorinClientDll" = dllPath (REG_SZ, UTF-8 given) and "pid" = pid
// (REG_DWORD; the default names this live test process).
void RegisterClient(const std::string& dllPath, uint32_t pid = GetCurrentProcessId());
// Writes one value under HKCU ActiveProcess or the HKLM key.
void SetActiveProcessString(const char* name, const std::string& value, DWORD type = REG_SZ);
void SetActiveProcessDword(const char* name, uint32_t value);
void SetMachineInstallPath(const std::string& value);

// The configuration the stand-in starts with.
StandInConfig DefaultConfig();

// The stand-in module at `dllPath`, loaded by the test (so that it is the
// same module the library loads from that path) and configured.
class Client {
 public:
  explicit Client(const std::string& dllPath);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Loaded() const { return m_module != nullptr; }
  void Configure(const StandInConfig& config);
  std::vector<std::string> Calls() const;
  void ClearCalls();
  HMODULE Module() const { return m_module; }
  // Drops the test's own reference; afterwards the module stays loaded only
  // if the library still holds it.
  void Release();

 private:
  HMODULE m_module = nullptr;
  StandInConfigureFn m_configure = nullptr;
  StandInCallLogFn m_log = nullptr;
  StandInClearLogFn m_clear = nullptr;
};

// Table rows that each need a fresh process. In the parent: starts one child
// per row (the row's index in the environment), expects each to pass with the
// row's name in the failure trace, and returns -1. In the child: returns the
// index of the row to run.
int ChildRow(const std::vector<std::string>& rowNames);

// A process id that names no live process: a child that has already ended.
DWORD EndedProcessId();

// An error record full of 0xCC, so that what an export writes shows.
TQorinError DirtyRecord();
// The three words 0 and an empty description.
void ExpectCleared(const TQorinError& err);

// Copies a file; false on failure.
bool CopyFileUtf8(const std::string& from, const std::string& to);

// Reads the launch log the stand-in qorin.exe writes (see standin_client.h),
// waiting up to `seconds` for `lines` lines to appear.
std::vector<std::string> WaitForLaunchLog(const std::string& path, size_t lines, int seconds = 20);

}  // namespace standin
