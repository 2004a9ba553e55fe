// IQorinInterface003: the layout that "Qorin003" callers were compiled against,
// 122 slots (0 the destructor placeholder). ABI rules: qorin_interface_words.h;
// the slots: qorin_interface_slots.inc.
#pragma once

#include "qorin/qorin_interface_words.h"

class IQorinInterface003 {
 public:
#define QORIN_SLOTS_VERSION 3
#include "qorin/qorin_interface_declare.inc"
};
