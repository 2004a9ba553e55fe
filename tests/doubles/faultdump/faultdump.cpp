// Stand-in crash-handler module: answers "faultdump002" with an IFaultDump
// that writes no dump but records every call it receives, one line per call,
// for the tests to read through the export FaultDumpStandIn_Log.
//
// Built by clang in MSVC mode, so the library's calls are checked against the
// MSVC layout of the interface. The information record it reports comes from
// the environment variable FAULTDUMP_STANDIN_INFO ("appId,buildId,extraA,extraB").
#include "winmin.h"

#include "platcore/faultdump.h"

namespace {

char g_log[32768];
int g_logLength = 0;

void Append(const char* text) {
  int n = lstrlenA(text);
  if (g_logLength + n >= int(sizeof(g_log))) n = int(sizeof(g_log)) - 1 - g_logLength;
  memcpy(g_log + g_logLength, text, size_t(n));
  g_logLength += n;
  g_log[g_logLength] = '\0';
}

// Appends one formatted line; wsprintfA stops at 1024 characters.
template <typename... A>
void Record(const char* format, A... args) {
  char line[1100];
  wsprintfA(line, format, args...);
  Append(line);
  Append("\n");
}

uint32_t ParseWord(const char*& p) {
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
  if (*p == ',') ++p;
  return v;
}

class StandInFaultDump final : public IFaultDump {
 public:
  FaultDumpInfo* GetInfo(FaultDumpInfo* info) override {
    char text[128] = {};
    const char* p = text;
    GetEnvironmentVariableA("FAULTDUMP_STANDIN_INFO", text, sizeof(text) - 1);
    info->appId = ParseWord(p);
    info->buildId = ParseWord(p);
    info->extraA = ParseWord(p);
    info->extraB = ParseWord(p);
    Record("GetInfo");
    return info;
  }
  FaultDumpContext CreateContext() override {
    Record("CreateContext -> %u", unsigned(++m_contexts + 100));
    return m_contexts + 100;
  }
  void SetupContext(FaultDumpContext context, const char* appName, const char* buildId, const char* buildDate,
                    uint32_t fullDump, uint32_t reserved1, uint32_t reserved2) override {
    Record("SetupContext %u|%s|%s|%s|%u|%u|%u", unsigned(context), appName, buildId, buildDate, unsigned(fullDump),
           unsigned(reserved1), unsigned(reserved2));
  }
  void SetExtraValues(FaultDumpContext context, uint32_t extraA, uint32_t extraB) override {
    Record("SetExtraValues %u|%u|%u", unsigned(context), unsigned(extraA), unsigned(extraB));
  }
  void SetComment(FaultDumpContext context, const char* comment) override {
    Record("SetComment %u|%s", unsigned(context), comment);
  }
  uint32_t WriteDump(FaultDumpContext context, void* exceptionRecord, void* contextRecord) override {
    Record("WriteDump %u|%u|%u", unsigned(context), unsigned(exceptionRecord != nullptr),
           unsigned(contextRecord != nullptr));
    return 1;
  }
  void ClearComment(FaultDumpContext context) override { Record("ClearComment %u", unsigned(context)); }
  void ReleaseContext(FaultDumpContext context) override { Record("ReleaseContext %u", unsigned(context)); }

 private:
  uint32_t m_contexts = 0;
};

StandInFaultDump* g_instance = nullptr;

}  // namespace

extern "C" {

void* __cdecl CreateInterface(const char* version, int* returnCode) {
  Record("CreateInterface %s|%u", version, unsigned(returnCode != nullptr));
  if (lstrcmpA(version, FAULTDUMP_INTERFACE_VERSION) != 0) return nullptr;
  if (!g_instance) g_instance = new StandInFaultDump;
  return static_cast<IFaultDump*>(g_instance);
}

const char* __cdecl FaultDumpStandIn_Log() { return g_log; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
}
