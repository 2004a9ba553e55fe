// The fault barrier around every export body and interface slot: whatever
// C++ exception the body lets out (std::bad_alloc when memory runs out, a
// length error, anything thrown by a callee) ends as the export's failure
// result and, when the export takes one, a filled error record. Nothing
// crosses into the caller, whose frames know nothing of C++ exceptions.
//
//   uint32_t __cdecl QorinX(..., TQorinError* err) {
//     return QorinBarrier("QorinX", 0u, err, QORIN_ERROR_FAILURE, [&]() -> uint32_t { ... });
//   }
//
// The failure class is 9 for exports that open or find (the record then stays
// without text, as for a file that is not there) and 1 otherwise, with the
// text "<export> failed" or "<export> failed: out of memory".
//
// The catch path itself neither allocates nor throws. Under real memory
// exhaustion throwing may already be impossible (the C++ runtime allocates
// the exception and takes a lock for its per-thread globals), which is why
// the file paths that matter most allocate with nothrow and report failures
// by value; the barrier is the net below them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>

#include "qorin/qorin_api.h"
#include "qorin/qorinerror.h"

namespace qorin_barrier {

// Fills the record for a fault in `exportName` (no record: nothing).
inline void RecordFault(const char* exportName, TQorinError* err, int32_t errorClass, bool outOfMemory) noexcept {
  if (!err) return;
  ClearErrorRecord(err);
  if (errorClass != QORIN_ERROR_FAILURE) {
    err->errorClass = errorClass;
    return;
  }
  char text[QORIN_ERROR_DESCRIPTION_SIZE];
  snprintf(text, sizeof(text), "%s failed%s", exportName ? exportName : "", outOfMemory ? ": out of memory" : "");
  SetErrorRecord(err, errorClass, text);
}

}  // namespace qorin_barrier

template <typename R, typename Body>
R QorinBarrier(const char* exportName, R failure, TQorinError* err, int32_t errorClass, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    qorin_barrier::RecordFault(exportName, err, errorClass, true);
  } catch (...) {
    qorin_barrier::RecordFault(exportName, err, errorClass, false);
  }
  return failure;
}

// Exports and slots that return nothing.
template <typename Body>
void QorinBarrierVoid(const char* exportName, TQorinError* err, Body&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    qorin_barrier::RecordFault(exportName, err, QORIN_ERROR_FAILURE, true);
  } catch (...) {
    qorin_barrier::RecordFault(exportName, err, QORIN_ERROR_FAILURE, false);
  }
}
