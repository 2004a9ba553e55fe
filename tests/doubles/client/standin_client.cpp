// Stand-in for the platform client module: answers from a configuration the
// test sets and records every call it receives. Built by clang in MSVC mode,
// so the library's calls into it go through MSVC's vtable layout and
// __thiscall convention.
#include "winmin.h"

// The account records too: their layout checks then also run under MSVC's
// rules.
#include "qorin/qorinaccount.h"
#include "qorin/qorinclient.h"
#include "standin_client.h"

namespace {

// Matches the defaults listed in the header: pipe 5, user 9, application 0, identity 0, no
// applications and no null interfaces.
StandInConfig g_config = {0, 0, 0, 5, 9, 0, 0, 0, {}};
// A fixed buffer: once a line no longer fits, that line is dropped.
char g_log[32768];
int g_logLength;

// Declared early because the classes below call Log before it is defined.
void Log(const char* format, ...);

// Appends the text and a newline and keeps the buffer NUL-terminated. A line is dropped whole if
// the line, its newline and the terminator would not all fit, for example 10 characters when 32760
// bytes are already used; a later, shorter line can still fit.
void LogText(const char* text) {
  int n = lstrlenA(text);
  if (g_logLength + n + 1 >= int(sizeof(g_log))) return;
  memcpy(g_log + g_logLength, text, size_t(n));
  g_logLength += n;
  g_log[g_logLength++] = '\n';
  g_log[g_logLength] = '\0';
}

// Returns the first match, so a duplicate appId after it is never seen. The scan also stops at
// STANDIN_MAX_APPS even when appCount is larger.
const StandInApp* FindApp(uint32_t appId) {
  for (uint32_t i = 0; i < g_config.appCount && i < STANDIN_MAX_APPS; ++i)
    if (g_config.apps[i].appId == appId) return &g_config.apps[i];
  return nullptr;
}

class Utils final : public IQorinUtils {
 public:
  // Each filler slot logs its own name, so a call that lands on it shows up in the log instead of
  // passing unnoticed.
  void __thiscall Unused0() override { LogText("Utils.Unused0"); }
  void __thiscall Unused1() override { LogText("Utils.Unused1"); }
  void __thiscall Unused2() override { LogText("Utils.Unused2"); }
  void __thiscall Unused3() override { LogText("Utils.Unused3"); }
  void __thiscall Unused4() override { LogText("Utils.Unused4"); }
  void __thiscall Unused5() override { LogText("Utils.Unused5"); }
  void __thiscall Unused6() override { LogText("Utils.Unused6"); }
  void __thiscall Unused7() override { LogText("Utils.Unused7"); }
  void __thiscall Unused8() override { LogText("Utils.Unused8"); }
  uint32_t __thiscall CurrentAppId() override {
    LogText("CurrentAppId");
    return g_config.currentAppId;
  }
};

class User final : public IQorinUser {
 public:
  void __thiscall Unused0() override { LogText("User.Unused0"); }
  void __thiscall Unused1() override { LogText("User.Unused1"); }
  // Returns the 64-bit value through the pointer it is given. For example, high 1 and low 2 give
  // 0x0000000100000002.
  uint64_t* __thiscall UserIdentity(uint64_t* result) override {
    LogText("UserIdentity");
    *result = (uint64_t(g_config.identityHigh) << 32) | g_config.identityLow;
    return result;
  }
};

class Apps final : public IQorinApps {
 public:
  void __thiscall Unused0() override { LogText("Apps.Unused0"); }
  void __thiscall Unused1() override { LogText("Apps.Unused1"); }
  void __thiscall Unused2() override { LogText("Apps.Unused2"); }
  void __thiscall Unused3() override { LogText("Apps.Unused3"); }
  void __thiscall Unused4() override { LogText("Apps.Unused4"); }
  void __thiscall Unused5() override { LogText("Apps.Unused5"); }
  void __thiscall Unused6() override { LogText("Apps.Unused6"); }
  void __thiscall Unused7() override { LogText("Apps.Unused7"); }
  void __thiscall Unused8() override { LogText("Apps.Unused8"); }
  void __thiscall Unused9() override { LogText("Apps.Unused9"); }
  void __thiscall Unused10() override { LogText("Apps.Unused10"); }
  void __thiscall Unused11() override { LogText("Apps.Unused11"); }
  void __thiscall Unused12() override { LogText("Apps.Unused12"); }
  void __thiscall Unused13() override { LogText("Apps.Unused13"); }
  void __thiscall Unused14() override { LogText("Apps.Unused14"); }
  void __thiscall Unused15() override { LogText("Apps.Unused15"); }
  void __thiscall Unused16() override { LogText("Apps.Unused16"); }
  // Scans all `capacity` entries before writing and marks the log line " dirty" if any entry is
  // nonzero. It copies min(depotCount, capacity, 40) depots; an app with 3 depots and a capacity
  // of 2 gets 2 entries and a return of 2, unless the override replaces the result.
  int32_t __thiscall ListAppDepots(uint32_t appId, uint32_t* depots, uint32_t capacity) override {
    // Records whether the array came zeroed, as the library promises.
    bool zeroed = true;
    for (uint32_t i = 0; i < capacity; ++i)
      if (depots[i] != 0) zeroed = false;
    Log("ListAppDepots %u %u%s", appId, capacity, zeroed ? "" : " dirty");
    uint32_t n = 0;
    if (const StandInApp* app = FindApp(appId))
      for (; n < app->depotCount && n < capacity && n < STANDIN_MAX_DEPOTS; ++n) depots[n] = app->depots[n];
    return g_config.listResultOverride ? g_config.listResultOverride : int32_t(n);
  }
  // Copies at most capacity - 1 characters and a terminator, and returns the count without the
  // terminator. For example, "abcdef" with a capacity of 4 gives "abc" and 3. An unknown app gives
  // an empty text, and a capacity of 0 writes nothing.
  int32_t __thiscall AppInstallDir(uint32_t appId, char* buffer, uint32_t capacity) override {
    Log("AppInstallDir %u %u", appId, capacity);
    const StandInApp* app = FindApp(appId);
    const char* dir = app ? app->installDir : "";
    if (!capacity) return 0;
    uint32_t i = 0;
    for (; dir[i] && i + 1 < capacity; ++i) buffer[i] = dir[i];
    buffer[i] = '\0';
    return int32_t(i);
  }
  uint8_t __thiscall AppInstalled(uint32_t appId) override {
    Log("AppInstalled %u", appId);
    const StandInApp* app = FindApp(appId);
    return app ? uint8_t(app->installed) : 0;
  }
};

// Each interface object is created on its first request and returned again on every later request.
Utils* g_utils;
User* g_user;
Apps* g_apps;

class Client final : public IQorinClient {
 public:
  QorinPipe __thiscall OpenPipe() override {
    LogText("OpenPipe");
    return g_config.pipe;
  }
  // Reports success for any pipe value.
  bool __thiscall ClosePipe(QorinPipe pipe) override {
    Log("ClosePipe %d", pipe);
    return true;
  }
  QorinUserHandle __thiscall AttachGlobalUser(QorinPipe pipe) override {
    Log("AttachGlobalUser %d", pipe);
    return g_config.globalUser;
  }
  void __thiscall Unused3() override { LogText("Client.Unused3"); }
  void __thiscall DetachUser(QorinPipe pipe, QorinUserHandle user) override { Log("DetachUser %d %d", pipe, user); }
  // Returns null when the matching nullInterfaces bit is set. The call is logged either way, so
  // tests see the request.
  void* __thiscall ObtainUserInterface(QorinUserHandle user, QorinPipe pipe, const char* version) override {
    Log("ObtainUserInterface %d %d %s", user, pipe, version);
    if (g_config.nullInterfaces & STANDIN_NULL_USER) return nullptr;
    if (!g_user) g_user = new User();
    return static_cast<IQorinUser*>(g_user);
  }
  void __thiscall Unused6() override { LogText("Client.Unused6"); }
  void __thiscall Unused7() override { LogText("Client.Unused7"); }
  void __thiscall Unused8() override { LogText("Client.Unused8"); }
  void* __thiscall ObtainUtilsInterface(QorinPipe pipe, const char* version) override {
    Log("ObtainUtilsInterface %d %s", pipe, version);
    if (g_config.nullInterfaces & STANDIN_NULL_UTILS) return nullptr;
    if (!g_utils) g_utils = new Utils();
    return static_cast<IQorinUtils*>(g_utils);
  }
  void __thiscall Unused10() override { LogText("Client.Unused10"); }
  void __thiscall Unused11() override { LogText("Client.Unused11"); }
  void __thiscall Unused12() override { LogText("Client.Unused12"); }
  void __thiscall Unused13() override { LogText("Client.Unused13"); }
  void __thiscall Unused14() override { LogText("Client.Unused14"); }
  void* __thiscall ObtainAppsInterface(QorinUserHandle user, QorinPipe pipe, const char* version) override {
    Log("ObtainAppsInterface %d %d %s", user, pipe, version);
    if (g_config.nullInterfaces & STANDIN_NULL_APPS) return nullptr;
    if (!g_apps) g_apps = new Apps();
    return static_cast<IQorinApps*>(g_apps);
  }
};

Client* g_client;

void Log(const char* format, ...) {
  __builtin_va_list args;
  __builtin_va_start(args, format);
  char line[1100];  // wvsprintfA writes at most 1024 bytes
  wvsprintfA(line, format, args);
  __builtin_va_end(args);
  LogText(line);
}

}  // namespace

// Logs every request, including rejected ones. The version must match exactly. returnCode is only
// reported as "code" or "null" and is never written.
extern "C" void* __cdecl CreateInterface(const char* version, int* returnCode) {
  Log("CreateInterface %s %s", version ? version : "(null)", returnCode ? "code" : "null");
  if (!version || lstrcmpA(version, QORIN_CLIENT_INTERFACE_VERSION) != 0) return nullptr;
  if (g_config.nullInterfaces & STANDIN_NULL_CLIENT) return nullptr;
  if (!g_client) g_client = new Client();
  return static_cast<IQorinClient*>(g_client);
}

// Copies the whole structure, replacing the values taken from the environment at load as well.
extern "C" void __cdecl StandInConfigure(const StandInConfig* config) { g_config = *config; }

// Returns the live buffer, so later calls change the text the caller holds.
extern "C" const char* __cdecl StandInCallLog() { return g_log; }

extern "C" void __cdecl StandInClearLog() {
  g_logLength = 0;
  g_log[0] = '\0';
}

namespace {

// Decimal value of an environment variable, or `fallback` when unset.
uint32_t EnvNumber(const char* name, uint32_t fallback) {
  char text[16];
  // A return of 0 means the variable is unset or empty. A return of 16 or more is the size the
  // value would need, so a value that long also gives the fallback.
  DWORD n = GetEnvironmentVariableA(name, text, sizeof(text));
  if (n == 0 || n >= sizeof(text)) return fallback;
  uint32_t value = 0;
  // Parsing stops at the first non-digit: "12x" gives 12 and "x" gives 0. Values above 32 bits
  // wrap modulo 2^32.
  for (DWORD i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + uint32_t(text[i] - '0');
  return value;
}

}  // namespace

// Outside the tests (the demo), the application id and the account number
// can come from the environment; StandInConfigure replaces them.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  // Reads the variables only on process attach, falling back to the built-in defaults.
  if (reason == 1 /* process attach */) {
    g_config.currentAppId = EnvNumber(STANDIN_APP_ID_VAR, g_config.currentAppId);
    g_config.identityLow = EnvNumber(STANDIN_ACCOUNT_VAR, g_config.identityLow);
  }
  return TRUE;
}
