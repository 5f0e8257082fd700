// The window system's own records: the handle table, the queue, timers and modal dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pm/driver.h"

namespace pm::core {

struct PresParam {
  ULONG id = 0;
  std::string bytes;
};

struct Page {
  ULONG id = 0;
  USHORT style = 0;
  std::string tabText;
  HWND window = 0;
};

struct Notebook {
  std::vector<Page> pages;
  ULONG top = 0;
  ULONG nextId = 1;
  HWND pageArea = 0;
  Size majorTab{80, 24};
  Size minorTab{80, 24};
  Size pageButton{24, 24};
  std::array<std::optional<ULONG>, 11> colours;  // by BKA_...COLOR attribute
};

struct Window {
  HWND handle = 0;
  WindowClass windowClass = WindowClass::Static;
  ULONG id = 0;
  HWND parent = 0;
  HWND owner = 0;
  std::string text;
  ULONG style = 0;
  ULONG frameFlags = 0;
  Rect rect;
  Rect restore;
  PFNWP proc = nullptr;
  std::map<LONG, std::uintptr_t> words;
  std::vector<PresParam> presParams;
  std::vector<HWND> children;  // creation order: z-order from the top down
  USHORT check = 0;
  ULONG textLimit = EF_DEFAULTTEXTLIMIT;
  bool textChanged = false;
  std::unique_ptr<Notebook> notebook;
  // dialogs
  bool dismissed = false;
  ULONG result = 0;
};

struct Timer {
  HWND hwnd = 0;
  ULONG id = 0;
  platform::Milliseconds period{0};
  platform::Milliseconds due{0};
};

struct State {
  HAB hab = 0;
  HMQ hmq = 0;
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  HWND nextHandle = 0x10;
  std::deque<QMSG> queue;
  std::vector<Timer> timers;
  ULONG nextTimerId = 0x8000;
  HWND focus = 0;
  std::map<HWND, int> blocked;  // top-level window -> modal dialogs blocking it
  std::vector<SwitchEntry> switchEntries;
  HSWITCH nextSwitch = 1;
  int waiting = 0;  // message loops inside the driver's wait, nested modal loops included
};

State& S();
Window* Find(HWND hwnd);
Driver& D();
void Notify(HWND hwnd, ULONG changes);
// Tells the driver about the window and every descendant (inherited presentation).
void NotifyTree(HWND hwnd, ULONG changes);

MRESULT Deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool posted);
// Sends the window's owner WM_CONTROL with the window's id and `code`.
void NotifyOwner(const Window& w, USHORT code, MPARAM mp2);
HWND TopLevel(HWND hwnd);
bool IsDescendant(HWND window, HWND ancestor);

HWND CreateWindowRecord(WindowClass windowClass, HWND parent, HWND owner, ULONG id, const char* text,
                        ULONG style, const Rect& rect, PFNWP proc);
PFNWP ClassProcedure(WindowClass windowClass);
void SetPresParamQuietly(Window& w, ULONG id, std::string bytes);

// Entry-field text cut to its limit at a character boundary.
std::string CutText(const std::string& text, std::size_t maxBytes);
// Sets an entry field's or other window's text; EN_CHANGE for an entry field that changed.
void SetText(Window& w, const std::string& text, bool fromUser);

// Radio buttons of the window's group (itself included), in order.
std::vector<HWND> RadioGroup(HWND radio);
void ClickButton(HWND button);
bool TurnToPage(HWND notebook, ULONG pageId);
void LayoutNotebook(HWND notebook);

}  // namespace pm::core
