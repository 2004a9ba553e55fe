// Declarations of the exports that the versioned interface objects call
// directly, for the exports whose module has no header of its own. Types
// match the definitions.
#pragma once

#include <cstdint>

#include "qorin/qorin_api.h"
#include "qorin/qorin_calls.h"
#include "qorin/qorinfiles.h"

extern "C" {

// qorin2wrapper.cpp
TQorinError* __cdecl QorinClearError(TQorinError* err);

// qorin2wrapper_calls.cpp
int32_t __cdecl QorinProcessCall(QorinCallHandle call, TQorinProgress* progress, TQorinError* err);
int32_t __cdecl QorinBlockingCall(QorinCallHandle call, uint32_t timeout, TQorinError* err);
int32_t __cdecl QorinAbortCall(QorinCallHandle call, TQorinError* err);
int32_t __cdecl QorinWaitForResources(uint32_t resources, TQorinError* err);
int32_t __cdecl QorinGetEncryptedUserIDTicket(uint32_t serverKey, uint32_t serverKeyLength, void* ticket,
                                              uint32_t capacity, uint32_t* ticketLength, TQorinError* err);

// qorin2wrapper_minidump.cpp
void* __cdecl QorinCreateLogContext(const char* name);
int32_t __cdecl QorinLog(void* context, const char* text);
void __cdecl QorinLogResourceLoadStarted(const char* resource);
void __cdecl QorinLogResourceLoadFinished(const char* resource);

// The not-implemented family (qorin2wrapper_notimpl.cpp): eight words each,
// of which only the record word is read.
#define QORIN_NOT_IMPLEMENTED(name, word) \
  int32_t __cdecl name(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
#define QORIN_NOT_IMPLEMENTED64(name, word) \
  int64_t __cdecl name(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
#include "notimplemented.inc"
#undef QORIN_NOT_IMPLEMENTED
#undef QORIN_NOT_IMPLEMENTED64

}  // extern "C"
