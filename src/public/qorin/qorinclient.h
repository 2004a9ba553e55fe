// The interfaces of the platform client module qorinclient.dll, as this
// library calls them. The module was built with MSVC: each interface is an
// object whose first word points to a table of __thiscall functions. These
// classes reproduce that table slot by slot, so they must stay:
//  - free of data, C++ destructors and overloads (g++ and MSVC lay those out
//    differently);
//  - free of by-value class returns (UserIdentity takes its result area);
//  - placeholders in every slot the library never calls, each a plain
//    function with no arguments, never called.
// The header is also compiled by clang in MSVC mode for the stand-in client
// module of the tests, which checks that both compilers agree on the slots.
#pragma once

#include <stdint.h>

#if defined(_MSC_VER) || defined(__MINGW32__) || defined(_WIN32)
#define QORIN_THISCALL __thiscall
#else
#define QORIN_THISCALL
#endif
#if !defined(_WIN32) && !defined(__cdecl)
#define __cdecl
#endif

// The module's one export: the interface named by `version`, or null.
// `returnCode` is always passed null.
typedef void*(__cdecl* QorinCreateInterfaceFn)(const char* version, int* returnCode);

#define QORIN_CLIENT_INTERFACE_VERSION "QorinClient017"
#define QORIN_UTILS_INTERFACE_VERSION "QorinUtils009"
#define QORIN_USER_INTERFACE_VERSION "QorinUser019"
#define QORIN_APPS_INTERFACE_VERSION "QORINAPPS_INTERFACE_VERSION008"
#define QORIN_CLIENT_MODULE_NAME "qorinclient.dll"

typedef int32_t QorinPipe;
typedef int32_t QorinUserHandle;

// "QorinClient017".
class IQorinClient {
 public:
  virtual QorinPipe QORIN_THISCALL OpenPipe() = 0;                                   // 0
  virtual bool QORIN_THISCALL ClosePipe(QorinPipe pipe) = 0;                         // 1
  virtual QorinUserHandle QORIN_THISCALL AttachGlobalUser(QorinPipe pipe) = 0;       // 2
  virtual void QORIN_THISCALL Unused3() = 0;                                         // 3
  virtual void QORIN_THISCALL DetachUser(QorinPipe pipe, QorinUserHandle user) = 0;  // 4
  virtual void* QORIN_THISCALL ObtainUserInterface(QorinUserHandle user, QorinPipe pipe,
                                                   const char* version) = 0;                   // 5
  virtual void QORIN_THISCALL Unused6() = 0;                                                   // 6
  virtual void QORIN_THISCALL Unused7() = 0;                                                   // 7
  virtual void QORIN_THISCALL Unused8() = 0;                                                   // 8
  virtual void* QORIN_THISCALL ObtainUtilsInterface(QorinPipe pipe, const char* version) = 0;  // 9
  virtual void QORIN_THISCALL Unused10() = 0;                                                  // 10
  virtual void QORIN_THISCALL Unused11() = 0;                                                  // 11
  virtual void QORIN_THISCALL Unused12() = 0;                                                  // 12
  virtual void QORIN_THISCALL Unused13() = 0;                                                  // 13
  virtual void QORIN_THISCALL Unused14() = 0;                                                  // 14
  virtual void* QORIN_THISCALL ObtainAppsInterface(QorinUserHandle user, QorinPipe pipe,
                                                   const char* version) = 0;  // 15
};

// "QorinUtils009".
class IQorinUtils {
 public:
  virtual void QORIN_THISCALL Unused0() = 0;
  virtual void QORIN_THISCALL Unused1() = 0;
  virtual void QORIN_THISCALL Unused2() = 0;
  virtual void QORIN_THISCALL Unused3() = 0;
  virtual void QORIN_THISCALL Unused4() = 0;
  virtual void QORIN_THISCALL Unused5() = 0;
  virtual void QORIN_THISCALL Unused6() = 0;
  virtual void QORIN_THISCALL Unused7() = 0;
  virtual void QORIN_THISCALL Unused8() = 0;
  // The running application's id; 0 = none.
  virtual uint32_t QORIN_THISCALL CurrentAppId() = 0;  // 9
};

// "QorinUser019".
class IQorinUser {
 public:
  virtual void QORIN_THISCALL Unused0() = 0;
  virtual void QORIN_THISCALL Unused1() = 0;
  // Fills *result with the 64-bit user identity and returns result. The low
  // 32 bits are the account number.
  virtual uint64_t* QORIN_THISCALL UserIdentity(uint64_t* result) = 0;  // 2
};

// "QORINAPPS_INTERFACE_VERSION008".
class IQorinApps {
 public:
  virtual void QORIN_THISCALL Unused0() = 0;
  virtual void QORIN_THISCALL Unused1() = 0;
  virtual void QORIN_THISCALL Unused2() = 0;
  virtual void QORIN_THISCALL Unused3() = 0;
  virtual void QORIN_THISCALL Unused4() = 0;
  virtual void QORIN_THISCALL Unused5() = 0;
  virtual void QORIN_THISCALL Unused6() = 0;
  virtual void QORIN_THISCALL Unused7() = 0;
  virtual void QORIN_THISCALL Unused8() = 0;
  virtual void QORIN_THISCALL Unused9() = 0;
  virtual void QORIN_THISCALL Unused10() = 0;
  virtual void QORIN_THISCALL Unused11() = 0;
  virtual void QORIN_THISCALL Unused12() = 0;
  virtual void QORIN_THISCALL Unused13() = 0;
  virtual void QORIN_THISCALL Unused14() = 0;
  virtual void QORIN_THISCALL Unused15() = 0;
  virtual void QORIN_THISCALL Unused16() = 0;
  // Writes up to `capacity` depot ids of the application; returns how many
  // (0 or less = none).
  virtual int32_t QORIN_THISCALL ListAppDepots(uint32_t appId, uint32_t* depots, uint32_t capacity) = 0;  // 17
  // Writes the install directory as NUL-terminated UTF-8 within `capacity`
  // bytes. The result is not used.
  virtual int32_t QORIN_THISCALL AppInstallDir(uint32_t appId, char* buffer, uint32_t capacity) = 0;  // 18
  // Installed flag in the low 8 bits (any non-zero byte is true).
  virtual uint8_t QORIN_THISCALL AppInstalled(uint32_t appId) = 0;  // 19
};
