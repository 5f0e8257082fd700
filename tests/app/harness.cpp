// The end-to-end harness: a forked run of the whole program, its message trace and notes.
#include "tests/app/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "app/startup.h"
#include "platform/inidata/inidata.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "support/init.h"
#include "tests/common/platform_hooks.h"
#include "tests/common/run.h"

namespace apptest {

namespace {

struct NamedId {
  ULONG id;
  const char* name;
};

// WindowName searches this table from the top, and the tests compare the strings it yields, so
// changing a name here changes what expected sequences and notes must say. An id without a row
// shows up as "#" and its number.
constexpr NamedId WindowNames[] = {
    {resources::BigFrame, "BigFrame"},
    {resources::notebook, "notebook"},
    {resources::AboutPage, "AboutPage"},
    {resources::About1, "About1"},
    {resources::About2, "About2"},
    {resources::About3, "About3"},
    {resources::About4, "About4"},
    {resources::ClockPage, "ClockPage"},
    {resources::langlabel, "langlabel"},
    {resources::language, "language"},
    {resources::date, "date"},
    {resources::time, "time"},
    {resources::clockdebug, "clockdebug"},
    {resources::format, "format"},
    {resources::dateformat, "dateformat"},
    {resources::timeformat, "timeformat"},
    {resources::setclock, "setclock"},
    {resources::ZonePage, "ZonePage"},
    {resources::TZ, "TZ"},
    {resources::TZlabel, "TZlabel"},
    {resources::TZerror, "TZerror"},
    {resources::YTZ, "YTZ"},
    {resources::YouAreOn, "YouAreOn"},
    {resources::SummerStarts, "SummerStarts"},
    {resources::SummerEnds, "SummerEnds"},
    {resources::nextchange, "nextchange"},
    {resources::EditDlg, "EditDlg"},
    {resources::EditOK, "EditOK"},
    {resources::EditCancel, "EditCancel"},
    {resources::EDvalHH, "EDvalHH"},
    {resources::EDvalMM, "EDvalMM"},
    {resources::EDvalSS, "EDvalSS"},
    {resources::EDval1, "EDval1"},
    {resources::EDval2, "EDval2"},
    {resources::EDval3, "EDval3"},
    {resources::h12, "h12"},
    {resources::h24, "h24"},
    {resources::ampmb, "ampmb"},
};

struct NamedMessage {
  ULONG msg;
  const char* name;
};

// Used for the text of failures; sequences are compared by message number. The four user messages
// are spelled as offsets from WM_USER, so a renumbering of them has to be repeated here or the
// printed names will mislead.
constexpr NamedMessage MessageNames[] = {
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_SHOW, "WM_SHOW"},
    {WM_MOVE, "WM_MOVE"},
    {WM_SIZE, "WM_SIZE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_COMMAND, "WM_COMMAND"},
    {WM_PRESPARAMCHANGED, "WM_PRESPARAMCHANGED"},
    {WM_TIMER, "WM_TIMER"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_QUIT, "WM_QUIT"},
    {WM_CONTROL, "WM_CONTROL"},
    {WM_BUTTON2DOWN, "WM_BUTTON2DOWN"},
    {DM_DRAGLEAVE, "DM_DRAGLEAVE"},
    {DM_DRAGOVER, "DM_DRAGOVER"},
    {DM_DROP, "DM_DROP"},
    {WM_INITDLG, "WM_INITDLG"},
    {WM_USER + 1, "UM_FONTCHANGED"},
    {WM_USER + 2, "UM_LANGUAGECHANGED"},
    {WM_USER + 3, "UM_DATECHANGED"},
    {WM_USER + 4, "UM_TIMECHANGED"},
    {BKM_INSERTPAGE, "BKM_INSERTPAGE"},
    {BKM_QUERYPAGEID, "BKM_QUERYPAGEID"},
    {BKM_SETDIMENSIONS, "BKM_SETDIMENSIONS"},
    {BKM_SETPAGEWINDOWHWND, "BKM_SETPAGEWINDOWHWND"},
    {BKM_SETTABTEXT, "BKM_SETTABTEXT"},
    {BKM_TURNTOPAGE, "BKM_TURNTOPAGE"},
    {BKM_SETNOTEBOOKCOLORS, "BKM_SETNOTEBOOKCOLORS"},
};

// ---- The child's side ---------------------------------------------------------------------

struct ChildRecord {
  int reportFd = -1;
  // Tab-separated lines, gathered in memory and sent in one go by WriteReport: "E" for an event,
  // "N" for a note, "R" for the end. A child that dies earlier therefore delivers none of it.
  std::string report;
  // The same messages in structured form, for EventsSoFar and the hook while the child still runs.
  // Notes go into the report but not in here.
  std::vector<Event> events;
  // Stays 0 until WatchShutdown's action has run.
  HWND sentinel = 0;
  HeadlessDriver* screen = nullptr;
  struct Hook {
    std::string window;
    ULONG msg = 0;
    std::function<void()> body;
  };
  // One slot: setting a hook replaces one that has not fired yet.
  std::optional<Hook> hook;
};
// Null in the parent, and again in the child once the report is written. Functions here test it
// first, so a note taken outside a run is silently dropped.
ChildRecord* child = nullptr;

// Keeps tabs and line breaks out of the values, since the report uses them to separate fields and
// lines. The backslash is doubled so that Unescape can tell a real one from an escape.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Reads left to right and consumes a backslash together with the character after it. A real
// backslash followed by n arrives as two backslashes and an n: the pair gives one backslash, and
// the n stays a letter. A lone backslash at the very end is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Record(const pm::MessageEvent& event, void*) {
  if (!child) return;
  std::string text;
  // For this message mp2 points to the tab's text. It is copied now because the report is read in
  // another process, where the pointer would mean nothing.
  if (event.msg == BKM_SETTABTEXT && event.mp2) text = static_cast<const char*>(event.mp2);
  child->events.push_back({event.posted, WindowName(event.hwnd), event.msg, LONGFROMMP(event.mp1),
                           LONGFROMMP(event.mp2), text});
  // Seven fields: tag, posted flag, window, message, mp1, mp2, text. The parser in Session::Run
  // accepts an "E" line with exactly seven, so both places must change together.
  child->report += "E\t" + std::to_string(event.posted ? 1 : 0) + "\t" +
                   Escape(WindowName(event.hwnd)) + "\t" + std::to_string(event.msg) + "\t" +
                   std::to_string(LONGFROMMP(event.mp1)) + "\t" +
                   std::to_string(LONGFROMMP(event.mp2)) + "\t" + Escape(text) + "\n";
  // The event was stored just above, so the last entry is the message being delivered and its
  // window name need not be worked out again.
  if (child->hook && child->hook->msg == event.msg &&
      child->hook->window == child->events.back().window) {
    // The body is moved out and the slot emptied before the call. Messages the body sends come
    // back into Record and must not start it again, and the body may itself set the next hook, as
    // the test with two fonts does.
    const std::function<void()> body = std::move(child->hook->body);
    child->hook.reset();
    body();
  }
}

// Runs after the exit-list routines: the whole run is in the report by then.
void WriteReport() {
  if (!child) return;
  // No further messages are recorded from here on, so the report can be finished.
  pm::SetMessageObserver(nullptr, nullptr);
  // What the user saw and heard beyond the windows.
  for (const HeadlessDriver::Box& box : child->screen->MessageBoxes()) {
    // For example "Cannot load exit list|<no title>|style 64".
    Note("message box", box.text + "|" + (box.hasCaption ? box.caption : "<no title>") +
                            "|style " + std::to_string(box.style));
  }
  for (ULONG alarm : child->screen->Alarms()) Note("alarm", std::to_string(alarm));
  const platform::testing::BeepRecord beeps = platform::testing::Beeps();
  // A silent run gets no note at all, so Notes("beep") is empty instead of holding a count of
  // zero.
  if (beeps.count > 0) {
    Note("beep", std::to_string(beeps.count) + " x " + std::to_string(beeps.frequency) + " Hz " +
                     std::to_string(beeps.duration) + " ms");
  }
  // The end mark goes last: a report cut short lacks it, and the parent then treats the run as
  // unfinished.
  child->report += "R\n";
  const std::string& report = child->report;
  std::size_t written = 0;
  // A write to a pipe may take fewer bytes than offered, so the rest is offered again until all
  // are gone or a write fails.
  while (written < report.size()) {
    const ssize_t n = write(child->reportFd, report.data() + written, report.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(child->reportFd);
  child = nullptr;
}

MRESULT SentinelProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Posting to no window addresses the queue itself, so the result tells whether it still takes
  // messages at the moment this window is destroyed.
  if (msg == WM_DESTROY && child && hwnd == child->sentinel) {
    Note("queue at shutdown", WinPostMsg(0, WM_NULL, nullptr, nullptr) ? "open" : "released");
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// ---- Readers ----------------------------------------------------------------------------------

std::string WindowName(HWND hwnd) {
  // The special handles are sorted out before the look-up. The sentinel in particular is loaded
  // from the About page's template and must not be mistaken for that page.
  if (hwnd == 0) return "queue";
  if (hwnd == HWND_DESKTOP) return "desktop";
  if (child && hwnd == child->sentinel) return "sentinel";
  const auto info = pm::QueryWindowInfo(hwnd);
  if (!info) return "gone";
  if (info->windowClass == pm::WindowClass::PageArea) return "pagearea";
  for (const NamedId& named : WindowNames) {
    if (named.id == info->id) return named.name;
  }
  return "#" + std::to_string(info->id);
}

// The reference is to the live list, which grows with each message. Adding to it can move its
// elements, so keep no iterator or element across a call that sends messages. The static empty
// list gives callers outside a run something valid to refer to.
const std::vector<Event>& EventsSoFar() {
  static const std::vector<Event> none;
  return child ? child->events : none;
}

HWND Window(ULONG id) { return pm::FindWindowById(id); }

std::string WindowText(ULONG id) { return HeadlessDriver::Text(Window(id)); }

// The notebook knows its top page by page id, which is matched against the page list to reach the
// window and its name. The bracketed texts make a missing notebook or page visible in a failed
// comparison.
std::string TopPageName() {
  const auto book = pm::QueryNotebook(Window(resources::notebook));
  if (!book) return "<no notebook>";
  for (const pm::NotebookPage& page : book->pages) {
    if (page.id == book->topPage) return WindowName(page.window);
  }
  return "<no top page>";
}

std::string TabTexts() {
  const auto book = pm::QueryNotebook(Window(resources::notebook));
  if (!book) return "<no notebook>";
  std::string joined;
  for (const pm::NotebookPage& page : book->pages) {
    if (!joined.empty()) joined += "|";
    joined += page.tabText;
  }
  return joined;
}

void Note(const std::string& key, const std::string& value) {
  if (!child) return;
  // Also in the message stream, so that a trace shows where it was taken.
  child->report += "E\t0\tnote\t0\t0\t0\t" + Escape(key + "=" + value) + "\n";
  // Notes and Note read this line; After and Before search for the event line above.
  child->report += "N\t" + Escape(key) + "\t" + Escape(value) + "\n";
}

// The reader runs when the script reaches this action, not while the test builds the script, so it
// sees the windows as they are at that point.
Action Note(std::string key, std::function<std::string()> read) {
  return [key = std::move(key), read = std::move(read)](HeadlessDriver&) { Note(key, read()); };
}

std::string RunAndRead(Session& session, std::function<std::string()> read) {
  session.Then(Note("read", std::move(read)));
  session.Then(headless::script::Close(resources::BigFrame));
  return session.Run().Note("read");
}

// Has an effect only inside the child, so call it from a script action. Called while the test is
// building its script, it does nothing.
void OnNextMessage(std::string window, ULONG msg, std::function<void()> body) {
  if (child) child->hook = ChildRecord::Hook{std::move(window), msg, std::move(body)};
}

Action Do(std::function<void()> body) {
  return [body = std::move(body)](HeadlessDriver&) { body(); };
}

Action WatchShutdown() {
  return [](HeadlessDriver&) {
    if (!child) return;
    // The desktop is parent and owner, which keeps this window apart from the main window's own
    // destruction. The handle is stored once loading is over, so messages during the load are not
    // yet named "sentinel".
    child->sentinel = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SentinelProc, NULLHANDLE,
                                 resources::AboutPage, nullptr);
  };
}

// ---- Messages -----------------------------------------------------------------------------

const char* MessageName(ULONG msg) {
  for (const NamedMessage& named : MessageNames) {
    if (named.msg == msg) return named.name;
  }
  return "?";
}

// A note, for example, prints as: sent note ? (0) 0 0 "drop=".
std::string Describe(const Event& event) {
  std::ostringstream out;
  out << (event.posted ? "posted " : "sent ") << event.window << " " << MessageName(event.msg)
      << " (" << event.msg << ") " << event.mp1 << " " << event.mp2;
  if (!event.text.empty()) out << " \"" << event.text << "\"";
  return out.str();
}

namespace {

// Same layout as for a received event, so the two lists of a failure can be compared by eye; "*"
// stands for a value the row leaves open.
std::string Describe(const Expected& row) {
  std::ostringstream out;
  out << (row.kind == Expected::Posted ? "posted " : "sent ") << row.window << " "
      << MessageName(row.msg) << " (" << row.msg << ")";
  out << " " << (row.mp1 ? std::to_string(*row.mp1) : "*");
  out << " " << (row.mp2 ? std::to_string(*row.mp2) : "*");
  if (row.text) out << " \"" << row.text << "\"";
  return out.str();
}

// An omitted mp1 or mp2 matches anything, while a given 0 must really be 0. Likewise a null text
// is not compared, but an empty one demands an event without text.
bool Matches(const Event& event, const Expected& row) {
  return event.posted == (row.kind == Expected::Posted) && event.window == row.window &&
         event.msg == row.msg && (!row.mp1 || *row.mp1 == event.mp1) &&
         (!row.mp2 || *row.mp2 == event.mp2) && (!row.text || event.text == row.text);
}

}  // namespace

void ExpectSequence(const std::vector<Event>& trace, std::span<const Expected> expected,
                    const char* what, std::source_location where) {
  // The lengths are compared first, which keeps expected[i] within range in the loop.
  bool same = trace.size() == expected.size();
  for (std::size_t i = 0; same && i < trace.size(); ++i) same = Matches(trace[i], expected[i]);
  if (same) return;
  std::ostringstream out;
  out << what << ": the messages differ\n  expected:\n";
  for (const Expected& row : expected) out << "    " << Describe(row) << "\n";
  out << "  received:\n";
  for (const Event& event : trace) out << "    " << Describe(event) << "\n";
  // Reports the failure at the caller's line instead of this one.
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << out.str();
}

// ---- Result -------------------------------------------------------------------------------

std::vector<Event> Result::Trace(std::initializer_list<ULONG> msgs,
                                 std::initializer_list<const char*> windows) const {
  return Only(events, msgs, windows);
}

// The note itself is left out. Including the "=" in the prefix keeps the key "start" from matching
// a note under "started". Without such a note the result is empty, whereas Before then returns the
// whole run.
std::vector<Event> Result::After(const std::string& key) const {
  std::vector<Event> later;
  bool found = false;
  for (const Event& event : events) {
    if (found)
      later.push_back(event);
    else
      found = event.window == "note" && event.text.rfind(key + "=", 0) == 0;
  }
  return later;
}

std::vector<Event> Result::Before(const std::string& key) const {
  std::vector<Event> earlier;
  for (const Event& event : events) {
    if (event.window == "note" && event.text.rfind(key + "=", 0) == 0) break;
    earlier.push_back(event);
  }
  return earlier;
}

// An empty `msgs` selects nothing, but an empty `windows` means no restriction. Notes carry
// message 0, so a caller who wants them must list 0.
std::vector<Event> Only(const std::vector<Event>& events, std::initializer_list<ULONG> msgs,
                        std::initializer_list<const char*> windows) {
  std::vector<Event> trace;
  for (const Event& event : events) {
    bool wanted = false;
    for (ULONG msg : msgs) wanted = wanted || msg == event.msg;
    if (wanted && windows.size() > 0) {
      bool named = false;
      for (const char* window : windows) named = named || event.window == window;
      wanted = named;
    }
    if (wanted) trace.push_back(event);
  }
  return trace;
}

std::vector<std::string> Result::Notes(const std::string& key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : notes) {
    if (k == key) values.push_back(v);
  }
  return values;
}

std::string Result::Note(const std::string& key) const {
  const auto values = Notes(key);
  return values.empty() ? "<none>" : values.back();
}

std::optional<std::vector<unsigned char>> Result::SettingBytes(const char* app,
                                                               const char* key) const {
  const std::string path = directory + "/Velmora.INI";
  HINI ini = INIData_OpenINIFile(path.c_str());
  std::size_t size = 0;
  std::optional<std::vector<unsigned char>> value;
  // The size is asked for first so the buffer fits the value exactly. A missing key leaves the
  // result without a value, which differs from a stored value of no bytes.
  if (INIData_INIGetSize(ini, app, key, &size)) {
    std::vector<unsigned char> bytes(size);
    if (INIData_INIGet(ini, app, key, bytes.data(), bytes.size())) value = std::move(bytes);
  }
  INIData_CloseINIFile(ini);
  return value;
}

std::optional<std::string> Result::SettingText(const char* app, const char* key) const {
  auto bytes = SettingBytes(app, key);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Cuts at the first null byte, undoing the terminator that StoreText adds.
  if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

// ---- Session ------------------------------------------------------------------------------

void Session::StoreText(const char* app, const char* key, const std::string& text) {
  Stored entry{app, key, std::vector<unsigned char>(text.begin(), text.end()), true};
  // The terminator is part of the stored value: "de" takes three bytes.
  entry.bytes.push_back('\0');
  stored_.push_back(std::move(entry));
}

void Session::StoreBytes(const char* app, const char* key, std::vector<unsigned char> bytes) {
  stored_.push_back({app, key, std::move(bytes), false});
}

Result Session::Run() {
  Result result;
  result.directory = directory_;
  if (directory_.empty()) {
    ADD_FAILURE() << "no temporary directory";
    return result;
  }
  // With nothing to store the file is not touched, so a second run finds the settings the first
  // one left.
  if (!stored_.empty()) {
    const std::string path = directory_ + "/Velmora.INI";
    HINI ini = INIData_CreateINIFile(path.c_str());
    for (const Stored& entry : stored_) {
      INIData_INIPut(ini, entry.app.c_str(), entry.key.c_str(), entry.bytes.data(),
                     entry.bytes.size());
    }
    INIData_CloseINIFile(ini);
  }

  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  // Output still buffered would be copied into the child by the fork and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    alarm(60);  // a session that never ends is a failure, not a hang
    // _exit skips the exit handlers inherited from the test process. The parent sees the status
    // 125 and no report.
    if (chdir(directory_.c_str()) != 0) _exit(125);
    // Set before the session's own variables, so that Env can replace or remove it.
    setenv("TZ", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", 1);
    for (const auto& [name, value] : env_) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Static, so that it is still there when the exit routines write the report.
    static ChildRecord record;
    record.reportFd = pipeFds[1];
    child = &record;
    platform::InstallTimeSource(std::make_unique<platform::ManualClock>(start_));
    // Never destroyed: the exit routines run after VelmoraMain and still use it.
    static HeadlessDriver* screen = new HeadlessDriver;
    if (desktop_) screen->SetDesktopSize(*desktop_);
    record.screen = screen;
    // This moves the actions out of the child's copy of the session. The parent's script is
    // untouched, so a second Run repeats it unless ClearScript is called.
    for (Action& action : script_) screen->Then(std::move(action));
    platform::testing::MuteBell(true);
    for (platform::FailingCall call : failing_) testsupport::FailPlatformCall(call);
    // Registered before the program starts, so a start-up failure that ends the process without
    // returning from VelmoraMain is reported too.
    velmora::AtEndOfRun(WriteReport);
    pm::SetMessageObserver(Record, nullptr);
    const int status = VelmoraMain();
    Note("VelmoraMain returned", std::to_string(status));
    // Ends the child here with its exit routines run; returning would carry on with the remaining
    // tests in a second process.
    std::exit(status);
  }
  // The read below ends when no write end is open any more, and the parent's own copy would keep
  // it waiting for ever.
  close(pipeFds[1]);
  // Read before waiting: a report larger than the pipe's buffer blocks the child in its write
  // until someone empties it.
  const std::string report = testsupport::ReadToEnd(pipeFds[0]);
  result.status = testsupport::WaitForExit(pid);

  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each tab closes a field, and what follows the last one is added after the loop. An empty
    // text at the end therefore still counts as a field and the totals checked below hold.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields[0] == "E" && fields.size() == 7) {
      result.events.push_back({fields[1] == "1", Unescape(fields[2]),
                               static_cast<ULONG>(std::stoul(fields[3])),
                               static_cast<ULONG>(std::stoul(fields[4])),
                               static_cast<ULONG>(std::stoul(fields[5])), Unescape(fields[6])});
    } else if (fields[0] == "N" && fields.size() == 3) {
      result.notes.emplace_back(Unescape(fields[1]), Unescape(fields[2]));
    } else if (fields[0] == "R") {
      result.reported = true;
    }
  }
  if (!result.reported)
    ADD_FAILURE() << "the program ended (status " << result.status << ") before its run was over";
  return result;
}

}  // namespace apptest
