// Shared by the fuzz targets: silence the diagnostic channel (assertions
// are expected on bad input and would only slow the run) and stop on a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platcore/platform.h"
#include "platcore/platseam.h"

namespace fuzz {

inline SpewRetval_t QuietSpew(SpewType_t, const char*) { return SPEW_CONTINUE; }
inline void QuietDebugOutput(const char*) {}

inline void SilenceDiagnostics() {
  SetSpewOutputFunc(&QuietSpew);
  Plat_SetDebugOutputHook(&QuietDebugOutput);
}

// Reports a broken property and aborts, which libFuzzer records as a finding.
[[noreturn]] inline void Fail(const char* target, const char* what) {
  fprintf(stderr, "%s: %s\n", target, what);
  abort();
}

}  // namespace fuzz
