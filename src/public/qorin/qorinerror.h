// The caller's error record: clearing, filling, and the not-implemented report.
#pragma once

#include "qorin/qorin_api.h"

// When `err` is not null: the three words become 0 and description[0] NUL;
// the other 254 description bytes keep their contents. Returns `err`.
TQorinError* ClearErrorRecord(TQorinError* err);

// Stores `errorClass` and copies `message` into description with a bound of
// 255 bytes, NUL-filling the rest; a message of 255 characters or more fills
// all 255 bytes without a terminator. detailType and detailCode are untouched.
// A null record is not written.
void SetErrorRecord(TQorinError* err, int32_t errorClass, const char* message);

// Class 1 and "Wrapper not implemented" (24 bytes, the rest of description
// untouched) when `err` is not null; then the debugger line
// "Wrapper not implemented:<name>", whether or not tracing is on.
void ReportNotImplemented(const char* exportName, TQorinError* err);
