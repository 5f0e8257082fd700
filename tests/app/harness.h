// Runs the whole program (VelmoraMain) on the headless driver and a manual clock, in a
// child process with a temporary current directory, and hands back what it did: every
// message its window procedures received, notes the script took, its exit status and
// its settings file.
//
//   apptest::Session session;
//   session.StoreBytes("StartingPage", "MainNotebook", {2});
//   session.Then(apptest::Note("top", [] { return apptest::TopPageName(); }));
//   session.Then(headless::script::Close(resources::BigFrame));
//   apptest::Result run = session.Run();
//   EXPECT_EQ(run.Note("top"), "ZonePage");
//
// Each Run is a fresh process: every module's start-up runs again, and the exit routines
// run at its end as they do for the real program. At the end the run's message boxes,
// error alarms and beeps are noted under "message box", "alarm" and "beep", in order.
// Script actions run in the child, each time the program waits for input; when they are
// used up, the quit message ends every loop. Actions may read any window
// (headless::HeadlessDriver's readers, pm::QueryWindowInfo) and record what they saw with
// Note.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/failures.h"
#include "platform/dos/timesource.h"
#include "platform/drivers/headless/headless.h"
#include "tests/common/temp_dir.h"

namespace apptest {

using headless::HeadlessDriver;
using Action = HeadlessDriver::Action;

// One message given to a window procedure. `window` is the window's symbolic name
// ("BigFrame", "notebook", "ClockPage", "TZ" ...), "pagearea", "queue" for a message posted
// to no window, "sentinel" (see WatchShutdown) or "#id" for a window without a name.
// `text` holds the tab text of BKM_SETTABTEXT. A note appears in the stream too, as window
// "note" with message 0 and text "key=value", so traces show where it was taken; so does
// "VelmoraMain returned" when the main operation returns.
struct Event {
  bool posted = false;
  std::string window;
  ULONG msg = 0;
  ULONG mp1 = 0;
  ULONG mp2 = 0;
  std::string text;
};
std::string Describe(const Event& event);
const char* MessageName(ULONG msg);

// A row of an expected sequence; mp1, mp2 and text are compared only when given.
struct Expected {
  enum Kind { Sent, Posted };
  Expected(Kind kind, const char* window, ULONG msg, std::optional<ULONG> mp1 = {},
           std::optional<ULONG> mp2 = {}, const char* text = nullptr)
      : kind(kind), window(window), msg(msg), mp1(mp1), mp2(mp2), text(text) {}
  Kind kind;
  const char* window;
  ULONG msg;
  std::optional<ULONG> mp1;
  std::optional<ULONG> mp2;
  const char* text;
};

struct Result {
  int status = -1;            // exit status, 128 + signal when it was killed
  bool reported = false;      // false: the child ended before the end of the run
  std::vector<Event> events;  // in the order the procedures received them
  std::vector<std::pair<std::string, std::string>> notes;
  std::string directory;  // the run's current directory, still there

  // The messages whose number is one of `msgs`, optionally only to these windows.
  std::vector<Event> Trace(std::initializer_list<ULONG> msgs,
                           std::initializer_list<const char*> windows = {}) const;
  // Every event after, or before, the first note under `key`.
  std::vector<Event> After(const std::string& key) const;
  std::vector<Event> Before(const std::string& key) const;
  // Every note under `key`, in order; Note gives the last one ("<none>" when there is none).
  std::vector<std::string> Notes(const std::string& key) const;
  std::string Note(const std::string& key) const;
  std::optional<std::string> SettingText(const char* app, const char* key) const;
  std::optional<std::vector<unsigned char>> SettingBytes(const char* app, const char* key) const;
};

// The events whose message is one of `msgs`, optionally only to these windows.
std::vector<Event> Only(const std::vector<Event>& events, std::initializer_list<ULONG> msgs,
                        std::initializer_list<const char*> windows = {});

// Compares the trace with the table, row by row; a failure shows both sequences.
void ExpectSequence(const std::vector<Event>& trace, std::span<const Expected> expected,
                    const char* what, std::source_location where = std::source_location::current());

class Session {
 public:
  Session() = default;

  const std::string& Directory() const { return directory_; }
  // The manual clock's start (local time); 2026-03-29 01:59:00 unless set.
  void Clock(const platform::WallTime& start) { start_ = start; }
  // Set in the child only; an empty value unsets. TZ is
  // "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600" unless set here, so that no run depends on
  // the machine's environment.
  void Env(std::string name, std::string value) {
    env_.emplace_back(std::move(name), std::move(value));
  }
  // The headless screen's size in pixels; 1920 x 1080 unless set.
  void Desktop(pm::Size size) { desktop_ = size; }
  // Stored into the settings file before the program starts.
  void StoreText(const char* app, const char* key, const std::string& text);
  void StoreBytes(const char* app, const char* key, std::vector<unsigned char> bytes);
  // The platform call fails all through the run (tests/common/platform_hooks.h).
  void Fail(platform::FailingCall call) { failing_.push_back(call); }
  void Then(Action action) { script_.push_back(std::move(action)); }
  // Runs the program once with the script; the directory stays, so a second Run after
  // ClearScript starts from the settings the first one left.
  Result Run();
  void ClearScript() {
    script_.clear();
    stored_.clear();
    failing_.clear();
  }

 private:
  struct Stored {
    std::string app, key;
    std::vector<unsigned char> bytes;
    bool text = false;
  };
  testsupport::TempDir scratch_{"velmora-app"};
  std::string directory_ = scratch_.Path().string();  // empty when it could not be made
  platform::WallTime start_{2026, 3, 29, 1, 59, 0, 0};
  std::vector<std::pair<std::string, std::string>> env_;
  std::optional<pm::Size> desktop_;
  std::vector<Stored> stored_;
  std::vector<Action> script_;
  std::vector<platform::FailingCall> failing_;
};

// Adds to the script a note of what `read` gives and the main window's close, runs the
// session and gives that note.
std::string RunAndRead(Session& session, std::function<std::string()> read);

// ---- For script actions (they run in the child) ---------------------------------------------
// Records a note for the parent.
void Note(const std::string& key, const std::string& value);
// An action that notes what `read` gives when it runs.
Action Note(std::string key, std::function<std::string()> read);
// An action that only runs `body`.
Action Do(std::function<void()> body);
// Loads a hidden top-level window whose destruction, when the exit routine ends the window
// system, notes under "queue at shutdown" whether the message queue still took messages.
Action WatchShutdown();
// Runs `body` once, inside the program, as soon as the window named `window` (as in
// events) is given `msg`: before its procedure sees it, from within whatever sent or
// dispatched it. Reaches the states a window is in while it handles another message.
void OnNextMessage(std::string window, ULONG msg, std::function<void()> body);

// The messages received so far (notes not included).
const std::vector<Event>& EventsSoFar();

// Readers of the running program's windows.
HWND Window(ULONG id);
std::string WindowText(ULONG id);
// The symbolic name of the notebook's top page window ("ClockPage", "ZonePage", "AboutPage").
std::string TopPageName();
// The notebook's tab texts, first to last, joined by "|".
std::string TabTexts();
// The name a window has in events.
std::string WindowName(HWND hwnd);

}  // namespace apptest
