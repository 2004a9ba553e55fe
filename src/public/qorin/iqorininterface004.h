// IQorinInterface004: the layout that "Qorin004" callers were compiled against,
// 128 slots (0 the destructor placeholder). ABI rules: qorin_interface_words.h;
// the slots: qorin_interface_slots.inc.
#pragma once

#include "qorin/qorin_interface_words.h"

class IQorinInterface004 {
 public:
#define QORIN_SLOTS_VERSION 4
#include "qorin/qorin_interface_declare.inc"
};
