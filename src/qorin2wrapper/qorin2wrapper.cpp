// The frame's own exports.
#include <cstdint>

#include "qorin/qorinerror.h"

// Exported data word. Legacy callers read it; this library never writes it.
extern "C" {
volatile uint32_t g_dwDllEntryThreadId = 0;
}

extern "C" TQorinError* __cdecl QorinClearError(TQorinError* err) { return ClearErrorRecord(err); }
