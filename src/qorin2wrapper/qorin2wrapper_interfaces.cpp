// The versioned interface objects "Qorin003" to "Qorin006", the factory `_f`
// and the generic factory `CreateInterface`.
//
// All four classes come from one slot list (qorin/qorin_interface_slots.inc):
// a slot either forwards its words to the export of the same name (possibly
// with words inserted or dropped), reports itself as not implemented, keeps a
// reserved position, or returns a constant. The objects hold nothing but
// their table pointer.
#include <cstdio>
#include <type_traits>

#include "platcore/platseam.h"
#include "qorin/iqorininterface.h"
#include "qorin/iqorininterface003.h"
#include "qorin/iqorininterface004.h"
#include "qorin/iqorininterface005.h"
#include "qorin/qorinclientapi.h"
#include "qorin/qorinerror.h"
#include "qorin2wrapper_exports.h"
#include "qorin2wrapper_forward.h"
#include "exportbarrier.h"

#define QORIN_UNPAREN(...) __VA_ARGS__
#define QORIN_WORD_MAP_1 1
#define QORIN_WORD_MAP_2 QORIN_WORD_MAP_1, 2
#define QORIN_WORD_MAP_3 QORIN_WORD_MAP_2, 3
#define QORIN_WORD_MAP_4 QORIN_WORD_MAP_3, 4
#define QORIN_WORD_MAP_5 QORIN_WORD_MAP_4, 5
#define QORIN_WORD_MAP_6 QORIN_WORD_MAP_5, 6
#define QORIN_WORD_MAP_7 QORIN_WORD_MAP_6, 7
#define QORIN_WORD_MAP_8 QORIN_WORD_MAP_7, 8
#define QORIN_WORD_ARGS_1 , a1
#define QORIN_WORD_ARGS_2 QORIN_WORD_ARGS_1, a2
#define QORIN_WORD_ARGS_3 QORIN_WORD_ARGS_2, a3
#define QORIN_WORD_ARGS_4 QORIN_WORD_ARGS_3, a4
#define QORIN_WORD_ARGS_5 QORIN_WORD_ARGS_4, a5
#define QORIN_WORD_ARGS_6 QORIN_WORD_ARGS_5, a6
#define QORIN_WORD_ARGS_7 QORIN_WORD_ARGS_6, a7
#define QORIN_WORD_ARGS_8 QORIN_WORD_ARGS_7, a8

namespace {

using qorin_forward::CallExport;
using qorin_forward::ExportAddress;

const char kNotImplementedText[] = "Wrapper not implemented";

// Not-implemented and reserved slots: the debugger line
// "Wrapper not implemented:<qualified name>", no record written, and the
// slot's fixed result (nothing, 0, or the constant text).
template <typename Result>
Result NotImplementedSlot(const char* qualifiedName) noexcept {
  QorinBarrierVoid(qualifiedName, nullptr, [&] { ReportNotImplemented(qualifiedName, nullptr); });
  if constexpr (std::is_pointer_v<Result>) {
    return kNotImplementedText;
  } else if constexpr (!std::is_void_v<Result>) {
    return 0;
  }
}

class CQorinInterface003 final : public IQorinInterface003 {
 public:
#define QORIN_SLOTS_VERSION 3
#define QORIN_CONCRETE_CLASS "CQorinInterface003"
#define QORIN_CONCRETE_SLOTS 122
#include "qorin2wrapper_interface_body.inc"
};

class CQorinInterface004 final : public IQorinInterface004 {
 public:
#define QORIN_SLOTS_VERSION 4
#define QORIN_CONCRETE_CLASS "CQorinInterface004"
#define QORIN_CONCRETE_SLOTS 128
#include "qorin2wrapper_interface_body.inc"
};

class CQorinInterface005 final : public IQorinInterface005 {
 public:
#define QORIN_SLOTS_VERSION 5
#define QORIN_CONCRETE_CLASS "CQorinInterface005"
#define QORIN_CONCRETE_SLOTS 135
#include "qorin2wrapper_interface_body.inc"
};

// Slots 0-149 of IQorinInterface and a slot 150 of its own.
class CQorinInterface006 final : public IQorinInterface {
 public:
#define QORIN_SLOTS_VERSION 6
#define QORIN_SLOTS_APPENDED 1
#define QORIN_CONCRETE_CLASS "CQorinInterface006"
#define QORIN_CONCRETE_SLOTS 151
#include "qorin2wrapper_interface_body.inc"
};

// Nothing but the table pointer: no data members, no second table.
static_assert(sizeof(CQorinInterface003) == sizeof(void*), "CQorinInterface003 layout");
static_assert(sizeof(CQorinInterface004) == sizeof(void*), "CQorinInterface004 layout");
static_assert(sizeof(CQorinInterface005) == sizeof(void*), "CQorinInterface005 layout");
static_assert(sizeof(CQorinInterface006) == sizeof(void*), "CQorinInterface006 layout");

// The singletons hold only their table pointer, so they are constant-
// initialised: they exist before any code of the library runs, which also
// makes concurrent first calls of _f safe. They are never destroyed by a
// caller; slot 0 frees nothing.
CQorinInterface003 g_qorinInterface003;
CQorinInterface004 g_qorinInterface004;
CQorinInterface005 g_qorinInterface005;
CQorinInterface006 g_qorinInterface006;

struct VersionedObject {
  const char* name;
  void* object;
};

const VersionedObject kVersionedObjects[] = {
    {"Qorin003", static_cast<IQorinInterface003*>(&g_qorinInterface003)},
    {"Qorin004", static_cast<IQorinInterface004*>(&g_qorinInterface004)},
    {"Qorin005", static_cast<IQorinInterface005*>(&g_qorinInterface005)},
    {"Qorin006", static_cast<IQorinInterface*>(&g_qorinInterface006)},
};

bool SameName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

extern "C" {

// The object for an exact, case-sensitive version name, else null; an
// unknown name is reported on the debugger output (cut to 255 characters),
// a null name is not.
void* __cdecl _f(const char* versionName) {
  return QorinBarrier<void*>("_f", nullptr, nullptr, QORIN_ERROR_FAILURE, [&]() -> void* {
    if (!versionName) return nullptr;
    for (const VersionedObject& entry : kVersionedObjects) {
      if (SameName(versionName, entry.name)) return entry.object;
    }
    char message[256];
    snprintf(message, sizeof(message), "Qorin interface not implemented: %s", versionName);
    message[sizeof(message) - 1] = '\0';
    Plat_DebugOutput(message);
    return nullptr;
  });
}

// No factory is ever registered in this library, so every lookup fails:
// return code 1 (when the pointer is not null) and null.
void* __cdecl CreateInterface(const char* name, int32_t* returnCode) {
  return QorinBarrier<void*>("CreateInterface", nullptr, nullptr, QORIN_ERROR_FAILURE, [&]() -> void* {
    if (returnCode) *returnCode = 1;
    return nullptr;
  });
}

}  // extern "C"
