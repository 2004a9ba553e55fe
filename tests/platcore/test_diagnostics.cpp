// The diagnostic channel and the assertion entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "qtest/qtest.h"

namespace {

// g_spewLock guards g_spew. g_inside counts the threads inside Record at one moment, and
// g_maxInside keeps the highest count seen, so a test can tell whether the library ever entered
// the output function from two threads at once.
std::mutex g_spewLock;
std::vector<std::pair<SpewType_t, std::string>> g_spew;
std::atomic<int> g_inside{0};
std::atomic<int> g_maxInside{0};

// Raises g_inside on entry and lifts g_maxInside to it. A failed compare_exchange_weak reloads
// seen, so the loop ends once the maximum is at least now. For example, two threads inside
// together give now 2, and g_maxInside ends at 2. The kind and text are then appended under the
// lock, and the call always answers SPEW_CONTINUE.
SpewRetval_t Record(SpewType_t kind, const char* text) {
  int now = ++g_inside;
  int seen = g_maxInside.load();
  while (now > seen && !g_maxInside.compare_exchange_weak(seen, now)) {
  }
  {
    std::lock_guard<std::mutex> guard(g_spewLock);
    g_spew.emplace_back(kind, text);
  }
  --g_inside;
  return SPEW_CONTINUE;
}

// SetUp installs Record and keeps the function it replaced; TearDown puts that one back so later
// tests get the earlier output. g_spew and g_maxInside start empty for each test.
class Spew : public ::testing::Test {
 protected:
  void SetUp() override {
    g_spew.clear();
    g_maxInside = 0;
    m_old = SetSpewOutputFunc(&Record);
  }
  void TearDown() override { SetSpewOutputFunc(m_old); }
  SpewOutputFunc_t m_old = nullptr;
};

TEST(Diagnostics, ErrorReportEndsProcessWithItsText) {
  if (qtest::InChild()) {
    // ReportError must not return: the parent expects exit code 1 and output holding only the
    // formatted text, with no "not reached".
    ReportError("fatal: %s %d\n", "broken archive", 7);
    printf("not reached\n");
    return;
  }
  qtest::ChildResult r = qtest::RunThisTestInChild();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "fatal: broken archive 7\n");
}

TEST(Diagnostics, MessagesAndWarningsGoToStandardOutputAndContinue) {
  if (qtest::InChild()) {
    SpewRetval_t a = ReportMessage("m%d ", 1);
    SpewRetval_t b = ReportWarning("w%s ", "2");
    // Only the level-0 group text reaches the output, but all four returns print as 1, the same
    // for the dropped group text as for the printed ones.
    SpewRetval_t c = ReportToGroup("console", 1, "inactive group ");
    SpewRetval_t d = ReportToGroup("console", 0, "active group");
    printf("|%d%d%d%d", a, b, c, d);
    return;
  }
  qtest::ChildResult r = qtest::RunThisTestInChild();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "m1 w2 active group|1111");
}

// Each row shows the prefix starting at the first "\src\" or "/src/" segment, matched caselessly
// ("SRC"). A segment like "srcs" does not count, so the whole path stays. A name with no such
// segment, or an empty one, stays as given. A negative line number prints as it is.
TEST_F(Spew, AssertionTextCarriesShortenedSourceAndLine) {
  struct Row {
    const char* file;
    int line;
    const char* prefix;
  } rows[] = {
      {"c:\\work\\src\\lib\\paths", 12, "\\src\\lib\\paths (12) : "},
      {"/home/dev/qorin/src/zpklib/packedstore.cpp", 431, "/src/zpklib/packedstore.cpp (431) : "},
      {"C:\\Build\\SRC\\utilcore\\strtools.cpp", 7, "\\SRC\\utilcore\\strtools.cpp (7) : "},
      {"d:\\a\\srcs\\x.cpp", 1, "d:\\a\\srcs\\x.cpp (1) : "},
      {"platform", 443, "platform (443) : "},
      {"", -5, " (-5) : "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // The fixture's SetUp runs once for all rows, so each row clears the record itself before
    // asserting.
    g_spew.clear();
    qtest::DebugCapture capture;
    AssertFailed("Assertion Failed: pSrc != NULL", false, row.file, row.line, false);
    std::string expected = std::string(row.prefix) + "Assertion Failed: pSrc != NULL\n";
    ASSERT_EQ(g_spew.size(), 1u);
    EXPECT_EQ(g_spew[0].first, SPEW_ASSERT);
    EXPECT_EQ(g_spew[0].second, expected);
    // The same text must also reach the debugger capture, once.
    EXPECT_EQ(capture.Text(), expected) << "debugger copy";
  }
}

// Raises a second assertion from inside the output function, on the same thread, while the first
// is still being reported.
SpewRetval_t AssertAgainInside(SpewType_t kind, const char* text) {
  Record(kind, text);
  if (kind == SPEW_ASSERT) AssertFailed("Assertion Failed: nested", false, "src/inner.cpp", 2, false);
  return SPEW_CONTINUE;
}

TEST_F(Spew, NestedAssertionOnTheSameThreadIsSilent) {
  SetSpewOutputFunc(&AssertAgainInside);
  qtest::DebugCapture capture;
  AssertFailed("Assertion Failed: outer", false, "src/outer.cpp", 1, false);
  ASSERT_EQ(g_spew.size(), 1u);
  EXPECT_EQ(g_spew[0].second, "src/outer.cpp (1) : Assertion Failed: outer\n");
  EXPECT_EQ(capture.Lines().size(), 1u);
  // The depth went back to zero: the next assertion reports again.
  SetSpewOutputFunc(&Record);
  AssertFailed("Assertion Failed: after", false, "src/outer.cpp", 3, false);
  EXPECT_EQ(g_spew.size(), 2u);
}

// 6000 characters make ReportMessage answer SPEW_ABORT and reach no output function, while 5000
// pass whole. The limit lies between the two.
TEST_F(Spew, TextThatDoesNotFitIsDroppedWithoutEndingTheProcess) {
  std::string huge(6000, 'x');
  EXPECT_EQ(ReportMessage("%s", huge.c_str()), SPEW_ABORT);
  EXPECT_TRUE(g_spew.empty());
  std::string fits(5000, 'y');
  EXPECT_EQ(ReportMessage("%s", fits.c_str()), SPEW_CONTINUE);
  ASSERT_EQ(g_spew.size(), 1u);
  EXPECT_EQ(g_spew[0].second, fits);
}

// 6 threads send 150 messages each, 900 in all. The total catches lost texts, seen catches
// duplicates, and the parsed tail shows no text was cut or mixed. g_maxInside equal to 1 shows the
// output function was never entered by two threads at once.
TEST_F(Spew, ThreadsEmittingAtOnceKeepEveryTextWhole) {
  const int kThreads = 6, kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) ReportMessage("thread %d message %d %s", t, i, std::string(64, 'a' + t).c_str());
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(g_spew.size(), size_t(kThreads * kEach));
  EXPECT_EQ(g_maxInside.load(), 1) << "output function entered concurrently";
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kEach, false));
  for (auto& s : g_spew) {
    int t = -1, i = -1;
    char tail[80] = {};
    ASSERT_EQ(sscanf(s.second.c_str(), "thread %d message %d %79s", &t, &i, tail), 3) << s.second;
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kEach);
    EXPECT_EQ(std::string(tail), std::string(64, 'a' + t));
    EXPECT_FALSE(seen[t][i]);
    seen[t][i] = true;
  }
}

// --- The break decision, driven through the debugger seam. ---

std::atomic<int> g_traps{0};
// These stand in for the debugger seam. Attached and Detached report whether a debugger is
// present, CountTrap counts traps instead of stopping, and Dialog counts dialogs and returns the
// preset answer.
std::atomic<int> g_dialogs{0};
bool g_dialogAnswer = false;
bool Attached() { return true; }
bool Detached() { return false; }
void CountTrap() { ++g_traps; }
bool Dialog(const char*, int, const char*) {
  ++g_dialogs;
  return g_dialogAnswer;
}

// Runs in a child: raise one assertion as the case says and print the counts.
void BreakCaseInChild() {
  const char* c = getenv("QORIN_BREAK_CASE");
  std::string kase = c ? c : "";
  // The case string selects three things by substring: "dialog-yes" sets the dialog's answer,
  // "nodebugger" swaps in Detached, and "thread" raises the assertion on a second thread.
  g_dialogAnswer = kase.find("dialog-yes") != std::string::npos;
  Plat_SetDebuggerHooks(kase.find("nodebugger") != std::string::npos ? &Detached : &Attached, &CountTrap);
  SetAssertDialogFunc(&Dialog);
  auto raise = [] { AssertFailed("Assertion Failed: x", false, "src/case.cpp", 10, false); };
  if (kase.find("thread") != std::string::npos)
    std::thread(raise).join();
  else
    raise();
  // The leading newline keeps the result line apart from any output printed before it.
  printf("\nresult traps=%d dialogs=%d\n", g_traps.load(), g_dialogs.load());
}

TEST(AssertBreak, DecisionFollowsSwitchesThreadsAndDebugger) {
  if (qtest::InChild()) return BreakCaseInChild();
  struct Row {
    const char* kase;
    const char* args;
    const char* env;
    const char* expected;
  } rows[] = {
      {"main dialog-yes", "", "", "traps=1 dialogs=1"},
      {"main dialog-no", "", "", "traps=0 dialogs=1"},
      {"main dialog-yes", "-noassert", "", "traps=0 dialogs=0"},
      {"main dialog-yes", "-nocrashdialog", "", "traps=0 dialogs=0"},
      {"main dialog-no", "-debugbreak", "", "traps=1 dialogs=0"},
      {"main dialog-yes", "-debugbreak", "DONT_BREAK_ON_ASSERT=1", "traps=0 dialogs=0"},
      {"thread dialog-no", "", "", "traps=1 dialogs=0"},
      {"thread dialog-no", "-noassert", "", "traps=0 dialogs=0"},
      {"main nodebugger dialog-yes", "-debugbreak", "", "traps=0 dialogs=0"},
  };
  for (const Row& row : rows) {
    std::string label = std::string(row.kase) + " [" + row.args + "] [" + row.env + "]";
    SCOPED_TRACE(label);
    std::vector<std::string> env = {std::string("QORIN_BREAK_CASE=") + row.kase};
    if (*row.env) env.push_back(row.env);
    qtest::ChildResult r = qtest::RunThisTestInChild(row.args, env);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("result ") + row.expected), std::string::npos) << r.output;
    // The assertion is reported whatever the decision.
    EXPECT_NE(r.output.find("src/case.cpp (10) : Assertion Failed: x\n"), std::string::npos) << r.output;
  }
}

class IgnoreList : public ::testing::Test {
 protected:
  // With a debugger attached and a dialog that answers yes, any true answer comes from an
  // assertion that no entry silences.
  void SetUp() override {
    g_traps = 0;
    g_dialogs = 0;
    g_dialogAnswer = true;
    Plat_SetDebuggerHooks(&Attached, &CountTrap);
    SetAssertDialogFunc(&Dialog);
    AssertDialog_ResetForTests();
  }
  void TearDown() override {
    Plat_SetDebuggerHooks(nullptr, nullptr);
    SetAssertDialogFunc(nullptr);
    AssertDialog_ResetForTests();
  }
};

TEST_F(IgnoreList, EntriesSilenceLinesFilesAndCountDown) {
  // The AssertBreak rows show -noassert suppressing every dialog, so the checks here that expect
  // true could not pass.
  if (std::string(Plat_GetCommandLine()).find("-noassert") != std::string::npos) GTEST_SKIP();
  AssertDialog_IgnoreLines("src/A.cpp", 5, 5, -1);
  EXPECT_FALSE(ShouldBreakOnAssert("SRC/a.cpp", 5, "m")) << "file names compare caselessly";
  EXPECT_TRUE(ShouldBreakOnAssert("src/a.cpp", 6, "m"));

  AssertDialog_IgnoreLines("src/b.cpp", -1, -1, -1);
  EXPECT_FALSE(ShouldBreakOnAssert("src/b.cpp", 1, "m"));
  EXPECT_FALSE(ShouldBreakOnAssert("src/b.cpp", 999, "m"));

  // A repeat count of 3 lets the entry answer "no" twice, then it goes away.
  AssertDialog_IgnoreLines("src/c.cpp", 7, 7, 3);
  EXPECT_FALSE(ShouldBreakOnAssert("src/c.cpp", 7, "m"));
  EXPECT_FALSE(ShouldBreakOnAssert("src/c.cpp", 7, "m"));
  EXPECT_TRUE(ShouldBreakOnAssert("src/c.cpp", 7, "m"));
  EXPECT_TRUE(ShouldBreakOnAssert("src/c.cpp", 7, "m"));

  AssertDialog_IgnoreLines("src/d.cpp", 1, 1, 0);
  EXPECT_FALSE(ShouldBreakOnAssert("src/d.cpp", 1, "m")) << "count 0 means no";

  // Once the dialog is disabled, the answer is false and Dialog is never called.
  int dialogsBefore = g_dialogs;
  AssertDialog_Disable();
  EXPECT_FALSE(ShouldBreakOnAssert("src/e.cpp", 1, "m"));
  EXPECT_EQ(g_dialogs, dialogsBefore) << "a disabled dialog is not shown";
}

}  // namespace
