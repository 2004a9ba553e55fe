// Records of the call-handle, user-ticket and server-list exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorin/qorin_api.h"
#include "qorin/qorinaccount.h"

// Progress of an asynchronous call, in the caller's memory. The caller sizes
// the text; the library only ever writes its first byte.
struct TQorinProgress {
  uint32_t isValid;      // 1: the record holds progress
  uint32_t percentDone;  // 0..100
  char statusText[1];    // caller-sized, NUL-terminated
};

static_assert(offsetof(TQorinProgress, isValid) == 0, "TQorinProgress layout");
static_assert(offsetof(TQorinProgress, percentDone) == 4, "TQorinProgress layout");
static_assert(offsetof(TQorinProgress, statusText) == 8, "TQorinProgress layout");

// The 32-byte user ticket (little-endian). Callers pass it on as opaque bytes;
// only this library issues and reads it.
constexpr uint32_t QORIN_TICKET_MAGIC = 0x5A17C3E9;
constexpr size_t QORIN_TICKET_SIZE = 32;

struct TQorinUserTicket {
  uint32_t magic;        // QORIN_TICKET_MAGIC
  uint32_t reserved0;    // 0
  TQorinUserId userId;   // the ticket owner
  uint32_t reserved24;   // 0 when issued; handed back as the first out word
  uint32_t ownerHandle;  // 0 when issued; the owning handle inside the slot table
};

static_assert(offsetof(TQorinUserTicket, magic) == 0, "TQorinUserTicket layout");
static_assert(offsetof(TQorinUserTicket, reserved0) == 4, "TQorinUserTicket layout");
static_assert(offsetof(TQorinUserTicket, userId) == 8, "TQorinUserTicket layout");
static_assert(offsetof(TQorinUserTicket, reserved24) == 24, "TQorinUserTicket layout");
static_assert(offsetof(TQorinUserTicket, ownerHandle) == 28, "TQorinUserTicket layout");
static_assert(sizeof(TQorinUserTicket) == QORIN_TICKET_SIZE, "TQorinUserTicket layout");

// Ticket status codes of the legacy interface.
enum : int32_t {
  QORIN_TICKET_OK = 0,               // issued, or validation finished and returned
  QORIN_TICKET_BAD_LENGTH = 1,       // the presented ticket is not 32 bytes long
  QORIN_TICKET_PENDING = 23,         // validation started: process the handle
  QORIN_TICKET_NULL_HANDLE = 24,     // handle 0 was given
  QORIN_TICKET_UNKNOWN_HANDLE = 36,  // stale or never-issued handle, or no ticket in its slot
};

// The server kind that has a list, and the list's length.
constexpr uint32_t QORIN_SERVER_KIND_LISTED = 4;
constexpr int32_t QORIN_SERVER_COUNT = 3;
