// The headless display driver: shows nothing, acts as the user on a test's behalf, and lets
// a test read what every window would show. Deterministic: the character box is 8 x 16
// pixels, so a dialog unit is 2 pixels each way (a notebook 250 units wide is 500 pixels),
// and the screen is 1920 x 1080 pixels unless a test sets another size.
//
// A test either acts directly and pumps the queue, or scripts a whole session of the
// program's own loops: each time the program waits for input, the next action runs; when
// the script is used up, WM_QUIT is posted so every loop ends.
//
//   HeadlessDriver screen;
//   screen.Then(script::Type(dateformat, "yyyy"));
//   screen.Then(script::Advance(250ms));
//   screen.Then(script::Close(BigFrame));
//   RunMainWindow();
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pm/driver.h"

namespace headless {

using platform::Milliseconds;

class HeadlessDriver final : public pm::Driver {
 public:
  using Action = std::function<void(HeadlessDriver&)>;

  // Installs itself as the window system's driver until destroyed.
  HeadlessDriver();
  ~HeadlessDriver() override;
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  pm::FontMetrics SystemFont() override { return {8, 16}; }
  pm::Size DesktopSize() override { return desktop_; }
  // A screen of another size from now on (1920 x 1080 until then).
  void SetDesktopSize(pm::Size size);
  void WaitForInput(std::optional<Milliseconds> deadline) override;
  void Wake() override { ++wakes_; }
  void Alarm(ULONG type) override { alarms_.push_back(type); }
  ULONG MessageBox(const pm::MessageBoxRequest& request) override;

  // ---- Script ---------------------------------------------------------------------------
  void Then(Action action) { script_.push_back(std::move(action)); }
  std::size_t Pending() const { return script_.size(); }
  // How often the program waited for input, and the deadline of the last wait.
  int Waits() const { return waits_; }
  std::optional<Milliseconds> LastDeadline() const { return lastDeadline_; }
  bool QuitPosted() const { return quitPosted_; }
  // How often a message posted during a wait asked it to end.
  int Wakes() const { return wakes_; }

  // ---- Acting as the user, now ------------------------------------------------------------
  // One character at a time (whole UTF-8 characters), one EN_CHANGE each; stops when the
  // field takes no more. Gives whether every character was taken.
  bool Type(HWND field, std::string_view text);
  bool Replace(HWND field, const char* text);
  bool Press(HWND button);
  bool Choose(HWND radio);
  bool SelectPage(HWND notebook, ULONG pageId);
  bool DropFont(HWND window, const char* font);
  bool RequestClose(HWND window);
  bool Mouse(HWND window, ULONG msg, LONG x = 1, LONG y = 1);
  MRESULT Drag(HWND window, ULONG msg, LONG x = 1, LONG y = 1);
  bool Focus(HWND window);
  bool Place(HWND window, const pm::Rect& rect, ULONG fl);
  // Advances the installed manual clock; false when the time source is not a manual clock.
  bool Advance(Milliseconds step);

  // ---- Reading ---------------------------------------------------------------------------
  static std::string Text(HWND window);
  // The window and all its parents visible.
  static bool Visible(HWND window);
  static USHORT CheckState(HWND window);
  static HWND Focused();
  // The font shown (own or inherited) and the window's own one.
  static std::string Font(HWND window);
  static std::string OwnFont(HWND window);
  static std::optional<ULONG> Foreground(HWND window);
  static std::optional<ULONG> Background(HWND window);

  const std::vector<ULONG>& Alarms() const { return alarms_; }
  struct Box {
    HWND parent = 0;
    HWND owner = 0;
    std::string text;
    bool hasCaption = false;
    std::string caption;
    ULONG id = 0;
    ULONG style = 0;
  };
  const std::vector<Box>& MessageBoxes() const { return boxes_; }
  void AnswerMessageBoxesWith(ULONG mbid) { answer_ = mbid; }

 private:
  pm::Driver* previous_ = nullptr;
  pm::Size desktop_{1920, 1080};
  std::deque<Action> script_;
  int waits_ = 0;
  int wakes_ = 0;
  std::optional<Milliseconds> lastDeadline_;
  bool quitPosted_ = false;
  std::vector<ULONG> alarms_;
  std::vector<Box> boxes_;
  ULONG answer_ = MBID_OK;
};

// Script actions that find their window by id (the first window with it, depth first).
namespace script {
HeadlessDriver::Action Type(ULONG id, std::string text);
HeadlessDriver::Action Replace(ULONG id, std::string text);
HeadlessDriver::Action Press(ULONG id);
HeadlessDriver::Action Choose(ULONG id);
// The notebook's page at `index` (0 = first).
HeadlessDriver::Action SelectPage(ULONG notebookId, std::size_t index);
HeadlessDriver::Action DropFont(ULONG id, std::string font);
HeadlessDriver::Action Close(ULONG id);
HeadlessDriver::Action Advance(Milliseconds step);
// Advances the manual clock to the deadline the program is waiting for.
HeadlessDriver::Action AdvanceToDeadline();
}  // namespace script

}  // namespace headless
