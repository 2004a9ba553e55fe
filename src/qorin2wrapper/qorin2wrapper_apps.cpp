// Account and application queries and the depot owner map.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "clientregistry.h"
#include "platcore/platform.h"
#include "clientbridge.h"
#include "qorin/qorinaccount.h"
#include "qorin/qorinclientapi.h"
#include "qorin/qorinerror.h"
#include "utilcore/strtools.h"
#include "exportbarrier.h"

namespace {

constexpr int APP_NAME_SIZE = 64;
constexpr uint32_t KNOWN_APP_COUNT = 21;
constexpr uint32_t DEPOT_LIST_CAPACITY = 32;
constexpr uint64_t UPDATE_TOTAL = 0x100000;

struct KnownApp {
  uint32_t id;
  char name[APP_NAME_SIZE];
};

// The applications this library knows by id, in the order QorinGetAppIds
// reports them. The names are our own neutral labels.
const KnownApp KnownAppTable[KNOWN_APP_COUNT] = {
    {8600, "Known Application 01"},  {8610, "Known Application 02"},  {8640, "Known Application 03"},
    {8641, "Known Application 04"},  {8650, "Known Application 05"},  {8660, "Known Application 06"},
    {8690, "Known Application 07"},  {44620, "Known Application 08"}, {44621, "Known Application 09"},
    {44630, "Known Application 10"}, {44631, "Known Application 11"}, {44650, "Known Application 12"},
    {44651, "Known Application 13"}, {44660, "Known Application 14"}, {44661, "Known Application 15"},
    {44670, "Known Application 16"}, {44671, "Known Application 17"}, {44680, "Known Application 18"},
    {44681, "Known Application 19"}, {44683, "Known Application 20"}, {44711, "Known Application 21"},
};

// strncpy semantics: NUL-padded, no terminator when the text fills the
// capacity. A null buffer is left alone.
void CopyPadded(char* dest, uint32_t capacity, const char* text) {
  if (dest && capacity) strncpy(dest, text, capacity);
}

// ListAppDepots into a zeroed array of 32; the count clamped to 0..32.
uint32_t ListDepots(IQorinApps* apps, uint32_t appId, uint32_t (&depots)[DEPOT_LIST_CAPACITY]) {
  memset(depots, 0, sizeof(depots));
  int32_t n = apps->ListAppDepots(appId, depots, DEPOT_LIST_CAPACITY);
  if (n <= 0) return 0;
  return uint32_t(n) < DEPOT_LIST_CAPACITY ? uint32_t(n) : DEPOT_LIST_CAPACITY;
}

}  // namespace

extern "C" int __cdecl QorinGetUser(char* name, uint32_t capacity, uint32_t* nameLength, TQorinUserId* userId,
                                    TQorinError* err) {
  return QorinBarrier<int>("QorinGetUser", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    if (nameLength) *nameLength = 0;
    IQorinUser* user = GetClientBridgeState().user;
    if (!user) return 0;
    DWORD got = GetEnvironmentVariableA("QorinUser", name, name ? capacity : 0);
    if (nameLength) *nameLength = got;
    if (userId) {
      uint64_t identity = 0;
      user->UserIdentity(&identity);
      uint32_t account = uint32_t(identity);
      userId->instance = 0;
      userId->accountHigh = account >> 1;
      userId->accountLow = account & 1;
    }
    // The buffer holds a terminated name only when the variable was set and fit;
    // a null buffer traces as "(null)".
    const char* traced = !name ? nullptr : (got > 0 && got < capacity) ? name : "";
    QTRACE("QorinGetUser: %s", traced);
    return 1;
  });
}

extern "C" int __cdecl QorinGetCurrentAppId(uint32_t* appId, TQorinError* err) {
  return QorinBarrier<int>("QorinGetCurrentAppId", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    if (appId) *appId = 0;
    IQorinUtils* utils = GetClientBridgeState().utils;
    if (!utils) return 0;
    // Asked anew each time; no environment fallback here.
    uint32_t id = utils->CurrentAppId();
    if (appId) *appId = id;
    return 1;
  });
}

extern "C" int __cdecl QorinGetCurrentCellID(int32_t* cell, int32_t* region, TQorinError* err) {
  return QorinBarrier<int>("QorinGetCurrentCellID", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    if (cell) *cell = 1;
    if (region) *region = 100;
    return 1;
  });
}

extern "C" int __cdecl QorinGetLocalClientVersion(int32_t* major, int32_t* minor, TQorinError* err) {
  return QorinBarrier<int>("QorinGetLocalClientVersion", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    if (major) *major = 1;
    if (minor) *minor = 1;
    return 1;
  });
}

extern "C" int __cdecl QorinGetOfflineStatus(uint32_t* status, TQorinError* err) {
  return QorinBarrier<int>("QorinGetOfflineStatus", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    if (status) status[0] = status[1] = 0;
    return 1;
  });
}

extern "C" int __cdecl QorinGetVersion(char* buffer, int32_t capacity) {
  return QorinBarrier<int>("QorinGetVersion", 0, nullptr, QORIN_ERROR_FAILURE, [&]() -> int {
    // A negative capacity is as unusable as 0.
    if (!buffer || capacity <= 0) return 0;
    strncpy(buffer, "1.0.0.0", size_t(capacity));
    return 1;
  });
}

extern "C" int __cdecl QorinEnumerateApp(uint32_t appId, TQorinApp* app, TQorinError* err) {
  return QorinBarrier<int>("QorinEnumerateApp", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    IQorinApps* apps = GetClientBridgeState().apps;
    if (!apps || !app) return 0;
    {
      const KnownApp* row = nullptr;
      // An id missing from the table gets a record of this call's own, so that
      // concurrent calls never see each other's names.
      KnownApp fallback;
      for (const KnownApp& known : KnownAppTable)
        if (known.id == appId) {
          row = &known;
          break;
        }
      if (!row) {
        fallback.id = appId;
        snprintf(fallback.name, sizeof(fallback.name), "Qorin App %u", appId);
        row = &fallback;
      }
      CopyPadded(app->name, app->nameCapacity, row->name);
      CopyPadded(app->text2, app->text2Capacity, "1");
      CopyPadded(app->text3, app->text3Capacity, "1");
      if (app->installDir) apps->AppInstallDir(appId, app->installDir, app->installDirCapacity);
      app->appId = appId;
      for (uint32_t& flag : app->flags) flag = 1;
      app->word14 = 0;
      app->word15 = 1;
      uint32_t depots[DEPOT_LIST_CAPACITY];
      uint32_t count = ListDepots(apps, appId, depots);
      app->dependencyCount = count;
      for (uint32_t i = 0; i < count; ++i) SetDepotOwner(depots[i], appId);
      QTRACE("QorinEnumerateApp appid %u, dependencies %u", appId, count);
      return 1;
    }
  });
}

extern "C" int __cdecl QorinEnumerateAppDependency(uint32_t appId, uint32_t index, TQorinAppDependency* dependency,
                                                   TQorinError* err) {
  return QorinBarrier<int>("QorinEnumerateAppDependency", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    IQorinApps* apps = GetClientBridgeState().apps;
    if (!apps || !dependency) return 0;
    uint32_t depots[DEPOT_LIST_CAPACITY];
    uint32_t count = ListDepots(apps, appId, depots);
    // Unsigned: 0xFFFFFFFF is simply out of range.
    if (index < count) {
      dependency->depotId = depots[index];
      dependency->found = 1;
      apps->AppInstallDir(appId, dependency->installDir, QORIN_DEPENDENCY_TEXT_SIZE);
    } else {
      dependency->depotId = 0;
      dependency->found = 0;
      dependency->installDir[0] = '\0';
    }
    QTRACE("QorinEnumerateAppDependency AppID %u, depot %u", appId, dependency->depotId);
    return 1;
  });
}

extern "C" int __cdecl QorinGetAppIds(uint32_t* ids, uint32_t capacity, TQorinError* err) {
  return QorinBarrier<int>("QorinGetAppIds", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    if (!ids || capacity < KNOWN_APP_COUNT) {
      SetErrorRecord(err, QORIN_ERROR_FAILURE, "AppID buffer too small");
      return 0;
    }
    for (uint32_t i = 0; i < KNOWN_APP_COUNT; ++i) ids[i] = KnownAppTable[i].id;
    QTRACE("QorinGetAppIds : %u apps", KNOWN_APP_COUNT);
    return 1;
  });
}

extern "C" int __cdecl QorinGetAppStats(TQorinAppStats* stats, TQorinError* err) {
  return QorinBarrier<int>("QorinGetAppStats", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    static const uint32_t kStats[10] = {KNOWN_APP_COUNT, 255, 255, 255, 1, 255, 255, 0, 0, 0};
    if (stats) memcpy(stats->words, kStats, sizeof(kStats));
    QTRACE("QorinGetAppStats : %u apps", KNOWN_APP_COUNT);
    return 1;
  });
}

extern "C" int __cdecl QorinGetAppUpdateStats(uint32_t id, uint32_t kind, TQorinUpdateStats* stats, TQorinError* err) {
  return QorinBarrier<int>("QorinGetAppUpdateStats", 0, err, QORIN_ERROR_FAILURE, [&]() -> int {
    ClearErrorRecord(err);
    uint64_t total = UPDATE_TOTAL, done = 0;
    if (IQorinApps* apps = GetClientBridgeState().apps) {
      if (kind == 2) {
        if (apps->AppInstalled(id) != 0) done = UPDATE_TOTAL;
      } else {
        // `id` is a depot: ask its owner's depot list.
        uint32_t depots[DEPOT_LIST_CAPACITY];
        uint32_t count = ListDepots(apps, DepotOwner(id), depots);
        for (uint32_t i = 0; i < count; ++i)
          if (depots[i] == id) done = UPDATE_TOTAL;
      }
    }
    if (stats) {
      stats->total = total;
      stats->done = done;
    }
    QTRACE("QorinGetAppUpdateStats appid %u: %llu / %llu", id, (unsigned long long)done, (unsigned long long)total);
    return 1;
  });
}
