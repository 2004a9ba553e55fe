// The assertion dialog: template 101 of the host program, or a message box
// when the process shows no window. Its buttons change the break decision's
// ignore list and dialog switch (platform.cpp).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platcore/assertdialog.h"
#include "platcore/platform.h"

namespace {

// What the open dialog shows; lives on the stack of Plat_ShowAssertDialog.
struct AssertDialogInfo {
  // While the dialog is open, file and message are never null: Plat_ShowAssertDialog puts empty
  // strings in their place.
  const char* file;
  int line;
  const char* message;
};

// The counter fields' defaults; the repeat count is remembered when used.
int g_nearDefault = 5;
// Only the ignore-times button changes this, after a count above 1, so the next dialog offers that
// count again; g_nearDefault is never changed in this file.
int g_timesDefault = 1;

// EnumWindows callback: returning FALSE stops the enumeration at the first visible window of this
// process, which is stored through the pointer passed as LPARAM.
BOOL CALLBACK FindVisibleWindow(HWND hwnd, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND VisibleTopLevelWindow() {
  HWND found = nullptr;
  EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Puts the dialog's rectangle in the middle of the desktop's; for example a 400-wide dialog on a
// 1920-wide desktop gets x = (1920 - 400) / 2 = 760. Size and Z order are kept.
void CentreOnDesktop(HWND dialog) {
  RECT desk, rc;
  GetWindowRect(GetDesktopWindow(), &desk);
  GetWindowRect(dialog, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  SetWindowPos(dialog, nullptr, desk.left + (desk.right - desk.left - w) / 2,
               desk.top + (desk.bottom - desk.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool CopyToClipboard(HWND owner, const AssertDialogInfo& info) {
  char text[5120];
  int len =
      snprintf(text, sizeof(text), "File: %s\r\nLine: %d\r\nAssertion: %s\r\n", info.file, info.line, info.message);
  if (len < 0) return false;
  // When the text was cut off, snprintf still wrote 5119 characters and a terminator, so len + 1
  // bytes below copies exactly that much.
  if (size_t(len) >= sizeof(text)) len = int(sizeof(text)) - 1;
  if (!OpenClipboard(owner)) return false;
  bool ok = false;
  if (EmptyClipboard()) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size_t(len) + 1);
    if (char* p = block ? static_cast<char*>(GlobalLock(block)) : nullptr) {
      memcpy(p, text, size_t(len) + 1);
      GlobalUnlock(block);
      ok = SetClipboardData(CF_TEXT, block) != nullptr;
    }
    if (block && !ok) GlobalFree(block);  // the clipboard owns it only on success
  }
  CloseClipboard();
  return ok;
}

// Reads an edit field as a signed number; false when it holds none.
bool ReadNumber(HWND dialog, int control, int* value) {
  BOOL ok = FALSE;
  *value = int(GetDlgItemInt(dialog, control, &ok, TRUE));
  return ok != FALSE;
}

INT_PTR CALLBACK AssertDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Keeps the info pointer in DWLP_USER so that WM_COMMAND can reach it; a command that
      // arrives before this finds 0 and is refused at the check below.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const auto* info = reinterpret_cast<const AssertDialogInfo*>(lParam);
      SetDlgItemTextA(dialog, ASSERT_DIALOG_MESSAGE, info->message);
      SetDlgItemTextA(dialog, ASSERT_DIALOG_FILE, info->file);
      SetDlgItemInt(dialog, ASSERT_DIALOG_LINE, UINT(info->line), TRUE);
      SetDlgItemInt(dialog, ASSERT_DIALOG_NEAR_COUNT, UINT(g_nearDefault), TRUE);
      SetDlgItemInt(dialog, ASSERT_DIALOG_TIMES_COUNT, UINT(g_timesDefault), TRUE);
      CentreOnDesktop(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      const auto* info = reinterpret_cast<const AssertDialogInfo*>(GetWindowLongPtrA(dialog, DWLP_USER));
      if (!info) return FALSE;
      int d = 0;
      switch (LOWORD(wParam)) {
        // Only this button ends the dialog with 1, which Plat_ShowAssertDialog turns into true;
        // every other way out ends with 0.
        case ASSERT_DIALOG_BREAK: EndDialog(dialog, 1); return TRUE;
        case ASSERT_DIALOG_IGNORE_LINE:
          AssertDialog_IgnoreLines(info->file, info->line, info->line, -1);
          EndDialog(dialog, 0);
          return TRUE;
        case ASSERT_DIALOG_IGNORE_FILE:
          AssertDialog_IgnoreLines(info->file, -1, -1, -1);
          EndDialog(dialog, 0);
          return TRUE;
        case ASSERT_DIALOG_DISABLE:
          AssertDialog_Disable();
          EndDialog(dialog, 0);
          return TRUE;
        case ASSERT_DIALOG_IGNORE_NEAR:
          // An unreadable field or a count of 0 changes nothing, but the dialog still closes.
          if (ReadNumber(dialog, ASSERT_DIALOG_NEAR_COUNT, &d) && d != 0)
            AssertDialog_IgnoreLines(info->file, info->line - d, info->line - d, -1);
          EndDialog(dialog, 0);
          return TRUE;
        case ASSERT_DIALOG_IGNORE_TIMES:
          // A count of 1 or less leaves the ignore list alone; a larger count is passed on less
          // one (entering 3 passes 2).
          if (ReadNumber(dialog, ASSERT_DIALOG_TIMES_COUNT, &d) && d > 1) {
            AssertDialog_IgnoreLines(info->file, info->line, info->line, d - 1);
            g_timesDefault = d;
          }
          EndDialog(dialog, 0);
          return TRUE;
        case ASSERT_DIALOG_COPY:
          // Copying leaves the dialog open, so the user can still choose what to do.
          if (!CopyToClipboard(dialog, *info)) MessageBoxA(dialog, "Couldn't copy to clipboard.", "Assert", MB_OK);
          return TRUE;
        // Escape and the close box count as plain ignore, result 0.
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

}  // namespace

bool Plat_ShowAssertDialog(const char* file, int line, const char* message) {
  AssertDialogInfo info = {file ? file : "", line, message ? message : ""};
  // The template dialog is tried only when this process shows a visible top-level window, which
  // becomes its owner.
  if (HWND owner = VisibleTopLevelWindow()) {
    INT_PTR answer = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ASSERT_DIALOG_TEMPLATE), owner,
                                     &AssertDialogProc, reinterpret_cast<LPARAM>(&info));
    // -1 (or 0 with an error): the program carries no usable template; the
    // message box below still tells the user.
    if (answer != -1) return answer == 1;
  }
  // The fallback box shows only the message text and never breaks.
  MessageBoxA(nullptr, info.message, "Assert Dialog", MB_OK | MB_TASKMODAL);
  return false;
}
