// The frame's own exports.
#include <cstdint>

#include "qorin/qorinerror.h"
#include "exportbarrier.h"

// Exported data word. Legacy callers read it; this library never writes it.
extern "C" {
volatile uint32_t g_dwDllEntryThreadId = 0;
}

extern "C" TQorinError* __cdecl QorinClearError(TQorinError* err) {
  return QorinBarrier<TQorinError*>("QorinClearError", nullptr, err, QORIN_ERROR_FAILURE,
                                    [&]() -> TQorinError* { return ClearErrorRecord(err); });
}
