// IQorinInterface: the newest layout, the one "Qorin006" callers were compiled
// against, 150 slots (0 the destructor placeholder). The 006 object appends a
// slot 150 of its own. ABI rules: qorin_interface_words.h; the slots:
// qorin_interface_slots.inc.
#pragma once

#include "qorin/qorin_interface_words.h"

class IQorinInterface {
 public:
#define QORIN_SLOTS_VERSION 6
#include "qorin/qorin_interface_declare.inc"
};
