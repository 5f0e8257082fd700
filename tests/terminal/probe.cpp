// A small dialog program on the terminal driver, for the screen tests: a framed window with a
// two-page notebook, a field, buttons, radio buttons, a group box, a modal dialog, a message
// box, and a diagnostic line on the text screen when Press is pressed. It writes what its
// window procedures hear to the file named by its argument.
//
//   terminal_probe LOGFILE
#include <cstdio>
#include <memory>
#include <span>

#include "platform/drivers/terminal/terminaldriver.h"
#include "platform/pm/dlgtemplate.h"
#include "platform/pm/driver.h"
#include "platform/pm/pm.h"
#include "platform/vio/vio.h"

namespace {

using pm::ControlTemplate;
using pm::DialogTemplate;
using pm::WindowClass;

// Both pages report to one window procedure and the log names a control by its id alone, so ids
// must differ across the pages: CHANGE 102 comes from the first page's field, CHANGE 202 from the
// second's.
enum : USHORT {
  Notebook = 10,
  Greeting = 101,
  Field = 102,
  Press = 103,
  AskBox = 104,
  Choice = 105,
  One = 106,
  Two = 107,
  OpenDialog = 108,
  Second = 201,
  Wide = 202,
  Modal = 300,
};

constexpr ULONG Tab = WS_VISIBLE | WS_TABSTOP;

constexpr ControlTemplate frameControls[] = {
    {.kind = WindowClass::Notebook, .id = Notebook, .style = WS_VISIBLE | BKS_MAJORTABRIGHT, .x = 4, .y = 2,
     .cx = 232, .cy = 104, .foreground = CLR_BLACK, .background = CLR_PALEGRAY},
};

// y counts upwards from the bottom edge, so the greeting at 64 stands above the buttons at 48. The
// group box spans y 8 to 42 and so encloses the radio buttons at 14 and 24. WS_GROUP on One opens
// their group and WS_GROUP on Dialog starts the next, which keeps the automatic selection between
// One and Two.
constexpr ControlTemplate firstControls[] = {
    {.kind = WindowClass::Static, .id = Greeting, .text = "Grüße 時計", .style = WS_VISIBLE | DT_CENTER,
     .x = 10, .y = 64, .cx = 200, .cy = 9, .foreground = CLR_RED},
    {.kind = WindowClass::EntryField, .id = Field, .style = Tab | ES_MARGIN, .x = 10, .y = 50, .cx = 80,
     .cy = 8, .textLimit = 8},
    {.kind = WindowClass::PushButton, .id = Press, .text = "~Press", .style = Tab | BS_DEFAULT, .x = 100, .y = 48, .cx = 40,
     .cy = 12},
    {.kind = WindowClass::PushButton, .id = AskBox, .text = "Box", .style = Tab, .x = 150, .y = 48, .cx = 40,
     .cy = 12},
    {.kind = WindowClass::RadioButton, .id = One, .text = "One",
     .style = Tab | WS_GROUP | BS_AUTORADIOBUTTON, .x = 14, .y = 24, .cx = 60, .cy = 9},
    {.kind = WindowClass::RadioButton, .id = Two, .text = "Two", .style = Tab | BS_AUTORADIOBUTTON, .x = 14,
     .y = 14, .cx = 60, .cy = 9},
    {.kind = WindowClass::PushButton, .id = OpenDialog, .text = "Dialog", .style = Tab | WS_GROUP, .x = 120,
     .y = 20, .cx = 50, .cy = 12},
    {.kind = WindowClass::GroupBox, .id = Choice, .text = "Choice", .style = WS_VISIBLE, .x = 8, .y = 8,
     .cx = 100, .cy = 34},
};

// The Cyrillic text takes six bytes in UTF-8 for three characters, so byte counts and columns
// differ in this field.
constexpr ControlTemplate secondControls[] = {
    {.kind = WindowClass::Static, .id = Second, .text = "Second page", .style = WS_VISIBLE | DT_LEFT, .x = 10,
     .y = 60, .cx = 200, .cy = 9},
    {.kind = WindowClass::EntryField, .id = Wide, .text = "два", .style = Tab | ES_MARGIN, .x = 10, .y = 40,
     .cx = 100, .cy = 8},
};

constexpr ControlTemplate modalControls[] = {
    {.kind = WindowClass::Static, .id = 301, .text = "Esc closes me", .style = WS_VISIBLE | DT_CENTER, .x = 4,
     .y = 28, .cx = 112, .cy = 9},
    {.kind = WindowClass::PushButton, .id = DID_OK, .text = "OK", .style = Tab, .x = 40, .y = 6, .cx = 40,
     .cy = 12},
};

constexpr DialogTemplate frameTemplate{.id = 1, .text = "Probe ✓", .frameFlags = FCF_TITLEBAR | FCF_SIZEBORDER,
                                       .cx = 240, .cy = 110, .controls = frameControls};
constexpr DialogTemplate firstTemplate{.id = 2, .cx = 220, .cy = 80, .controls = firstControls};
constexpr DialogTemplate secondTemplate{.id = 3, .cx = 220, .cy = 80, .controls = secondControls};
constexpr DialogTemplate modalTemplate{.id = Modal, .text = "Modal", .frameFlags = FCF_TITLEBAR | FCF_DLGBORDER,
                                       .cx = 120, .cy = 50, .controls = modalControls};

std::FILE* logFile = nullptr;
// Kept at file scope because PageProc names it as the owner of the message box and the modal
// dialog.
HWND frame = 0;

// The values go to fprintf as they are, so their types must match the format; hence the callers'
// casts to unsigned long for %lu.
void Log(const char* format, auto... values) {
  std::fprintf(logFile, format, values...);
  std::fputc('\n', logFile);
  // Flushed line by line so that another process can follow the log while the program still runs.
  std::fflush(logFile);
}

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CLOSE) {
    Log("CLOSE");
    // Ends the WinProcessDlg call in main but leaves the window in existence; main destroys it
    // afterwards.
    WinDismissDlg(hwnd, DID_CANCEL);
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT PageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CONTROL:
      // mp1 holds the control's id in its low half and the notification code in its high half.
      // Typing a into the empty first field logs "CHANGE 102 a".
      if (SHORT2FROMMP(mp1) == EN_CHANGE) {
        char text[64];
        WinQueryDlgItemText(hwnd, SHORT1FROMMP(mp1), sizeof text, text);
        Log("CHANGE %u %s", SHORT1FROMMP(mp1), text);
      } else {
        Log("CONTROL %u %u", SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      }
      return nullptr;
    case WM_COMMAND: {
      USHORT id = SHORT1FROMMP(mp1);
      // Logged before the button's action, so COMMAND 104 precedes its BOX line, which is written
      // once the box has been closed.
      Log("COMMAND %u", id);
      if (id == Press) {
        // A diagnostic line, as the program's text-mode diagnostics write them.
        VioWrtCharStr("VIO-LINE", 8, 0, 0, 0);
        Log("VIO");
      } else if (id == AskBox) {
        Log("BOX %lu", static_cast<unsigned long>(
                           WinMessageBox(HWND_DESKTOP, frame, "Are you sure?", "Question", 0, MB_OKCANCEL)));
      } else if (id == OpenDialog) {
        // The window outlives its dismissal, so it is destroyed after WinProcessDlg returns;
        // otherwise each press would leave a dialog behind.
        HWND dialog = pm::LoadDialog(HWND_DESKTOP, frame, nullptr, modalTemplate, nullptr);
        Log("DIALOG %lu", static_cast<unsigned long>(WinProcessDlg(dialog)));
        WinDestroyWindow(dialog);
      }
      // Not passed on to WinDefDlgProc, whose answer to WM_COMMAND is to dismiss the dialog, here
      // the page.
      return nullptr;
    }
    case WM_PRESPARAMCHANGED:
      Log("FONT %lu %s", static_cast<unsigned long>(WinQueryWindowUShort(hwnd, QWS_ID)),
          pm::QueryFont(hwnd).c_str());
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

void AddPage(HWND notebook, const DialogTemplate& page, const char* tab) {
  HWND window = pm::LoadDialog(notebook, notebook, PageProc, page, nullptr);
  // BKA_LAST appends, so the tabs stand in the order of the AddPage calls. The returned page id is
  // what the next two messages address.
  ULONG id = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, nullptr,
                                   MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
  WinSendMsg(notebook, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(tab));
  WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !(logFile = std::fopen(argv[1], "w"))) return 2;
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  std::unique_ptr<pm::Driver> driver = terminaldriver::MakeTerminalDriver();
  if (!driver) {
    Log("NO TERMINAL");
    return 3;
  }
  // pm gets a plain pointer while ownership stays with main. The driver is set before the first
  // window is loaded.
  pm::SetDriver(driver.get());
  frame = pm::LoadDialog(HWND_DESKTOP, HWND_DESKTOP, FrameProc, frameTemplate, nullptr);
  HWND notebook = WinWindowFromID(frame, Notebook);
  WinSendMsg(notebook, BKM_SETDIMENSIONS, MPFROM2SHORT(40, 16), MPFROMLONG(BKA_MAJORTAB));
  AddPage(notebook, firstTemplate, "Fïrst");
  AddPage(notebook, secondTemplate, "Second");
  // Written once both pages are in the notebook, just before the message loop starts.
  Log("READY");
  WinProcessDlg(frame);
  WinDestroyWindow(frame);
  // The windows go first, then pm's pointer is cleared, then the driver is deleted, so pm is not
  // left pointing at a deleted driver.
  pm::SetDriver(nullptr);
  driver.reset();
  Log("END");
  WinDestroyMsgQueue(1);
  WinTerminate(hab);
  return 0;
}
