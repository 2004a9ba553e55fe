// Stand-in crash-dump module "Qorin2.dll": records every call it receives,
// one line each, for the tests to read through Qorin2StandIn_Log, and answers
// with fixed values that show whether the library passes results back.
// Built twice, the second time without "QorinMiniDumpInit" (only the export
// list differs).
#include "winmin.h"

namespace {

char g_log[8192];
int g_logLength = 0;

template <typename... A>
void Record(const char* format, A... args) {
  char line[1100];
  int n = wsprintfA(line, format, args...);
  if (n < 0 || g_logLength + n + 1 >= int(sizeof(g_log))) return;
  memcpy(g_log + g_logLength, line, size_t(n));
  g_logLength += n;
  g_log[g_logLength++] = '\n';
  g_log[g_logLength] = '\0';
}

}  // namespace

extern "C" {

uint32_t __cdecl QorinMiniDumpInit() {
  Record("QorinMiniDumpInit");
  return 0x1D17;
}

uint32_t __cdecl QorinWriteMiniDumpUsingExceptionInfoWithBuildId(uint32_t code, uint32_t info, uint32_t buildId) {
  Record("WithBuildId %x|%x|%u", code, info, buildId);
  return 0xD0000000u | buildId;
}

uint32_t __cdecl QorinWriteMiniDumpSetComment(const char* comment) {
  Record("SetComment %s", comment ? comment : "(null)");
  return 0xC0FFEE;
}

const char* __cdecl Qorin2StandIn_Log() { return g_log; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
}
