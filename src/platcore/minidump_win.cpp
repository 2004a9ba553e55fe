// Writing an assertion dump through the platform's crash-handler module.
#include <windows.h>

// The crash-handler binding comes with the crash-dump work; until then no
// dump is written.
bool Plat_WriteCrashHandlerDump(const char* message, const char* file, int line, bool fullDump) {
  return false;
}
