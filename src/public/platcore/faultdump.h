// The crash-handler module "faultdump.dll": the interface through which
// assertion dumps are written.
//
// The module exports `CreateInterface` (a plain C function, cdecl):
//   void* CreateInterface(const char* version, int* returnCode)
// and answers FAULTDUMP_INTERFACE_VERSION with an IFaultDump. The object is
// owned by the module and never released by the library, so the interface has
// no destructor slot. Every slot is a member function with the platform's
// member calling convention (object in ECX, callee pops the arguments); none
// is overloaded and none is variadic, so the slot order below is the same for
// every compiler that builds the module.
#pragma once

// C headers only: the stand-in crash handler is built without a C++ library.
#include <stddef.h>
#include <stdint.h>

#define FAULTDUMP_INTERFACE_VERSION "faultdump002"
#define FAULTDUMP_MODULE_NAME "faultdump.dll"

// What the crash handler knows of the running program. Zero values mean
// "unknown": the library then uses its own application name and build id.
struct FaultDumpInfo {
  uint32_t appId;    // names the application when non-zero
  uint32_t buildId;  // the build id when non-zero
  uint32_t extraA;   // passed back to the handler unchanged
  uint32_t extraB;   // passed back to the handler unchanged
};

static_assert(sizeof(FaultDumpInfo) == 16, "FaultDumpInfo layout");
static_assert(offsetof(FaultDumpInfo, buildId) == 4, "FaultDumpInfo layout");
static_assert(offsetof(FaultDumpInfo, extraB) == 12, "FaultDumpInfo layout");

typedef uint32_t FaultDumpContext;  // opaque to the library

// The library calls, for one dump and in this order: CreateContext,
// SetupContext, SetExtraValues, SetComment, WriteDump, ClearComment,
// ReleaseContext. GetInfo is asked once, when the module is bound.
class IFaultDump {
 public:
  // Slot 0: fills `info` and returns it.
  virtual FaultDumpInfo* GetInfo(FaultDumpInfo* info) = 0;
  // Slot 1: a new dump context; the library passes it back unchanged.
  virtual FaultDumpContext CreateContext() = 0;
  // Slot 2: names what the dump belongs to. `fullDump` is 0 or 1; the last
  // two words are reserved and always 0.
  virtual void SetupContext(FaultDumpContext context, const char* appName, const char* buildId, const char* buildDate,
                            uint32_t fullDump, uint32_t reserved1, uint32_t reserved2) = 0;
  // Slot 3: the information record's extraA and extraB.
  virtual void SetExtraValues(FaultDumpContext context, uint32_t extraA, uint32_t extraB) = 0;
  // Slot 4: the comment stored with the next dump ("Assert( ... ):file:line\n").
  virtual void SetComment(FaultDumpContext context, const char* comment) = 0;
  // Slot 5: writes the dump; exception and context records may be null.
  // Returns non-zero when a dump was written.
  virtual uint32_t WriteDump(FaultDumpContext context, void* exceptionRecord, void* contextRecord) = 0;
  // Slot 6: forgets the comment.
  virtual void ClearComment(FaultDumpContext context) = 0;
  // Slot 7: releases the context.
  virtual void ReleaseContext(FaultDumpContext context) = 0;

 protected:
  // Never deleted through the interface.
  ~IFaultDump() = default;
};

typedef void*(__cdecl* FaultDumpCreateInterfaceFn)(const char* version, int* returnCode);
