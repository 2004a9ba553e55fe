// How an interface slot calls its export: at the level of the calling
// convention, one 32-bit word per argument and result.
#pragma once

#include <type_traits>

#include "qorin/qorin_interface_words.h"

namespace qorin_forward {

// Any export, as an address, whatever its C++ types (pointers, handles and
// integers are all one word at the boundary), and whether it has a result.
using AnyExport = void (*)();
struct ExportRef {
  AnyExport fn;
  bool hasResult;  // false for exports declared void
};
template <typename R, typename... Params>
ExportRef ExportAddress(R (*fn)(Params...)) {
  return {reinterpret_cast<AnyExport>(fn), !std::is_void_v<R>};
}

template <int>
using WordFor = QorinWord;

// Calls a cdecl export with one word per entry of Map: an entry k > 0 passes
// the k-th of `words`, an entry 0 a literal 0. Returns the export's result
// word unchanged, or 0 for an export without a result (rather than whatever
// its EAX happens to hold).
template <int... Map, typename... Words>
QorinWord CallExport(ExportRef target, Words... words) {
  const QorinWord slotWords[] = {0, words...};
  const QorinWord result = reinterpret_cast<QorinWord(__cdecl*)(WordFor<Map>...)>(target.fn)(slotWords[Map]...);
  return target.hasResult ? result : 0;
}

}  // namespace qorin_forward
