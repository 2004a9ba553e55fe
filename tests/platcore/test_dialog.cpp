// The assertion dialog shown for real: this program carries dialog template
// 101 (test_dialog.rc); a pilot thread finds each dialog the library opens,
// reads what it shows and presses its buttons, and the main thread checks
// each button's effect on later assertions. Run on an X display of its own
// by run_dialog_test.sh.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platcore/assertdialog.h"
#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "qtest/qtest.h"

namespace {

// What one dialog (or message box) showed.
struct Shown {
  std::string caption, message, file, line, nearCount, timesCount;
};

std::string ControlText(HWND dialog, int id) {
  char text[1024] = {};
  GetDlgItemTextA(dialog, id, text, sizeof(text));
  return text;
}

// Action on one open dialog: put `setTimes` into field 1010 when not empty,
// then press each button in turn.
struct Answer {
  std::vector<int> buttons;
  const char* setTimes = "";
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM out) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof(cls));
  if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && strcmp(cls, "#32770") == 0) {
    *reinterpret_cast<HWND*>(out) = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForDialog(int timeoutMs, const std::atomic<bool>& stop) {
  for (int waited = 0; waited < timeoutMs && !stop; waited += 20) {
    HWND found = nullptr;
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(20);
  }
  return nullptr;
}

// Plays one answer on the next dialog from a thread of its own, while the
// main thread sits in the library's modal loop.
class Pilot {
 public:
  explicit Pilot(Answer answer) : m_answer(std::move(answer)), m_thread([this] { Run(); }) {}
  ~Pilot() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Called once the library has answered: stops waiting for a dialog that
  // did not come, and returns what the dialog showed.
  Shown Finish() {
    m_stop = true;
    m_thread.join();
    return m_shown;
  }
  bool sawDialog() const { return m_saw; }
  // True when the answer did not close the dialog and the pilot had to.
  bool leftOpen() const { return m_leftOpen; }

 private:
  void Run() {
    HWND dialog = WaitForDialog(10000, m_stop);
    if (!dialog) return;
    m_saw = true;
    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof(caption));
    m_shown = {caption,
               ControlText(dialog, ASSERT_DIALOG_MESSAGE),
               ControlText(dialog, ASSERT_DIALOG_FILE),
               ControlText(dialog, ASSERT_DIALOG_LINE),
               ControlText(dialog, ASSERT_DIALOG_NEAR_COUNT),
               ControlText(dialog, ASSERT_DIALOG_TIMES_COUNT)};
    // A message box keeps its text in a static control numbered 0xFFFF.
    if (m_shown.message.empty()) m_shown.message = ControlText(dialog, 0xFFFF);
    if (*m_answer.setTimes) SetDlgItemTextA(dialog, ASSERT_DIALOG_TIMES_COUNT, m_answer.setTimes);
    for (size_t i = 0; i < m_answer.buttons.size(); ++i) {
      // A pause between two buttons lets the first one's work (the
      // clipboard) finish before the next click arrives.
      if (i > 0) Sleep(200);
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(m_answer.buttons[i], BN_CLICKED), 0);
    }
    // Never leave the main thread stuck in a dialog the script did not close;
    // a loaded machine may take a while to hide one, so allow a few seconds.
    for (int i = 0; i < 250 && IsWindow(dialog); ++i) Sleep(20);
    if (IsWindow(dialog)) {
      m_leftOpen = true;
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
  }

  Answer m_answer;
  Shown m_shown;
  std::atomic<bool> m_saw{false};
  std::atomic<bool> m_stop{false};
  bool m_leftOpen = false;
  std::thread m_thread;
};

// A visible top-level window of this process, which owns the dialog.
class OwnerWindow {
 public:
  OwnerWindow() {
    m_hwnd = CreateWindowExA(0, "STATIC", "qorin dialog host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~OwnerWindow() {
    if (m_hwnd) DestroyWindow(m_hwnd);
  }
  HWND hwnd() const { return m_hwnd; }

 private:
  HWND m_hwnd = nullptr;
};

std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

class AssertDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display: run through run_dialog_test.sh";
    AssertDialog_ResetForTests();
    SetAssertDialogFunc(&Plat_ShowAssertDialog);
  }
  void TearDown() override {
    SetAssertDialogFunc(nullptr);
    AssertDialog_ResetForTests();
  }
};

// One assertion of a scenario and the answer given to its dialog; no
// buttons means that no dialog may appear.
struct Step {
  const char* file;
  int line;
  Answer answer;
  bool expectBreak;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(AssertDialog, ButtonsAndTheirEffectOnLaterAssertions) {
  OwnerWindow owner;
  ASSERT_NE(owner.hwnd(), nullptr);
  const Answer cancel{{IDCANCEL}};
  const Answer none{};
  const Scenario scenarios[] = {
      {"break answers yes and ignores nothing",
       {{"src/a.cpp", 10, {{ASSERT_DIALOG_BREAK}}, true}, {"src/a.cpp", 10, cancel, false}}},
      {"cancel answers no and ignores nothing", {{"src/a.cpp", 10, cancel, false}, {"src/a.cpp", 10, cancel, false}}},
      {"ignore this assertion",
       {{"src/a.cpp", 10, {{ASSERT_DIALOG_IGNORE_LINE}}, false},
        {"src/a.cpp", 10, none, false},
        {"SRC/A.CPP", 10, none, false},
        {"src/a.cpp", 11, cancel, false}}},
      {"ignore this file",
       {{"src/a.cpp", 10, {{ASSERT_DIALOG_IGNORE_FILE}}, false},
        {"src/a.cpp", 999, none, false},
        {"src/b.cpp", 10, cancel, false}}},
      {"disable the dialog", {{"src/a.cpp", 10, {{ASSERT_DIALOG_DISABLE}}, false}, {"src/b.cpp", 1, none, false}}},
      {"copy keeps the dialog open", {{"src/a.cpp", 10, {{ASSERT_DIALOG_COPY, ASSERT_DIALOG_BREAK}}, true}}},
      {"ignore the line above by the default 5",
       {{"src/a.cpp", 20, {{ASSERT_DIALOG_IGNORE_NEAR}}, false},
        {"src/a.cpp", 15, none, false},
        {"src/a.cpp", 20, cancel, false}}},
      // Last: the repeat count typed here becomes the field's default.
      {"ignore a number of times",
       {{"src/a.cpp", 30, {{ASSERT_DIALOG_IGNORE_TIMES}, "3"}, false},
        {"src/a.cpp", 30, none, false},
        {"src/a.cpp", 30, cancel, false}}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    AssertDialog_ResetForTests();
    int index = 0;
    for (const Step& step : sc.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      const std::string message = "Assertion Failed: step " + std::to_string(step.line);
      Pilot pilot(step.answer);
      const bool answer = ShouldBreakOnAssert(step.file, step.line, message.c_str());
      Shown shown = pilot.Finish();
      EXPECT_EQ(answer, step.expectBreak);
      EXPECT_EQ(pilot.sawDialog(), !step.answer.buttons.empty());
      EXPECT_FALSE(pilot.leftOpen());
      if (!pilot.sawDialog()) continue;
      EXPECT_EQ(shown.message, message);
      EXPECT_EQ(shown.file, step.file);
      EXPECT_EQ(shown.line, std::to_string(step.line));
      EXPECT_EQ(shown.nearCount, "5");
      EXPECT_EQ(shown.timesCount, std::string(sc.name) == "ignore a number of times" && index == 3 ? "3" : "1");
    }
    if (std::string(sc.name) == "copy keeps the dialog open") {
      EXPECT_EQ(ClipboardText(), "File: src/a.cpp\r\nLine: 10\r\nAssertion: Assertion Failed: step 10\r\n");
    }
  }
}

TEST_F(AssertDialog, MessageBoxWhenNoWindowIsShown) {
  Pilot pilot(Answer{{IDOK}});
  const bool answer = ShouldBreakOnAssert("src/c.cpp", 5, "Assertion Failed: no window");
  Shown shown = pilot.Finish();
  EXPECT_FALSE(answer);
  ASSERT_TRUE(pilot.sawDialog());
  EXPECT_EQ(shown.caption, "Assert Dialog");
  EXPECT_EQ(shown.message, "Assertion Failed: no window");
  // The message box ignores nothing.
  Pilot again(Answer{{IDOK}});
  EXPECT_FALSE(ShouldBreakOnAssert("src/c.cpp", 5, "Assertion Failed: no window"));
  again.Finish();
  EXPECT_TRUE(again.sawDialog());
}

}  // namespace
