// QorinLaunchApp: where it finds the client program and how it starts it.
// Each case copies the stand-in client module and program into folders of
// its own and registers them the way the client does. Every start writes a
// launch log of its own, so a table starts all its programs first and reads
// the logs afterwards: the started programs run side by side instead of one
// after another.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorin/qorinclientapi.h"
#include "qtest/qtest.h"
#include "standin_support.h"

namespace {

using Lines = std::vector<std::string>;

// A folder holding copies of the stand-ins: qorin.exe, and qorinclient.dll
// (and qorin.dll) when asked.
std::string ClientFolder(const char* tag, bool withModule, bool withLibrary = false) {
  std::string dir = qtest::MakeTempDir(tag);
  EXPECT_TRUE(standin::CopyFileUtf8(standin::BinFile("qorin_standin.exe"), dir + "\\qorin.exe"));
  if (withModule) {
    EXPECT_TRUE(standin::CopyFileUtf8(standin::BinFile("qorinclient.dll"), dir + "\\qorinclient.dll"));
  }
  if (withLibrary) {
    EXPECT_TRUE(standin::CopyFileUtf8(standin::BinFile("qorin.dll"), dir + "\\qorin.dll"));
  }
  return dir;
}

bool EqualCaseless(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A program start still to be checked: its row, its launch log, the program
// expected to have started and the end of its command line.
struct Started {
  std::string row;
  std::string log;
  std::string program;
  std::string tail;
};

void CheckStarts(const std::vector<Started>& starts) {
  for (const Started& s : starts) {
    SCOPED_TRACE(s.row);
    Lines started = standin::WaitForLaunchLog(s.log, 2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(EqualCaseless(started[0], s.program)) << started[0];
    EXPECT_TRUE(EndsWith(started[1], s.tail)) << started[1];
  }
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::ClearClientRegistry();
    m_logDir = qtest::MakeTempDir("launchlog");
    m_withModule = ClientFolder("launch_a", true);
    m_other = ClientFolder("launch_b", true);
    m_withoutModule = ClientFolder("launch_c", false);
  }
  void TearDown() override {
    standin::ClearClientRegistry();
    SetEnvironmentVariableA(STANDIN_LAUNCH_LOG_VAR, nullptr);
  }
  // A fresh launch log named in this process's environment, which the
  // started program inherits.
  std::string NewLog() {
    std::string log = m_logDir + "\\launch" + std::to_string(++m_logs) + ".txt";
    SetEnvironmentVariableA(STANDIN_LAUNCH_LOG_VAR, log.c_str());
    return log;
  }

  decltype(&QorinLaunchApp) launch = qtest::QorinExport<decltype(&QorinLaunchApp)>("QorinLaunchApp");
  std::string m_logDir, m_withModule, m_other, m_withoutModule;
  int m_logs = 0;
};

TEST_F(Launch, SearchOrderTable) {
  struct Row {
    const char* name;
    const std::string* machine;  // HKLM "InstallPath"; null: absent
    const std::string* running;  // HKCU "QorinClientDll" folder; null: absent
    bool forwardSlash;           // the running client's value uses '/'
    int pid;                     // 0 absent, 1 this process, 2 ended process, 3 text value
    const std::string* started;  // folder whose qorin.exe starts; null: none
  } rows[] = {
      {"machine key", &m_withModule, nullptr, false, 0, &m_withModule},
      {"running client", nullptr, &m_other, false, 1, &m_other},
      {"running client, forward slash", nullptr, &m_other, true, 1, &m_other},
      {"machine key before running client", &m_withModule, &m_other, false, 1, &m_withModule},
      {"machine key without the module", &m_withoutModule, &m_other, false, 1, &m_other},
      {"client process ended", nullptr, &m_other, false, 2, nullptr},
      {"pid stored as text", nullptr, &m_other, false, 3, nullptr},
      {"no pid", nullptr, &m_other, false, 0, nullptr},
      {"registered module missing", nullptr, &m_withoutModule, false, 1, nullptr},
      {"nothing registered", nullptr, nullptr, false, 0, nullptr},
  };
  std::vector<Started> starts;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    standin::ClearClientRegistry();
    if (row.machine) standin::SetMachineInstallPath(*row.machine);
    if (row.running)
      standin::SetActiveProcessString("QorinClientDll",
                                      *row.running + (row.forwardSlash ? "/" : "\\") + "qorinclient.dll");
    if (row.pid == 1) standin::SetActiveProcessDword("pid", GetCurrentProcessId());
    if (row.pid == 2) standin::SetActiveProcessDword("pid", standin::EndedProcessId());
    if (row.pid == 3) standin::SetActiveProcessString("pid", std::to_string(GetCurrentProcessId()));
    std::string log = NewLog();
    TQorinError err;
    qtest::Fill(&err, sizeof(err));
    EXPECT_EQ(launch(8600, 0xDEADBEEF, "hello world", &err), row.started ? 1 : 0);
    EXPECT_EQ(err.errorClass, 0);
    EXPECT_EQ(err.description[0], '\0');
    if (row.started) starts.push_back({row.name, log, *row.started + "\\qorin.exe", " -applaunch 8600 hello world"});
  }
  CheckStarts(starts);
}

TEST_F(Launch, ArgumentText) {
  standin::SetMachineInstallPath(m_withModule);
  const std::string longText(2000, 'a');
  struct Row {
    const char* name;
    const char* args;
    uint32_t appId;
    std::string parameters;  // the command line from " -applaunch" on
  } rows[] = {
      {"text", "-novid +map one", 44711, " -applaunch 44711 -novid +map one"},
      {"null keeps the blank", nullptr, 8600, " -applaunch 8600 "},
      {"empty keeps the blank", "", 8600, " -applaunch 8600 "},
      {"largest id", "x", 0xFFFFFFFFu, " -applaunch 4294967295 x"},
      // 1023 units of parameters at the most.
      {"long text cut", longText.c_str(), 8600, " -applaunch 8600 " + std::string(1023 - 16, 'a')},
  };
  std::vector<std::string> logs;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    logs.push_back(NewLog());
    TQorinError err;
    EXPECT_EQ(launch(row.appId, 0, row.args, &err), 1);
  }
  for (size_t i = 0; i < logs.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    Lines started = standin::WaitForLaunchLog(logs[i], 2);
    ASSERT_EQ(started.size(), 2u);
    size_t at = started[1].find(" -applaunch ");
    ASSERT_NE(at, std::string::npos) << started[1];
    EXPECT_EQ(started[1].substr(at), row.parameters);
  }
}

// The running program is the client program: started from a folder holding
// qorin.exe (here the stand-in, which calls QorinLaunchApp itself), the
// library and the client module.
TEST_F(Launch, FromTheRunningClientProgram) {
  struct Row {
    const char* name;
    bool moduleBeside;
    const std::string* started;  // null: the driving program's own folder
  } rows[] = {
      {"module beside the program", true, nullptr},
      {"no module beside: the machine key", false, &m_other},
  };
  // Both rows see the same registry; it is written once, before either
  // driving program reads it.
  standin::ClearClientRegistry();
  standin::SetMachineInstallPath(m_other);
  SetEnvironmentVariableA(STANDIN_DRIVE_ARGS_VAR, "from the client");
  std::vector<Started> starts;
  std::vector<HANDLE> drivers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dir = ClientFolder("launch_self", row.moduleBeside, true);
    std::string log = NewLog();
    std::wstring cmd = L"\"";
    for (char c : dir + "\\qorin.exe") cmd += wchar_t(static_cast<unsigned char>(c));
    cmd += L"\" -drive-launch";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    drivers.push_back(pi.hProcess);
    starts.push_back(
        {row.name, log, (row.started ? *row.started : dir) + "\\qorin.exe", " -applaunch 44711 from the client"});
  }
  SetEnvironmentVariableA(STANDIN_DRIVE_ARGS_VAR, nullptr);
  for (size_t i = 0; i < drivers.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    WaitForSingleObject(drivers[i], INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(drivers[i], &code);
    CloseHandle(drivers[i]);
    EXPECT_EQ(code, 11u);  // 10 + QorinLaunchApp's result
  }
  CheckStarts(starts);
}

// A 32-bit game on 64-bit Windows (a 64-bit Wine prefix: scripts/run-tests
// win64) sees the registry's 32-bit view, where a 32-bit client installer
// writes "InstallPath". The search reads that view (its plain machine-key
// step already lands there, and the step for the 32-bit view reads it once
// more); a value only in the 64-bit view is not found, and the search goes
// on to the running client. In a 32-bit prefix there is one view only.
TEST_F(Launch, MachineKeyViewsOnA64BitSystem) {
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
    GTEST_SKIP() << "a 32-bit system has one registry view (run in a 64-bit prefix)";
  const wchar_t kMachineKey[] = L"Software\\Tamsk\\Qorin";
  auto setInstallPath = [&](REGSAM view, const std::string* folder) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (folder) {
      std::wstring w(folder->begin(), folder->end());
      RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                     DWORD((w.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, L"InstallPath");
    }
    RegCloseKey(key);
  };
  struct Row {
    const char* name;
    const std::string* view32;   // "InstallPath" in the 32-bit view; null: absent
    const std::string* view64;   // ... in the 64-bit view
    const std::string* started;  // null: none
  } rows[] = {
      {"32-bit view", &m_withModule, nullptr, &m_withModule},
      {"both views: the 32-bit one", &m_withModule, &m_other, &m_withModule},
      {"64-bit view only: not read", nullptr, &m_other, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    standin::ClearClientRegistry();
    setInstallPath(KEY_WOW64_32KEY, row.view32);
    setInstallPath(KEY_WOW64_64KEY, row.view64);
    std::string log = NewLog();
    TQorinError err;
    EXPECT_EQ(launch(8600, 0, "views", &err), row.started ? 1 : 0);
    setInstallPath(KEY_WOW64_32KEY, nullptr);
    setInstallPath(KEY_WOW64_64KEY, nullptr);
    if (!row.started) continue;
    Lines started = standin::WaitForLaunchLog(log, 2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(EqualCaseless(started[0], *row.started + "\\qorin.exe")) << started[0];
  }
}

}  // namespace
