// How an interface slot calls its export: at the level of the calling
// convention, one 32-bit word per argument and result.
#pragma once

#include "qorin/qorin_interface_words.h"

namespace qorin_forward {

// Any export, as an address, whatever its C++ types (pointers, handles and
// integers are all one word at the boundary).
using AnyExport = void (*)();
template <typename Fn>
AnyExport ExportAddress(Fn* fn) {
  return reinterpret_cast<AnyExport>(fn);
}

template <int>
using WordFor = QorinWord;

// Calls a cdecl export with one word per entry of Map: an entry k > 0 passes
// the k-th of `words`, an entry 0 a literal 0. Returns the export's result
// word unchanged.
template <int... Map, typename... Words>
QorinWord CallExport(AnyExport fn, Words... words) {
  const QorinWord slotWords[] = {0, words...};
  return reinterpret_cast<QorinWord(__cdecl*)(WordFor<Map>...)>(fn)(slotWords[Map]...);
}

}  // namespace qorin_forward
