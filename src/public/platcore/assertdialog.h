// The assertion dialog of the Windows build.
#pragma once

// Control and template numbers of the dialog. The template itself lives in
// the host program's resources; the library only refers to it by number.
enum : int {
  ASSERT_DIALOG_TEMPLATE = 101,
  ASSERT_DIALOG_FILE = 1000,          // text: the source file
  ASSERT_DIALOG_LINE = 1001,          // text: the line
  ASSERT_DIALOG_IGNORE_FILE = 1002,   // button: ignore the whole file from now on
  ASSERT_DIALOG_IGNORE_NEAR = 1003,   // button: ignore the line (line - value of 1004)
  ASSERT_DIALOG_NEAR_COUNT = 1004,    // edit: line offset, default 5
  ASSERT_DIALOG_IGNORE_TIMES = 1005,  // button: ignore this line (value of 1010) - 1 more times
  ASSERT_DIALOG_BREAK = 1006,         // button: break into the debugger
  ASSERT_DIALOG_DISABLE = 1008,       // button: no more dialogs in this process
  ASSERT_DIALOG_IGNORE_LINE = 1009,   // button: ignore this assertion from now on
  ASSERT_DIALOG_TIMES_COUNT = 1010,   // edit: repeat count, default 1
  ASSERT_DIALOG_COPY = 1011,          // button: copy the report to the clipboard
  ASSERT_DIALOG_MESSAGE = 1012,       // text: the assertion message
};

// The dialog step of the break decision: shows template 101 of the program
// owned by a visible top-level window of this process and answers whether
// to break; without such a window (or when the program has no template 101)
// shows a task-modal message box captioned "Assert Dialog" and answers no.
// Installed with SetAssertDialogFunc by the library's load-time set-up.
bool Plat_ShowAssertDialog(const char* file, int line, const char* message);
