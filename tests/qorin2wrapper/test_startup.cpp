// QorinStartup, QorinCleanup and QorinIsLoggedIn through qorin.dll, against
// the stand-in client module registered the way the real client registers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorin/qorinclientapi.h"
#include "qtest/qtest.h"
#include "standin_support.h"

namespace {

using standin::DirtyRecord;
using standin::ExpectCleared;
using Lines = std::vector<std::string>;

// The debugger line that closes each failure row in which no module could be loaded.
const char kRunningInstance[] =
    "[Q_API FAIL] QorinAPI_Init() failed; unable to locate a running instance of Qorin, or a local "
    "qorinclient.dll.\n";
// Comes first when a client module is registered but no live process id goes with it.
const char kNotRunning[] = "[Q_API FAIL] QorinAPI_Init() failed; QorinAPI_IsQorinRunning() failed.\n";
// The only line given when the module loads but has no interface factory.
const char kNoFactory[] =
    "[Q_API FAIL] QorinAPI_Init() failed; unable to locate interface factory in qorinclient.dll.\n";

// The client calls of one successful start-up under DefaultConfig, whose numbers show pipe 5 and
// global user 9. The user and applications interfaces are asked with the global user first and the
// pipe second.
const Lines kStartupCalls = {
    "CreateInterface QorinClient017 null",
    "CreateInterface QorinClient017 null",
    "OpenPipe",
    "AttachGlobalUser 5",
    "ObtainUtilsInterface 5 QorinUtils009",
    "ObtainUserInterface 9 5 QorinUser019",
    "ObtainAppsInterface 9 5 QORINAPPS_INTERFACE_VERSION008",
};

// The calls of start-up's own steps: up to the install directory query. The
// file-system start that follows may ask the client more (the depots).
Lines BindingCalls(const Lines& calls) {
  // Keeps every call up to and including the first "AppInstallDir " query (14 characters are
  // compared). When there is no such call, the whole list comes back.
  Lines part;
  for (const std::string& call : calls) {
    part.push_back(call);
    if (call.compare(0, 14, "AppInstallDir ") == 0) break;
  }
  return part;
}

// Each function is resolved from qorin.dll when the struct is built. Each test builds it after
// preparing the registry.
struct Exports {
  decltype(&QorinStartup) startup = qtest::QorinExport<decltype(&QorinStartup)>("QorinStartup");
  decltype(&QorinCleanup) cleanup = qtest::QorinExport<decltype(&QorinCleanup)>("QorinCleanup");
  decltype(&QorinIsLoggedIn) isLoggedIn = qtest::QorinExport<decltype(&QorinIsLoggedIn)>("QorinIsLoggedIn");
  decltype(&QorinGetCurrentAppId) currentAppId =
      qtest::QorinExport<decltype(&QorinGetCurrentAppId)>("QorinGetCurrentAppId");
  decltype(&QorinGetUser) getUser = qtest::QorinExport<decltype(&QorinGetUser)>("QorinGetUser");
};

// A failed call leaves error class 1 and exactly the given text as its description.
void ExpectFailure(const TQorinError& err, const char* message) {
  EXPECT_EQ(err.errorClass, 1);
  EXPECT_STREQ(err.description, message);
}

TEST(Startup, SucceedsAndCallsTheClientInOrder) {
  QTEST_IN_FRESH_PROCESS();
  standin::ClearClientRegistry();
  // Client loads the same file inside the test so it can be configured before start-up and its
  // call log read afterwards.
  standin::RegisterClient(standin::BinFile("qorinclient.dll"));
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  StandInConfig config = standin::DefaultConfig();
  config.currentAppId = 8610;
  config.pipe = 21;
  config.globalUser = 34;
  config.appCount = 1;
  config.apps[0].appId = 8610;
  strcpy(config.apps[0].installDir, "C:\\games\\eight-six-ten");
  client.Configure(config);
  Exports q;

  qtest::DebugCapture capture;
  TQorinError err = DirtyRecord();
  // The first argument, 0xDEADBEEF, shows up in none of the client calls. The id in the last call,
  // 8610, is the client's CurrentAppId answer, and 1024 is passed along with it.
  ASSERT_EQ(q.startup(0xDEADBEEF, &err), 1);
  ExpectCleared(err);
  EXPECT_EQ(capture.Text().find("[Q_API FAIL]"), std::string::npos) << capture.Text();
  Lines expected = {"CreateInterface QorinClient017 null",
                    "CreateInterface QorinClient017 null",
                    "OpenPipe",
                    "AttachGlobalUser 21",
                    "ObtainUtilsInterface 21 QorinUtils009",
                    "ObtainUserInterface 34 21 QorinUser019",
                    "ObtainAppsInterface 34 21 QORINAPPS_INTERFACE_VERSION008",
                    "CurrentAppId",
                    "AppInstallDir 8610 1024"};
  EXPECT_EQ(BindingCalls(client.Calls()), expected);
  uint32_t appId = 0;
  // The query asks the client again and receives 8610.
  EXPECT_EQ(q.currentAppId(&appId, &err), 1);
  EXPECT_EQ(appId, 8610u);
}

TEST(Startup, SecondStartupRepeatsEveryStep) {
  QTEST_IN_FRESH_PROCESS();
  standin::ClearClientRegistry();
  standin::RegisterClient(standin::BinFile("qorinclient.dll"));
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  Exports q;
  TQorinError err = DirtyRecord();
  ASSERT_EQ(q.startup(0, &err), 1);
  // Clearing the log after the first start-up shows that the second one makes every call again,
  // with app id 0 under the default configuration.
  client.ClearCalls();
  err = DirtyRecord();
  EXPECT_EQ(q.startup(0, &err), 1);
  ExpectCleared(err);
  Lines expected = kStartupCalls;
  expected.push_back("CurrentAppId");
  expected.push_back("AppInstallDir 0 1024");
  EXPECT_EQ(BindingCalls(client.Calls()), expected);
}

TEST(Startup, CleanupBeforeStartupCallsNothing) {
  QTEST_IN_FRESH_PROCESS();
  standin::ClearClientRegistry();
  // No client is registered, so nothing is bound. Clean-up must still return 1, clear the record
  // and write nothing to the debugger.
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  Exports q;
  qtest::DebugCapture capture;
  TQorinError err = DirtyRecord();
  EXPECT_EQ(q.cleanup(&err), 1);
  ExpectCleared(err);
  EXPECT_TRUE(client.Calls().empty());
  EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
  // A null record is accepted.
  EXPECT_EQ(q.cleanup(nullptr), 1);
}

TEST(Startup, CleanupDetachesClosesAndFreesTheModule) {
  QTEST_IN_FRESH_PROCESS();
  standin::ClearClientRegistry();
  std::string dll = standin::BinFile("qorinclient.dll");
  standin::RegisterClient(dll);
  standin::Client client(dll);
  ASSERT_TRUE(client.Loaded());
  StandInConfig config = standin::DefaultConfig();
  config.pipe = 77;
  config.globalUser = 88;
  client.Configure(config);
  Exports q;
  TQorinError err = DirtyRecord();
  ASSERT_EQ(q.startup(0, &err), 1);
  client.ClearCalls();

  err = DirtyRecord();
  // Clean-up detaches the user, then closes the pipe, each with the configured numbers: pipe 77
  // and global user 88.
  EXPECT_EQ(q.cleanup(&err), 1);
  ExpectCleared(err);
  EXPECT_EQ(client.Calls(), (Lines{"DetachUser 77 88", "ClosePipe 77"}));

  // The queries that need the client are unbound again.
  uint32_t appId = 0xCCCCCCCC;
  // Unbound queries return 0 and zero their outputs instead of leaving the 0xCC fill in place.
  EXPECT_EQ(q.currentAppId(&appId, &err), 0);
  EXPECT_EQ(appId, 0u);
  char name[16];
  uint32_t length = 0xCCCCCCCC;
  EXPECT_EQ(q.getUser(name, sizeof(name), &length, nullptr, &err), 0);
  EXPECT_EQ(length, 0u);

  // A second clean-up finds no client to call.
  client.ClearCalls();
  EXPECT_EQ(q.cleanup(&err), 1);
  EXPECT_TRUE(client.Calls().empty());

  // Once the test drops its own reference, nobody holds the module.
  client.Release();
  EXPECT_EQ(GetModuleHandleA("qorinclient.dll"), nullptr);
}

TEST(Startup, IsLoggedInReportsOneWithoutTheClient) {
  QTEST_IN_FRESH_PROCESS();
  standin::ClearClientRegistry();
  Exports q;
  TQorinError err = DirtyRecord();
  int32_t loggedIn = 0x55;
  // Nothing is registered, yet the query returns 1 and reports 1 (logged in). A null output
  // pointer is also accepted.
  EXPECT_EQ(q.isLoggedIn(&loggedIn, &err), 1);
  EXPECT_EQ(loggedIn, 1);
  ExpectCleared(err);
  EXPECT_EQ(q.isLoggedIn(nullptr, &err), 1);
}

// Every way start-up can fail, each in a fresh process: the debugger lines in
// order, the record, and what the client saw.
struct FailureRow {
  const char* name;
  enum Registry {
    kNone,
    kStandIn,
    kStandInNoPid,
    kStandInDeadPid,
    kMissingFile,
    kLongMissingFile,
    kNoFactory
  } registry;
  uint32_t nullInterfaces;
  int32_t globalUser;
  Lines debugLines;  // "%PATH%" stands for the registered path
  const char* message;
  bool allFiveCalls;  // the client saw every binding call
};

// The first seven rows fail before the pipe is opened and report "QorinAPI_Init_Internal failed".
// The rest make all five binding calls and report "Missing interface", a global user of 0
// included.
const FailureRow kFailureRows[] = {
    {"no client registered", FailureRow::kNone, 0, 9, {kRunningInstance}, "QorinAPI_Init_Internal failed", false},
    {"registered, no pid",
     FailureRow::kStandInNoPid,
     0,
     9,
     {kNotRunning, kRunningInstance},
     "QorinAPI_Init_Internal failed",
     false},
    {"registered, process ended",
     FailureRow::kStandInDeadPid,
     0,
     9,
     {kNotRunning, kRunningInstance},
     "QorinAPI_Init_Internal failed",
     false},
    {"running, module missing",
     FailureRow::kMissingFile,
     0,
     9,
     {"[Q_API FAIL] QorinAPI_Init() failed; Sys_LoadModule failed to load: %PATH%\n", kRunningInstance},
     "QorinAPI_Init_Internal failed",
     false},
    // The load message is formatted into 1028 bytes: cut, without its line end.
    {"running, long path missing",
     FailureRow::kLongMissingFile,
     0,
     9,
     {"%CUT%[Q_API FAIL] QorinAPI_Init() failed; Sys_LoadModule failed to load: %PATH%\n", kRunningInstance},
     "QorinAPI_Init_Internal failed",
     false},
    {"module without factory", FailureRow::kNoFactory, 0, 9, {kNoFactory}, "QorinAPI_Init_Internal failed", false},
    {"factory gives no client",
     FailureRow::kStandIn,
     STANDIN_NULL_CLIENT,
     9,
     {},
     "QorinAPI_Init_Internal failed",
     false},
    {"global user 0", FailureRow::kStandIn, 0, 0, {}, "Missing interface", true},
    {"no utilities interface", FailureRow::kStandIn, STANDIN_NULL_UTILS, 9, {}, "Missing interface", true},
    {"no user interface", FailureRow::kStandIn, STANDIN_NULL_USER, 9, {}, "Missing interface", true},
    {"no applications interface", FailureRow::kStandIn, STANDIN_NULL_APPS, 9, {}, "Missing interface", true},
    {"every interface missing",
     FailureRow::kStandIn,
     STANDIN_NULL_UTILS | STANDIN_NULL_USER | STANDIN_NULL_APPS,
     0,
     {},
     "Missing interface",
     true},
};

TEST(Startup, FailureTable) {
  Lines names;
  for (const FailureRow& row : kFailureRows) names.push_back(row.name);
  // A negative index ends this run of the test, since each row is carried out in a child process.
  int index = standin::ChildRow(names);
  if (index < 0) return;
  const FailureRow& row = kFailureRows[index];

  standin::ClearClientRegistry();
  std::string standIn = standin::BinFile("qorinclient.dll");
  std::string registered;
  switch (row.registry) {
    case FailureRow::kNone: break;
    case FailureRow::kStandIn:
      registered = standIn;
      standin::RegisterClient(registered);
      break;
    case FailureRow::kStandInNoPid:
      registered = standIn;
      standin::SetActiveProcessString("QorinClientDll", registered);
      break;
    case FailureRow::kStandInDeadPid:
      registered = standIn;
      standin::RegisterClient(registered, standin::EndedProcessId());
      break;
    case FailureRow::kMissingFile:
      registered = qtest::MakeTempDir("noclient") + "\\qorinclient.dll";
      standin::RegisterClient(registered);
      break;
    case FailureRow::kLongMissingFile:
      // A folder name of 1000 characters makes the formatted load message longer than its buffer.
      registered = "C:\\" + std::string(1000, 'x') + "\\qorinclient.dll";
      standin::RegisterClient(registered);
      break;
    case FailureRow::kNoFactory:
      registered = standin::BinFile("qorinclient_nofactory.dll");
      standin::RegisterClient(registered);
      break;
  }
  // Loaded in every row, even when another file or none is registered, so its call log shows
  // whether the library ever reached it.
  standin::Client client(standIn);
  ASSERT_TRUE(client.Loaded());
  StandInConfig config = standin::DefaultConfig();
  config.nullInterfaces = row.nullInterfaces;
  config.globalUser = row.globalUser;
  client.Configure(config);
  Exports q;

  qtest::DebugCapture capture;
  TQorinError err = DirtyRecord();
  EXPECT_EQ(q.startup(0, &err), 0);
  ExpectFailure(err, row.message);
  Lines expected;
  // Substitutes the registered path for %PATH%. A %CUT% line is trimmed to 1027 characters, which
  // is what fits in 1028 bytes beside the null, and so the newline is lost.
  for (std::string line : row.debugLines) {
    size_t at = line.find("%PATH%");
    if (at != std::string::npos) line.replace(at, 6, registered);
    if (line.compare(0, 5, "%CUT%") == 0) line = line.substr(5, 1027);
    expected.push_back(line);
  }
  EXPECT_EQ(capture.Lines(), expected);

  Lines calls = client.Calls();
  if (row.allFiveCalls) {
    Lines five(kStartupCalls);
    // The pipe stays 5 in every row, while the user and applications calls take the row's global
    // user.
    five[3] = "AttachGlobalUser 5";
    five[5] = "ObtainUserInterface " + std::to_string(row.globalUser) + " 5 QorinUser019";
    five[6] = "ObtainAppsInterface " + std::to_string(row.globalUser) + " 5 QORINAPPS_INTERFACE_VERSION008";
    EXPECT_EQ(calls, five);
  } else if (row.nullInterfaces & STANDIN_NULL_CLIENT) {
    EXPECT_EQ(calls, (Lines{kStartupCalls[0], kStartupCalls[1]}));
  } else {
    EXPECT_TRUE(calls.empty());
  }
  if (row.registry == FailureRow::kNoFactory) {
    // The library freed the module it could not use.
    EXPECT_EQ(GetModuleHandleA("qorinclient_nofactory.dll"), nullptr);
  }
  // The record of a failed start-up is cleared again by clean-up, which
  // calls the client only when one was bound.
  client.ClearCalls();
  EXPECT_EQ(q.cleanup(&err), 1);
  ExpectCleared(err);
  // The client is detached and its pipe closed only in rows that got through all the binding
  // calls; for example "global user 0" expects "DetachUser 5 0".
  if (row.nullInterfaces & STANDIN_NULL_CLIENT || !row.allFiveCalls)
    EXPECT_TRUE(client.Calls().empty());
  else
    EXPECT_EQ(client.Calls(), (Lines{"DetachUser 5 " + std::to_string(row.globalUser), "ClosePipe 5"}));
}

// "QorinGameId" when the client reports application 0.
struct GameIdRow {
  const char* name;
  const char* value;  // null: unset
  uint32_t clientAppId;
  uint32_t expected;
};

// These sit one under and one over 255 characters. The 255 digits overflow like any long number
// and give 0xFFFFFFFF, while the 256-character value is not read at all.
const std::string k255Digits(255, '7');
const std::string k256Digits(256, '1');

// Start-up uses the variable only when the client reports 0. Leading blanks and '+' are skipped,
// the number ends at the first non-digit, "-1" wraps to 0xFFFFFFFF, too large a number gives
// 0xFFFFFFFF and text without digits gives 0.
const GameIdRow kGameIdRows[] = {
    {"digits", "440", 0, 440},
    {"letters only", "abc", 0, 0},
    {"unset", nullptr, 0, 0},
    {"empty", "", 0, 0},
    {"blanks, plus, trailing text", " \t+17x", 0, 17},
    {"minus wraps", "-1", 0, 0xFFFFFFFFu},
    {"overflow", "99999999999", 0, 0xFFFFFFFFu},
    {"largest", "4294967295", 0, 0xFFFFFFFFu},
    {"255 characters are read", k255Digits.c_str(), 0, 0xFFFFFFFFu},
    {"256 characters are ignored", k256Digits.c_str(), 0, 0},
    {"client answer wins", "440", 8650, 8650},
};

TEST(Startup, GameIdFallbackTable) {
  Lines names;
  for (const GameIdRow& row : kGameIdRows) names.push_back(row.name);
  int index = standin::ChildRow(names);
  if (index < 0) return;
  const GameIdRow& row = kGameIdRows[index];

  // The variable is set in this process's environment before start-up reads it; passing null
  // removes it.
  if (row.value)
    SetEnvironmentVariableA("QorinGameId", row.value);
  else
    SetEnvironmentVariableA("QorinGameId", nullptr);
  standin::ClearClientRegistry();
  standin::RegisterClient(standin::BinFile("qorinclient.dll"));
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  StandInConfig config = standin::DefaultConfig();
  config.currentAppId = row.clientAppId;
  client.Configure(config);
  Exports q;
  TQorinError err = DirtyRecord();
  ASSERT_EQ(q.startup(0, &err), 1);
  // The application id start-up settled on is the one it asks the install
  // directory of.
  Lines calls = BindingCalls(client.Calls());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "AppInstallDir " + std::to_string(row.expected) + " 1024");
  // The query asks the client each time and never reads the variable.
  uint32_t appId = 0xCCCCCCCC;
  EXPECT_EQ(q.currentAppId(&appId, &err), 1);
  // The query returns the client's answer, so for "digits" it reads 0 here even though start-up
  // used 440.
  EXPECT_EQ(appId, row.clientAppId);
}

}  // namespace
