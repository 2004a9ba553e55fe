// What QorinStartup obtained from the platform client module, and the depot
// owner map. The state is process-wide and unsynchronised: start-up and
// clean-up must not run while other threads are in the library. The owner map
// is locked: mounting and QorinEnumerateApp may run on several threads.
#pragma once

#include <stdint.h>

#include "qorin/qorinclient.h"

constexpr int CLIENT_INSTALL_DIR_SIZE = 1024;
constexpr int CLIENT_DIR_SIZE = 1040;

// The key under HKCU where the running client registers itself: values
// "QorinClientDll" (its module's path) and "pid" (its process).
constexpr char CLIENT_ACTIVE_PROCESS_KEY[] = "Software\\Tamsk\\Qorin\\ActiveProcess";

struct ClientBridgeState {
  void* clientModule;    // HMODULE of qorinclient.dll; null before start-up
  IQorinClient* client;  // null when not connected
  QorinPipe pipe;
  QorinUserHandle globalUser;                // 0 = none
  IQorinUtils* utils;                        // null when not bound
  IQorinUser* user;                          // null when not bound
  IQorinApps* apps;                          // null when not bound
  uint32_t appId;                            // current application; 0 = none
  char installDir[CLIENT_INSTALL_DIR_SIZE];  // UTF-8, as the client reported it
  char clientDir[CLIENT_DIR_SIZE];           // client module folder, no trailing separator; "" = none
};

// The one instance, zero at load.
ClientBridgeState& GetClientBridgeState();

// Depot id -> owning application id: QorinEnumerateApp inserts, nothing
// removes. The owner of a depot missing from the map is the current appId.
// Both are safe to call from several threads at once; SetDepotOwner may throw
// std::bad_alloc (its callers sit behind the export barrier).
uint32_t DepotOwner(uint32_t depotId);
void SetDepotOwner(uint32_t depotId, uint32_t appId);

// Finds the client module's path. Fills clientDir with its folder; when
// `pathOut` is given, copies the full path there (capacity bytes, always
// terminated). True only when the registry named a client module.
bool LocateClientModule(char* pathOut, int capacity);

// True when the registry names a live client process ("pid").
bool IsClientProcessRunning();

// Loads the client module into *moduleSlot (no slot: null), falling back to
// the bare module name when `allowBareName`, and returns the interface the
// module's factory gives for `version`, or null. The debugger messages of a
// failed start-up are sent here.
void* LoadClientModule(void** moduleSlot, bool allowBareName, const char* version);
