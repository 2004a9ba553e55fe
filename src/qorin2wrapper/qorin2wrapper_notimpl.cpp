// Exports that have no implementation. Each reports "Wrapper not implemented"
// through the caller's record and the debugger output and returns 0.
//
// Legacy callers push as many argument words as the export takes and remove
// them again (cdecl). Every export here is declared with eight words and reads
// only the one that holds the record, so the words it does not declare are
// never touched.
#include <cstdint>

#include "qorin/qorinerror.h"
#include "exportbarrier.h"

namespace {

using Word = uintptr_t;

template <int N>
TQorinError* RecordAt(Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, Word w7, Word w8) {
  static_assert(N >= 1 && N <= 8, "record word out of range");
  Word w = 0;
  if constexpr (N == 1) w = w1;
  if constexpr (N == 2) w = w2;
  if constexpr (N == 3) w = w3;
  if constexpr (N == 4) w = w4;
  if constexpr (N == 5) w = w5;
  if constexpr (N == 6) w = w6;
  if constexpr (N == 7) w = w7;
  if constexpr (N == 8) w = w8;
  return reinterpret_cast<TQorinError*>(w);
}

}  // namespace

#define QORIN_NI_PARAMS Word w1, Word w2, Word w3, Word w4, Word w5, Word w6, Word w7, Word w8
#define QORIN_NI_ARGS w1, w2, w3, w4, w5, w6, w7, w8

#define QORIN_NOT_IMPLEMENTED(name, word)                                                                  \
  extern "C" int32_t __cdecl name(QORIN_NI_PARAMS) {                                                       \
    QorinBarrierVoid(#name, nullptr, [&] { ReportNotImplemented(#name, RecordAt<word>(QORIN_NI_ARGS)); }); \
    return 0;                                                                                              \
  }
#define QORIN_NOT_IMPLEMENTED64(name, word)                                                                \
  extern "C" int64_t __cdecl name(QORIN_NI_PARAMS) {                                                       \
    QorinBarrierVoid(#name, nullptr, [&] { ReportNotImplemented(#name, RecordAt<word>(QORIN_NI_ARGS)); }); \
    return 0;                                                                                              \
  }

#include "notimplemented.inc"

// Two crash-dump exports without a record: only the debugger line.
#define QORIN_NOT_IMPLEMENTED_VOID(name)                                            \
  extern "C" void __cdecl name(void) {                                              \
    QorinBarrierVoid(#name, nullptr, [] { ReportNotImplemented(#name, nullptr); }); \
  }

QORIN_NOT_IMPLEMENTED_VOID(QorinWriteMiniDumpFromAssert)
QORIN_NOT_IMPLEMENTED_VOID(QorinWriteMiniDumpWithAppID)
