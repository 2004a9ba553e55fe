// The file-system start that QorinStartup runs, against the stand-in client:
// installed depots, the zpks scan, the configuration file taking precedence,
// and QorinMountFilesystem's depot paths.
#include "fsapi.h"

#include <cstring>

#include "standin_support.h"

using fsapi::Q;
using zpkfixture::ArchiveBuilder;

namespace {

using StartupFn = int32_t(__cdecl*)(uint32_t, TQorinError*);

constexpr uint32_t kApp = 7100;

// Registers and configures the stand-in client: application kApp installed
// in `installDir` with the given depots.
void ConfigureClient(standin::Client& client, const std::string& installDir, std::vector<uint32_t> depots) {
  // Every field the test does not set keeps its value from DefaultConfig.
  StandInConfig config = standin::DefaultConfig();
  config.currentAppId = kApp;
  config.appCount = 1;
  config.apps[0].appId = kApp;
  config.apps[0].installed = 1;
  config.apps[0].depotCount = uint32_t(depots.size());
  // The depots are stored in the order given; the first table row shows that the later depot's
  // files win.
  for (size_t i = 0; i < depots.size(); ++i) config.apps[0].depots[i] = depots[i];
  // An install path longer than STANDIN_PATH_SIZE - 1 characters is cut to that length.
  strncpy(config.apps[0].installDir, installDir.c_str(), STANDIN_PATH_SIZE - 1);
  client.Configure(config);
}

// Every archive holds data/level1.dat with its own level text, so reading that file tells which
// archive won. The <level>.txt file tells whether one particular archive is mounted at all.
void WriteDepot(const std::string& base, const std::string& level) {
  ArchiveBuilder b;
  b.Add("data/level1.dat", level);
  b.Add(level + ".txt", level);
  ASSERT_TRUE(b.Write(base));
}

// Returns "<not opened>" when the open fails, so the expected values in the tables can name that
// outcome.
std::string ReadWhole(const char* path) {
  TQorinError err;
  uint32_t h = Q().open(path, "rb", &err);
  if (h == 0) return "<not opened>";
  std::string s = fsapi::ReadAll(h, 4096);
  Q().close(h, &err);
  return s;
}

// rfind from position 0 only matches at the start, so this counts lines that begin with "Mounting
// ".
int MountLines(const qtest::DebugCapture& capture) {
  int n = 0;
  for (const std::string& l : capture.Lines()) n += l.rfind("Mounting ", 0) == 0;
  return n;
}

// Which archives the start mounts, by what the folder and the client hold.
TEST(Startup, MountsConfigurationElseDepotsElseScan) {
  struct Row {
    std::string name;
    std::vector<uint32_t> depots;  // installed depots the client lists
    const char* config;            // null: no qorin_zpks.vdf
    int32_t startup;
    std::string level;  // what data/level1.dat reads afterwards
    bool traced;
  };
  // A configuration with a mount block wins over depots. One that is empty or has a plain mount
  // value mounts nothing and does not fall back to the depots. Unparsable text makes the start
  // return 0. With no depots, only depot_*_dir.zpk files in zpks are scanned.
  const std::vector<Row> kRows = {
      {"depots: the later one wins", {10, 20}, nullptr, 1, "depot20", false},
      {"depots in the other order", {20, 10}, nullptr, 1, "depot10", false},
      {"no depots: the scan", {}, nullptr, 1, "", false},
      {"configuration first", {10, 20}, "\"zpk\" { \"mount\" { \"x\" \"cfg\" } }", 1, "cfg", false},
      {"spewfileio only: depots", {10, 20}, "\"zpk\" { \"spewfileio\" \"1\" }", 1, "depot20", true},
      {"unparsable configuration", {10, 20}, "\"zpk\" { \"mount\" { ", 0, "<not opened>", false},
      {"empty mount block: no depots", {10, 20}, "\"zpk\" { \"mount\" { } }", 1, "<not opened>", false},
      {"plain mount value: no depots", {10, 20}, "\"zpk\" { \"mount\" \"cfg\" }", 1, "<not opened>", false},
  };
  std::vector<std::string> names;
  for (const Row& r : kRows) names.push_back(r.name);
  // When ChildRow gives a negative index there is no row to run here, so the test returns.
  int index = standin::ChildRow(names);
  if (index < 0) return;
  const Row& row = kRows[size_t(index)];

  std::string dir = fsapi::EnterScratchDir("fsstart");
  fsapi::MakeDir("zpks");
  WriteDepot("zpks\\depot_10", "depot10");
  WriteDepot("zpks\\depot_20", "depot20");
  // depot_5 is listed by no row's client, so only the scan can mount it; "other" does not match
  // the scanned name pattern.
  WriteDepot("zpks\\depot_5", "scan5");
  WriteDepot("zpks\\other", "other");
  WriteDepot("cfg", "cfg");
  if (row.config) fsapi::WriteText("qorin_zpks.vdf", row.config);

  // A disk open before the start takes handle 1; index 0 stays reserved.
  TQorinError err;
  // The expected handle of 1 is checked here, and the close below shows that the start leaves this
  // disk handle open.
  uint32_t early = Q().open("cfg_dir.zpk", "rb", &err);
  EXPECT_EQ(early, 1u);

  standin::ClearClientRegistry();
  standin::RegisterClient(standin::BinFile("qorinclient.dll"));
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  ConfigureClient(client, dir, row.depots);
  auto startup = qtest::QorinExport<StartupFn>("QorinStartup");
  EXPECT_EQ(startup(0, &err), row.startup);
  // An empty level marks the scan row, which checks the scanned names instead of level1.dat.
  if (row.level.empty()) {
    EXPECT_EQ(ReadWhole("scan5.txt"), "scan5");
    EXPECT_EQ(ReadWhole("other.txt"), "<not opened>") << "only depot_*_dir.zpk is scanned";
  } else {
    EXPECT_EQ(ReadWhole("data/level1.dat"), row.level);
  }
  qtest::DebugCapture capture;
  Q().open("nothing", "rb", &err);
  // Only the spewfileio row traces, with one line for this failed open.
  EXPECT_EQ(capture.Lines().size(), row.traced ? 1u : 0u);
  EXPECT_EQ(Q().close(early, &err), 0);
  Q().unmountApp(&err);
  standin::ClearClientRegistry();
}

TEST(Startup, MountFilesystemUsesTheInstallDirectoryAndRefusesDuplicates) {
  QTEST_IN_FRESH_PROCESS("-debugqorin2wrapper");
  std::string dir = fsapi::EnterScratchDir("fsmountfs");
  fsapi::MakeDir("zpks");
  WriteDepot("zpks\\depot_30", "depot30");
  standin::ClearClientRegistry();
  standin::RegisterClient(standin::BinFile("qorinclient.dll"));
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  // A listed depot that is not there: the start mounts nothing and does not scan.
  ConfigureClient(client, dir, {99});
  TQorinError err;
  ASSERT_EQ(qtest::QorinExport<StartupFn>("QorinStartup")(0, &err), 1);
  EXPECT_EQ(ReadWhole("data/level1.dat"), "<not opened>");

  qtest::DebugCapture capture;
  // Both calls return 1, but the single Mounting line below shows the duplicate is not mounted
  // again.
  EXPECT_EQ(Q().mount(30, "anything", &err), 1u);
  EXPECT_EQ(Q().mount(30, "anything", &err), 1u);
  EXPECT_EQ(MountLines(capture), 1) << capture.Text();
  EXPECT_EQ(capture.Lines()[0], "QorinMountFilesystem uDepotId 30, path \"anything\"");
  // The archive is looked up as zpks\depot_<id>_dir.zpk under the client's install folder, not
  // under the path argument, and the traced path is all lower case. For depot 30 this is
  // <dir>\zpks\depot_30_dir.zpk in lower case.
  std::string expected = dir + "\\zpks\\depot_30_dir.zpk";
  for (char& c : expected) c = char(tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(capture.Text().find("Mounting " + expected), std::string::npos) << capture.Text();
  EXPECT_EQ(ReadWhole("data/level1.dat"), "depot30");

  // A second start keeps what is mounted.
  ASSERT_EQ(qtest::QorinExport<StartupFn>("QorinStartup")(0, &err), 1);
  EXPECT_EQ(ReadWhole("data/level1.dat"), "depot30");
  Q().unmountApp(&err);
  standin::ClearClientRegistry();
}

// An install folder whose name is not ASCII (the client gives it in UTF-8):
// the installed depot serves every byte, chunk files included.
TEST(Startup, DepotsUnderANonAsciiInstallFolder) {
  QTEST_IN_FRESH_PROCESS();
  std::string dir = fsapi::EnterScratchDir("fsuberdepot");
  const std::string install = dir +
                              "\\\xC3\x9C"
                              "ber \xE6\xB8\xB8\xE6\x88\x8F";  // "Über 游戏"
  // Turns UTF-8 into UTF-16 for the wide Windows calls. A name longer than MAX_PATH fails to
  // convert and gives an empty string.
  auto wide = [](const std::string& utf8) {
    wchar_t w[MAX_PATH];
    return MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w, MAX_PATH) > 0 ? std::wstring(w) : std::wstring();
  };
  ASSERT_TRUE(CreateDirectoryW(wide(install).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(wide(install + "\\zpks").c_str(), nullptr));
  const std::string big(5000, 'q');
  // The two files are sized so that level1.dat, at 5000 bytes, needs chunk bytes and small.txt, at
  // 16 bytes, lies in the embedded section, as the messages below check.
  ArchiveBuilder b(4, 16);
  b.Add("data/level1.dat", big);
  b.Add("small.txt", "0123456789abcdef");
  ASSERT_TRUE(b.Write(install + "\\zpks\\depot_40"));
  standin::ClearClientRegistry();
  standin::RegisterClient(standin::BinFile("qorinclient.dll"));
  standin::Client client(standin::BinFile("qorinclient.dll"));
  ASSERT_TRUE(client.Loaded());
  // The install path is passed in UTF-8, the encoding the client gives it in.
  ConfigureClient(client, install, {40});
  TQorinError err;
  ASSERT_EQ(qtest::QorinExport<StartupFn>("QorinStartup")(0, &err), 1);
  EXPECT_TRUE(ReadWhole("data/level1.dat") == big) << "chunk bytes, not only the preload";
  EXPECT_EQ(ReadWhole("small.txt"), "0123456789abcdef") << "the embedded section";
  Q().unmountApp(&err);
  standin::ClearClientRegistry();
}

}  // namespace
