// The stand-in platform client module (qorinclient.dll, built by clang in
// MSVC mode) and what tests use to drive it. Plain fixed-size words and
// texts only: the same layout for both compilers.
#pragma once

#include <stdint.h>

#define STANDIN_MAX_APPS 8
#define STANDIN_MAX_DEPOTS 40
#define STANDIN_PATH_SIZE 260

// Bits of StandInConfig::nullInterfaces: which interfaces come back null.
#define STANDIN_NULL_CLIENT 1u
#define STANDIN_NULL_UTILS 2u
#define STANDIN_NULL_USER 4u
#define STANDIN_NULL_APPS 8u

struct StandInApp {
  uint32_t appId;
  uint32_t installed;  // AppInstalled answers its low byte
  uint32_t depotCount;
  uint32_t depots[STANDIN_MAX_DEPOTS];
  char installDir[STANDIN_PATH_SIZE];
};

struct StandInConfig {
  uint32_t currentAppId;  // CurrentAppId
  uint32_t identityLow;   // UserIdentity, low and high words
  uint32_t identityHigh;
  int32_t pipe;        // OpenPipe
  int32_t globalUser;  // AttachGlobalUser
  uint32_t nullInterfaces;
  int32_t listResultOverride;  // when non-zero, what ListAppDepots returns (after writing as usual)
  uint32_t appCount;
  StandInApp apps[STANDIN_MAX_APPS];
};

// When set at load, these give the default application id (CurrentAppId)
// and account number (UserIdentity's low word), in decimal.
#define STANDIN_APP_ID_VAR "QORIN_STANDIN_APP_ID"
#define STANDIN_ACCOUNT_VAR "QORIN_STANDIN_ACCOUNT"

// Exports of the stand-in module besides CreateInterface.
// Replaces the configuration (the default: application 0, pipe 5, user 9,
// identity 0, every interface present, no applications).
typedef void(__cdecl* StandInConfigureFn)(const StandInConfig* config);
// Every call received since load or the last clear, one per line, in order:
// the operation name followed by its arguments, e.g. "AttachGlobalUser 5".
typedef const char*(__cdecl* StandInCallLogFn)();
typedef void(__cdecl* StandInClearLogFn)();

// The stand-in client program (qorin.exe) appends its own path and command
// line, one line each, to the file this variable names.
#define STANDIN_LAUNCH_LOG_VAR "QORIN_STANDIN_LAUNCH_LOG"
// Started with "-drive-launch", the program instead loads qorin.dll from its
// own folder and calls QorinLaunchApp(STANDIN_DRIVE_APP_ID, 0, <the value of
// this variable, or null when unset>); its exit code is then 10 + the result.
#define STANDIN_DRIVE_ARGS_VAR "QORIN_STANDIN_DRIVE_ARGS"
#define STANDIN_DRIVE_APP_ID 44711u
