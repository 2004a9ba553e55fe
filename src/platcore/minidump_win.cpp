// Writing an assertion dump through the platform's crash-handler module
// "faultdump.dll" (interface in platcore/faultdump.h).
//
// Called by WriteAssertDump with the dump lock held and the writing flag set,
// so the binding and the texts made once below need no lock of their own.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platcore/asciicase.h"
#include "platcore/faultdump.h"
#include "platcore/platform.h"
#include "platcore/platmodule.h"

namespace {

struct CrashHandler {
  bool lookedFor = false;
  HMODULE module = nullptr;
  IFaultDump* iface = nullptr;
  FaultDumpInfo info = {};
};

CrashHandler g_handler;

bool EndsWithBinCaseless(const char* dir, size_t len) { return len > 3 && V_EqualsCaselessN(dir + len - 3, "bin", 3); }

// The crash handler's path: beside "platcore_s.dll" when that module is
// loaded, else beside the program, one level up from a folder ending in
// "bin". False when the path does not fit in MAX_PATH - 1 characters.
bool CrashHandlerPath(char* out, size_t size) {
  wchar_t wide[MAX_PATH];
  DWORD n = GetModuleFileNameW(GetModuleHandleW(L"platcore_s.dll"), wide, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  char path[MAX_PATH * 4];
  if (WideCharToMultiByte(CP_UTF8, 0, wide, int(n) + 1, path, sizeof(path), nullptr, nullptr) <= 0) return false;
  char* slash = strrchr(path, '\\');
  size_t dirLen = slash ? size_t(slash - path) : 0;
  if (EndsWithBinCaseless(path, dirLen)) {
    path[dirLen] = '\0';
    char* up = strrchr(path, '\\');
    dirLen = up ? size_t(up - path) : 0;
  }
  int len = snprintf(out, size, "%.*s%s%s", int(dirLen), path, dirLen ? "\\" : "", FAULTDUMP_MODULE_NAME);
  if (len < 0 || size_t(len) >= size) return false;
  for (char* p = out; *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}

// Binds the crash handler once per process; any failure leaves dumps off.
IFaultDump* BoundCrashHandler() {
  if (g_handler.lookedFor) return g_handler.iface;
  g_handler.lookedFor = true;
  char path[MAX_PATH];
  if (!CrashHandlerPath(path, sizeof(path))) return nullptr;
  HMODULE module = Plat_LoadModule(path, PLAT_MODULE_ALTERED);
  if (!module) return nullptr;
  auto create =
      reinterpret_cast<FaultDumpCreateInterfaceFn>(reinterpret_cast<void*>(GetProcAddress(module, "CreateInterface")));
  IFaultDump* iface = create ? static_cast<IFaultDump*>(create(FAULTDUMP_INTERFACE_VERSION, nullptr)) : nullptr;
  if (!iface) {
    FreeLibrary(module);
    return nullptr;
  }
  g_handler.module = module;
  g_handler.iface = iface;
  iface->GetInfo(&g_handler.info);
  return iface;
}

// The library's build time, "YYYYMMDDhhmmss", from the compiler's macros.
const char* BuildDateText() {
  static char text[32];
  if (text[0]) return text;
  static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  const char* date = __DATE__;  // "Mmm dd yyyy"
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    const char* name = kMonths + 3 * m;
    if (V_EqualsCaselessN(date, name, 3)) month = m + 1;
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  sscanf(date + 3, "%d %d", &day, &year);
  sscanf(__TIME__, "%d:%d:%d", &hour, &minute, &second);
  snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
  return text;
}

const char* BuildIdText() {
  static char text[128];
  if (!text[0]) {
    if (g_handler.info.buildId)
      snprintf(text, sizeof(text), "%u", unsigned(g_handler.info.buildId));
    else
      snprintf(text, sizeof(text), "1.0");
  }
  return text;
}

// The information record's application id, else the program's file name
// without folder and extension, lower-cased, else "Qorin".
const char* AppNameText() {
  static char text[128];
  if (text[0]) return text;
  if (g_handler.info.appId) {
    snprintf(text, sizeof(text), "%u", unsigned(g_handler.info.appId));
    return text;
  }
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
  if (n == 0 || n >= sizeof(exe)) {
    snprintf(text, sizeof(text), "Qorin");
    return text;
  }
  const char* base = exe;
  for (const char* p = exe; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  const char* dot = strrchr(base, '.');
  size_t len = dot ? size_t(dot - base) : strlen(base);
  if (len >= sizeof(text)) len = sizeof(text) - 1;
  for (size_t i = 0; i < len; ++i) {
    text[i] = V_LowerAsciiChar(base[i]);
  }
  text[len] = '\0';
  if (!text[0]) snprintf(text, sizeof(text), "Qorin");
  return text;
}

}  // namespace

// Writes one dump through the crash handler; false when none can be bound.
bool Plat_WriteCrashHandlerDump(const char* message, const char* file, int line, bool fullDump) {
  IFaultDump* handler = BoundCrashHandler();
  if (!handler) return false;
  char comment[1024];
  snprintf(comment, sizeof(comment), "Assert( %s ):%s:%d\n", message ? message : "", file ? file : "", line);
  fprintf(stderr, "%s\n", comment);
  fflush(stderr);
  const char* buildDate = BuildDateText();
  const char* buildId = BuildIdText();
  const char* appName = AppNameText();
  FaultDumpContext context = handler->CreateContext();
  handler->SetupContext(context, appName, buildId, buildDate, fullDump ? 1 : 0, 0, 0);
  handler->SetExtraValues(context, g_handler.info.extraA, g_handler.info.extraB);
  handler->SetComment(context, comment);
  handler->WriteDump(context, nullptr, nullptr);
  handler->ClearComment(context);
  handler->ReleaseContext(context);
  return true;
}
