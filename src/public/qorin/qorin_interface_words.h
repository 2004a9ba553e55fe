// Shared pieces of the versioned interface headers (iqorininterface00x.h).
//
// ABI: legacy callers were compiled with MSVC against these tables. Their
// classes declare a virtual destructor in slot 0; MSVC gives it one slot
// holding the deleting destructor `void* __thiscall (unsigned int flags)`,
// whose callee pops the flags. g++ would give a C++ destructor two slots, so
// the interfaces here declare a plain virtual function of exactly that shape
// instead, and no destructor at all (hence no -Wnon-virtual-dtor concerns:
// nobody deletes through these types). Every operation is a non-variadic
// __thiscall member (g++'s default for i686 members), none is overloaded
// (MSVC would group and reorder overloads), and every argument and result is
// one 32-bit word. Results are never returned by value as records.
#pragma once

#include <cstdint>

// One argument or result word: an integer, a handle or a pointer.
typedef uint32_t QorinWord;
static_assert(sizeof(QorinWord) == 4, "interface words are 32 bits");

#define QORIN_WORD_PARAMS_0
#define QORIN_WORD_PARAMS_1 QorinWord a1
#define QORIN_WORD_PARAMS_2 QORIN_WORD_PARAMS_1, QorinWord a2
#define QORIN_WORD_PARAMS_3 QORIN_WORD_PARAMS_2, QorinWord a3
#define QORIN_WORD_PARAMS_4 QORIN_WORD_PARAMS_3, QorinWord a4
#define QORIN_WORD_PARAMS_5 QORIN_WORD_PARAMS_4, QorinWord a5
#define QORIN_WORD_PARAMS_6 QORIN_WORD_PARAMS_5, QorinWord a6
#define QORIN_WORD_PARAMS_7 QORIN_WORD_PARAMS_6, QorinWord a7
#define QORIN_WORD_PARAMS_8 QORIN_WORD_PARAMS_7, QorinWord a8

// Result types of the not-implemented slots.
#define QORIN_SLOT_RESULT_Void void
#define QORIN_SLOT_RESULT_Zero QorinWord
#define QORIN_SLOT_RESULT_Text const char*

// The entry macros are defined by the file that includes the slot list
// (qorin_interface_declare.inc for the interfaces) and undefined again by
// qorin_interface_slots_end.inc.
