// Message traffic of the window system: dialogs, controls, notebook, timers, modal loops.
#include <gmock/gmock.h>

#include <array>
#include <functional>

#include "platform/pm/dlgtemplate.h"
#include "tests/pm/fixture.h"

namespace pmtest {
namespace {

using namespace std::chrono_literals;
using pm::ControlTemplate;
using pm::WindowClass;

// Loads one small dialog again and again, acts on it through Win calls or the headless screen, and
// compares the recorded traffic and the resulting window state with what is expected. Sent
// messages are in the log as soon as the action returns, while posted ones appear once a loop or
// Pump takes them from the queue. Steps given to screen_.Then run while a loop waits in the
// driver, so they are queued before that loop starts. The notebook and timer tests build on the
// same loader.
constexpr USHORT kField = 10, kButton = 11, kRadioA = 12, kRadioB = 13, kRadioOther = 14, kNotebook = 16;
// Numbered from WM_USER up, the range left to programs, so it cannot be mistaken for a system
// message.
constexpr ULONG UM_PING = WM_USER + 7;

// Other tests depend on these values: "start" with a limit of 8 leaves room for three characters,
// and WS_GROUP on the first and third radio buttons puts A and B in one group and C in another.
constexpr std::array testControls{
    ControlTemplate{.kind = WindowClass::EntryField, .id = kField, .text = "start",
                    .style = WS_VISIBLE | WS_TABSTOP, .x = 4, .y = 80, .cx = 60, .cy = 8, .textLimit = 8},
    ControlTemplate{.kind = WindowClass::PushButton, .id = kButton, .text = "Go",
                    .style = WS_VISIBLE | WS_TABSTOP, .x = 4, .y = 60, .cx = 40, .cy = 12},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = kRadioA, .text = "A",
                    .style = WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, .x = 4, .y = 40, .cx = 20, .cy = 9},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = kRadioB, .text = "B",
                    .style = WS_VISIBLE | BS_AUTORADIOBUTTON, .x = 4, .y = 30, .cx = 20, .cy = 9},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = kRadioOther, .text = "C",
                    .style = WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, .x = 4, .y = 20, .cx = 20, .cy = 9},
    ControlTemplate{.kind = WindowClass::Notebook, .id = kNotebook,
                    .style = WS_VISIBLE | BKS_TABBEDDIALOG, .x = 80, .y = 4, .cx = 100, .cy = 90},
};
// Scripts close the dialog by this id, 9000.
const pm::DialogTemplate testDialog{.id = 9000, .text = "Test", .x = 10, .y = 10, .cx = 200,
                                    .cy = 100, .font = "10.System", .controls = testControls};

class Messages : public WindowSystem {
 protected:
  // Dialogs loaded together share the dialog id and the control ids, so tests tell them apart by
  // handle. Without a procedure the dialog gets the default processing.
  HWND Load(HWND owner = HWND_DESKTOP, PFNWP proc = nullptr, void* data = nullptr) {
    return pm::LoadDialog(HWND_DESKTOP, owner, proc, testDialog, data);
  }
  HWND Item(HWND dialog, ULONG id) { return WinWindowFromID(dialog, id); }
};

// What a dialog procedure saw of its dialog when WM_INITDLG arrived.
struct InitSeen {
  int calls = 0;
  int children = 0;
  std::string fieldText;
  void* data = nullptr;
} initSeen;

// A plain function has no access to the fixture, so it leaves its findings in initSeen for the
// test to check after the load.
MRESULT InitProbe(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    ++initSeen.calls;
    initSeen.children = static_cast<int>(pm::QueryChildren(hwnd).size());
    char text[16];
    WinQueryDlgItemText(hwnd, kField, sizeof text, text);
    initSeen.fieldText = text;
    // The pointer given to the load call arrives in the second parameter.
    initSeen.data = mp2;
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Messages, InitDialogIsSentInsideLoadWithTheDialogComplete) {
  // The record is global, so counts from an earlier run have to be cleared.
  initSeen = {};
  int data = 0;
  HWND dialog = Load(HWND_DESKTOP, InitProbe, &data);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(initSeen.calls, 1);
  EXPECT_EQ(initSeen.children, static_cast<int>(testControls.size()));
  EXPECT_EQ(initSeen.fieldText, "start");
  EXPECT_EQ(initSeen.data, &data);
}

// The queue holds ping 1, quit, ping 2. The modal loop handles ping 1 and stops at the quit; the
// quit and ping 2 must still be there for whoever reads the queue next.
TEST_F(Messages, QuitEndsTheModalLoopAndIsLeftForTheOuterLoop) {
  HWND dialog = Load();
  Watch(dialog);
  Ignore(WM_SHOW);
  Ignore(WM_CONTROL);  // the focus given to the first field
  ASSERT_TRUE(WinPostMsg(dialog, UM_PING, MPFROMLONG(1), nullptr));
  ASSERT_TRUE(WinPostMsg(dialog, WM_QUIT, nullptr, nullptr));
  ASSERT_TRUE(WinPostMsg(dialog, UM_PING, MPFROMLONG(2), nullptr));

  // A loop ended by a quit has no button to report, hence DID_ERROR.
  EXPECT_EQ(WinProcessDlg(dialog), DID_ERROR);
  ExpectSequence({{posted, dialog, UM_PING, 1, 0}});
  QMSG q;
  // WinGetMsg returns false for WM_QUIT, and this read removes it, so the next one gets to ping 2.
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, WM_QUIT);
  EXPECT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, UM_PING);
  // Something was queued at every read, so the driver was never asked to wait.
  EXPECT_EQ(screen_.Waits(), 0);
}

TEST_F(Messages, DefaultDialogProcessingDismisses) {
  struct Row {
    const char* name;
    ULONG msg;
    ULONG mp1;
    std::optional<ULONG> result;  // empty: the dialog goes on
  };
  const Row rows[] = {
      {"close request", WM_CLOSE, 0, DID_CANCEL},
      {"OK command", WM_COMMAND, DID_OK, DID_OK},
      {"Cancel command", WM_COMMAND, DID_CANCEL, DID_CANCEL},
      {"other command", WM_COMMAND, kButton, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = Load();
    WinPostMsg(dialog, row.msg, MPFROMLONG(row.mp1), nullptr);
    ULONG result = WinProcessDlg(dialog);  // the script is empty: a quit follows any wait
    // A row without a result does not dismiss the dialog: the loop goes on to wait, and the
    // driver's quit then ends it with DID_ERROR.
    EXPECT_EQ(result, row.result.value_or(DID_ERROR));
    EXPECT_EQ(screen_.QuitPosted(), !row.result.has_value());
    QMSG q;
    // Empties the queue, because a quit left over from this row would end the next loop at once.
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
    }
    WinDestroyWindow(dialog);
  }
}

TEST_F(Messages, EntryFieldReportsEveryChangeOfItsText) {
  struct Row {
    const char* name;
    std::function<void(headless::HeadlessDriver&, HWND)> act;
    int changes;
    const char* text;
  };
  // Each row starts from "start" in a fresh dialog. With the limit of 8, typing "abcdef" gets
  // three characters in and so gives three changes. The last row is 7 bytes plus a two-byte
  // character: 9 bytes do not fit, and cutting at 8 would split the character, so 7 remain.
  const Row rows[] = {
      {"program sets a new text", [](auto&, HWND f) { WinSetWindowText(f, "new"); }, 1, "new"},
      {"program sets the same text", [](auto&, HWND f) { WinSetWindowText(f, "start"); }, 0, "start"},
      {"user types three characters", [](auto& d, HWND f) { d.Type(f, "abc"); }, 3, "startabc"},
      {"user replaces the text", [](auto& d, HWND f) { d.Replace(f, "x"); }, 1, "x"},
      {"a text over the limit is cut", [](auto&, HWND f) { WinSetWindowText(f, "0123456789"); }, 1,
       "01234567"},
      {"typing stops at the limit", [](auto& d, HWND f) { d.Type(f, "abcdef"); }, 3, "startabc"},
      {"the limit never cuts a character", [](auto&, HWND f) { WinSetWindowText(f, "abcdefg\xC3\xA9"); },
       1, "abcdefg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = Load();
    HWND field = Item(dialog, kField);
    Watch(dialog);
    row.act(screen_, field);
    // One identical notification for each change; a row with 0 changes expects an empty log. No
    // Pump is needed, since the notification is sent.
    std::vector<Message> expected(row.changes,
                                  Message{sent, dialog, WM_CONTROL, Pack(kField, EN_CHANGE), field});
    ExpectSequence(expected);
    EXPECT_EQ(headless::HeadlessDriver::Text(field), row.text);
    WinDestroyWindow(dialog);
    // The dialog is still watched while it is destroyed, so its WM_DESTROY would otherwise count
    // against the next row.
    ClearLog();
  }
}

TEST_F(Messages, PushButtonPostsItsCommand) {
  HWND dialog = Load();
  Watch(dialog);
  ASSERT_TRUE(screen_.Press(Item(dialog, kButton)));
  // Empty at this point because the command is posted and is still in the queue; a button that
  // sent it would fail here.
  ExpectSequence({});
  Pump();
  ExpectSequence({{posted, dialog, WM_COMMAND, kButton, Pack(CMDSRC_PUSHBUTTON, 0)}});
}

// Choosing B has to clear A, which shares its group, and leave C alone, with a single notification
// from B.
TEST_F(Messages, AutomaticRadioButtonChecksItselfAndUnchecksItsGroup) {
  HWND dialog = Load();
  HWND a = Item(dialog, kRadioA), b = Item(dialog, kRadioB), other = Item(dialog, kRadioOther);
  // Set before Watch, so that the preparation leaves no trace in the log.
  WinCheckButton(dialog, kRadioA, 1);
  WinCheckButton(dialog, kRadioOther, 1);
  Watch(dialog);
  ASSERT_TRUE(screen_.Choose(b));
  ExpectSequence({{sent, dialog, WM_CONTROL, Pack(kRadioB, BN_CLICKED), b}});
  EXPECT_EQ(headless::HeadlessDriver::CheckState(a), 0);
  EXPECT_EQ(headless::HeadlessDriver::CheckState(b), 1);
  EXPECT_EQ(headless::HeadlessDriver::CheckState(other), 1);  // another group
  // The index counts from 0 within the group, so B is 1, and any button of the group can be asked,
  // here the unchecked A.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(a, BM_QUERYCHECKINDEX, nullptr, nullptr)), 1u);
}

// A font set by the program and a font dropped by the user must look the same to the window: the
// attribute in the first parameter and 0 in the second, sent without a Pump.
TEST_F(Messages, PresentationParameterChangeIsSentToTheWindow) {
  HWND dialog = Load();
  HWND field = Item(dialog, kField);
  Watch(dialog);
  Watch(field);
  const char font[256] = "12.Courier";
  ASSERT_TRUE(WinSetPresParam(field, PP_FONTNAMESIZE, sizeof font, font));
  ASSERT_TRUE(screen_.DropFont(dialog, "9.WarpSans"));
  ExpectSequence({{sent, field, WM_PRESPARAMCHANGED, PP_FONTNAMESIZE, 0},
                  {sent, dialog, WM_PRESPARAMCHANGED, PP_FONTNAMESIZE, 0}});
}

// The mouse message comes first in the code but last in the log: it is posted and waits for Pump,
// while the three drag messages are sent at once.
TEST_F(Messages, MouseButtonTwoAndDragMessagesReachTheProcedure) {
  HWND dialog = Load();
  Watch(dialog);
  screen_.Mouse(dialog, WM_BUTTON2DOWN, 5, 7);
  screen_.Drag(dialog, DM_DRAGOVER, 6, 8);
  screen_.Drag(dialog, DM_DRAGLEAVE, 6, 8);
  screen_.Drag(dialog, DM_DROP, 6, 8);
  Pump();
  ExpectSequence({{sent, dialog, DM_DRAGOVER, Pack(6, 8)},
                  {sent, dialog, DM_DRAGLEAVE, Pack(6, 8)},
                  {sent, dialog, DM_DROP, Pack(6, 8)},
                  {posted, dialog, WM_BUTTON2DOWN, Pack(5, 7)}});
}

// A subclass that answers UM_PING itself and passes everything else on.
PFNWP previousProc = nullptr;
// Reaches the replaced procedure through a global, which has to be set before a message other than
// UM_PING arrives here.
MRESULT PingAnswerer(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_PING) return MRFROMLONG(77);
  return previousProc(hwnd, msg, mp1, mp2);
}

TEST_F(Messages, SubclassGetsFirstAndThePreviousProcedureHandlesTheRest) {
  HWND dialog = Load();
  HWND notebook = Item(dialog, kNotebook);
  previousProc = WinSubclassWindow(notebook, PingAnswerer);
  ASSERT_NE(previousProc, nullptr);
  // Subclassing a second time returns PingAnswerer, which shows that the first call installed it.
  // The result must not go into previousProc, or PingAnswerer would call itself without end.
  EXPECT_EQ(WinSubclassWindow(notebook, PingAnswerer), PingAnswerer);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(notebook, UM_PING, nullptr, nullptr)), 77u);
  // The page messages are not answered by the subclass, so a page id and a count of 1 prove that
  // they reached the notebook's own procedure.
  ULONG page = LONGFROMMR(
      WinSendMsg(notebook, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
  EXPECT_NE(page, 0u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGECOUNT, nullptr, nullptr)), 1u);
}

// Escape must give a cancel command marked as from the keyboard; Enter in the field must act as a
// press of the default button, provided that button is visible and enabled. In the other cases the
// input is reported as not taken and nothing is posted.
TEST_F(Messages, KeyboardCommandsReachTheDialog) {
  struct Row {
    const char* name;
    ULONG buttonStyle;
    bool escape;  // Escape, else Enter in the entry field
    bool taken;
    // A function rather than a list, because the handle in the expected messages is known only
    // after the row has loaded its dialog.
    std::vector<Message> (*traffic)(HWND dialog);
  };
  const Row rows[] = {
      {"escape cancels from the keyboard", WS_VISIBLE, true, true,
       [](HWND d) { return std::vector<Message>{{posted, d, WM_COMMAND, DID_CANCEL, Pack(CMDSRC_ACCELERATOR, 0)}}; }},
      {"enter presses the default push button", WS_VISIBLE | BS_DEFAULT, false, true,
       [](HWND d) { return std::vector<Message>{{posted, d, WM_COMMAND, kButton, Pack(CMDSRC_PUSHBUTTON, 0)}}; }},
      {"enter without a default push button", WS_VISIBLE, false, false,
       [](HWND) { return std::vector<Message>{}; }},
      {"enter with the default push button hidden", BS_DEFAULT, false, false,
       [](HWND) { return std::vector<Message>{}; }},
      {"enter with the default push button disabled", WS_VISIBLE | WS_DISABLED | BS_DEFAULT, false, false,
       [](HWND) { return std::vector<Message>{}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = Load();
    WinShowWindow(dialog, true);
    // Replaces the whole style, so a row that leaves out WS_VISIBLE hides the button the template
    // had made visible.
    WinSetWindowULong(Item(dialog, kButton), QWL_STYLE, row.buttonStyle | WS_TABSTOP);
    Watch(dialog);
    Ignore(WM_SHOW);
    // The rows do not clear the log after destroying their dialog, so without this the message
    // would turn up in the next row.
    Ignore(WM_DESTROY);
    bool taken = row.escape ? pm::InputCommand(dialog, DID_CANCEL) : pm::InputEnterPressed(Item(dialog, kField));
    EXPECT_EQ(taken, row.taken);
    Pump();
    ExpectSequence(row.traffic(dialog));
    // Cancel dismisses the dialog and hides it; the command of kButton means nothing to the
    // default procedure, so the dialog stays up.
    EXPECT_EQ(pm::QueryWindowInfo(dialog)->visible, !row.escape) << "dismissed by the default procedure";
    WinDestroyWindow(dialog);
  }
  EXPECT_FALSE(pm::InputCommand(Item(Load(), kField), DID_CANCEL)) << "a control is no dialog";
}

// A dialog whose radio button opens a modal dialog, and which posts itself a message once
// that has ended, while its own loop is still waiting in the driver.
struct Nested {
  // Global because OuterProc, a plain function, needs the screen and has to hand back the inner
  // dialog's handle.
  headless::HeadlessDriver* screen = nullptr;
  HWND inner = 0;
  int wakesByPing = -1;
} nested;

// Entered from the outer loop's wait, when a script step chooses radio button A. It runs a whole
// inner modal loop before it returns, so a second wait starts and ends inside the first.
MRESULT OuterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == kRadioA && SHORT2FROMMP(mp1) == BN_CLICKED) {
    nested.inner = pm::LoadDialog(HWND_DESKTOP, hwnd, nullptr, testDialog, nullptr);
    WinProcessDlg(nested.inner);
    // Counted directly around the one post, so wakes during the inner loop do not enter the
    // result.
    int before = nested.screen->Wakes();
    WinPostMsg(hwnd, UM_PING, nullptr, nullptr);
    nested.wakesByPing = nested.screen->Wakes() - before;
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Messages, PostAfterAnInnerModalLoopStillWakesTheOuterWait) {
  // The -1 makes the check below fail if the handler never ran.
  nested = {&screen_, 0, -1};
  HWND outer = Load(HWND_DESKTOP, OuterProc);
  // The first step runs in the outer wait and opens the inner dialog; the second runs in the inner
  // wait, nested within the first; the third runs when the outer loop waits again. The second
  // reads nested.inner as it runs, by which time the handler has set it.
  screen_.Then([&](headless::HeadlessDriver& d) { d.Choose(Item(outer, kRadioA)); });
  screen_.Then([&](headless::HeadlessDriver& d) { d.RequestClose(nested.inner); });
  screen_.Then([&](headless::HeadlessDriver& d) { d.RequestClose(outer); });
  Watch(outer);
  Ignore(WM_SHOW);
  Ignore(WM_CONTROL);

  EXPECT_EQ(WinProcessDlg(outer), DID_CANCEL);
  EXPECT_EQ(nested.wakesByPing, 1);
  // The inner dialog is not watched, so its own close does not appear here.
  ExpectSequence({{posted, outer, UM_PING}, {posted, outer, WM_CLOSE}});
  EXPECT_EQ(screen_.Pending(), 0u);
}

// Reads the notebook at the moment the driver hears of it.
class CreationProbe final : public pm::Driver {
 public:
  pm::FontMetrics SystemFont() override { return {8, 16}; }
  // Returns at once without input, which is enough because this driver is in place only while a
  // dialog loads, and no loop runs then.
  void WaitForInput(std::optional<platform::Milliseconds>) override {}
  ULONG MessageBox(const pm::MessageBoxRequest&) override { return MBID_OK; }
  void WindowCreated(HWND hwnd) override {
    created.push_back(hwnd);
    // Copied during the call itself, so a record completed only later would show up as missing or
    // different.
    if (pm::QueryWindowInfo(hwnd)->windowClass == WindowClass::Notebook) notebook = pm::QueryNotebook(hwnd);
  }
  std::vector<HWND> created;
  std::optional<pm::NotebookInfo> notebook;
};

TEST_F(Messages, NotebookRecordExistsWhenTheDriverHearsOfIt) {
  CreationProbe probe;
  pm::Driver* previous = pm::SetDriver(&probe);
  HWND dialog = Load();
  // Put back before the first assertion: a failed ASSERT leaves the test, and the probe is a local
  // that must not stay installed.
  pm::SetDriver(previous);
  ASSERT_TRUE(probe.notebook.has_value());
  HWND area = pm::QueryNotebook(Item(dialog, kNotebook))->pageArea;
  EXPECT_NE(area, 0u);
  EXPECT_EQ(probe.notebook->pageArea, area);
  // A window's position in the order of creation; for one that was not reported it is the size of
  // the list.
  auto order = [&](HWND hwnd) { return std::find(probe.created.begin(), probe.created.end(), hwnd) - probe.created.begin(); };
  EXPECT_LT(order(Item(dialog, kNotebook)), order(area)) << "parents before children";
  // Proves that the page area was reported at all, without which the comparison above would mean
  // little.
  EXPECT_LT(order(area), std::ssize(probe.created));
}

class Notebook : public Messages {
 protected:
  void SetUp() override {
    // The base has to run first, since loading a dialog needs the queue it creates.
    Messages::SetUp();
    dialog_ = Load();
    notebook_ = Item(dialog_, kNotebook);
  }
  // Returns the id of the new page. No reference page is passed, as first and last do not need
  // one.
  ULONG Insert(ULONG order) {
    return LONGFROMMR(WinSendMsg(notebook_, BKM_INSERTPAGE, nullptr,
                                 MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, static_cast<USHORT>(order))));
  }
  // The reference matters for next and previous; first, last and top are asked with 0.
  ULONG Query(ULONG which, ULONG reference = 0) {
    return LONGFROMMR(WinSendMsg(notebook_, BKM_QUERYPAGEID, MPFROMLONG(reference), MPFROMSHORT(which)));
  }
  std::vector<ULONG> Order() {
    std::vector<ULONG> ids;
    auto info = pm::QueryNotebook(notebook_);
    for (const auto& page : info->pages) ids.push_back(page.id);
    return ids;
  }
  // The page's own visibility: the test dialog itself stays hidden.
  static bool Shown(HWND page) { return pm::QueryWindowInfo(page)->visible; }
  HWND dialog_ = 0;
  HWND notebook_ = 0;
};

// The order grows from a to b, a and then to b, a, c. Nothing precedes b, and the query says so
// with 0.
TEST_F(Notebook, FirstInsertsBeforeAndLastAfterTheOtherPages) {
  ULONG a = Insert(BKA_LAST), b = Insert(BKA_FIRST), c = Insert(BKA_LAST);
  EXPECT_THAT(Order(), ::testing::ElementsAre(b, a, c));
  EXPECT_EQ(Query(BKA_FIRST), b);
  EXPECT_EQ(Query(BKA_LAST), c);
  EXPECT_EQ(Query(BKA_NEXT, b), a);
  EXPECT_EQ(Query(BKA_PREV, b), 0u);
}

// The page inserted first is on top until another is turned to, and turning shows one page window
// and hides the other.
TEST_F(Notebook, TopPageIsQueriedAndTurnedTo) {
  ULONG a = Insert(BKA_LAST), b = Insert(BKA_LAST);
  HWND pageA = Load(notebook_), pageB = Load(notebook_);
  WinSendMsg(notebook_, BKM_SETPAGEWINDOWHWND, MPFROMLONG(a), MPFROMHWND(pageA));
  WinSendMsg(notebook_, BKM_SETPAGEWINDOWHWND, MPFROMLONG(b), MPFROMHWND(pageB));
  EXPECT_EQ(Query(BKA_TOP), a);
  EXPECT_TRUE(Shown(pageA));
  EXPECT_FALSE(Shown(pageB));

  Watch(dialog_);
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(notebook_, BKM_TURNTOPAGE, MPFROMLONG(b), nullptr)));
  EXPECT_EQ(Query(BKA_TOP), b);
  EXPECT_FALSE(Shown(pageA));
  EXPECT_TRUE(Shown(pageB));
  ASSERT_TRUE(screen_.SelectPage(notebook_, a));
  EXPECT_EQ(Query(BKA_TOP), a);
  // Page 0 does not exist: the call fails and the top page stays. It sends no notification either,
  // so the log below holds two, one for the program's turn and one for the user's.
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(notebook_, BKM_TURNTOPAGE, MPFROMLONG(0), nullptr)));
  EXPECT_EQ(Query(BKA_TOP), a);
  ExpectSequence({{sent, dialog_, WM_CONTROL, Pack(kNotebook, BKN_PAGESELECTED)},
                  {sent, dialog_, WM_CONTROL, Pack(kNotebook, BKN_PAGESELECTED)}});
}

TEST_F(Notebook, TabTextForPageZeroHasNoEffect) {
  ULONG a = Insert(BKA_LAST);
  WinSendMsg(notebook_, BKM_SETTABTEXT, MPFROMLONG(a), MPFROMP("Clock"));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(notebook_, BKM_SETTABTEXT, MPFROMLONG(0), MPFROMP("Lost"))));
  auto info = pm::QueryNotebook(notebook_);
  ASSERT_EQ(info->pages.size(), 1u);
  EXPECT_EQ(info->pages[0].tabText, "Clock");
  // Room for three characters and the terminator, so "Clock" comes back as "Clo" with a length of
  // 3.
  char text[4];
  BOOKTEXT query{text, sizeof text};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(notebook_, BKM_QUERYTABTEXT, MPFROMLONG(a), MPFROMP(&query))), 3u);
  EXPECT_STREQ(text, "Clo");
}

// Attaching puts the page under the page area, giving the chain dialog, notebook, page area, page.
// The owner stays the notebook, as set at the load.
TEST_F(Notebook, PageWindowBecomesAGrandchildOfTheNotebook) {
  ULONG a = Insert(BKA_LAST);
  HWND page = Load(notebook_);
  ASSERT_TRUE(LONGFROMMR(WinSendMsg(notebook_, BKM_SETPAGEWINDOWHWND, MPFROMLONG(a), MPFROMHWND(page))));
  HWND area = WinQueryWindow(page, QW_PARENT);
  EXPECT_EQ(area, pm::QueryNotebook(notebook_)->pageArea);
  EXPECT_EQ(WinQueryWindow(area, QW_PARENT), notebook_);
  EXPECT_EQ(WinQueryWindow(WinQueryWindow(area, QW_PARENT), QW_PARENT), dialog_);
  EXPECT_EQ(WinQueryWindow(page, QW_OWNER), notebook_);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(notebook_, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(a), nullptr)), page);
}

// Attaching a window leaves its position alone, even with automatic sizing, so it is the page
// itself that must move to the corner.
TEST_F(Notebook, PageWindowKeepsItsPlaceUntilItMovesItself) {
  struct Row {
    const char* name;
    USHORT style;
    bool sized;  // takes the page area's size
  };
  const Row rows[] = {
      {"automatic page size", BKA_MAJOR | BKA_AUTOPAGESIZE, true},
      {"own page size", BKA_MAJOR, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ULONG id = LONGFROMMR(WinSendMsg(notebook_, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(row.style, BKA_LAST)));
    HWND page = Load(notebook_);
    // Taken before attaching, because automatic sizing replaces the size.
    pm::Rect placed = pm::QueryWindowInfo(page)->rect;
    WinSendMsg(notebook_, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
    pm::Rect area = pm::QueryWindowInfo(pm::QueryNotebook(notebook_)->pageArea)->rect;
    pm::Rect size = row.sized ? pm::Rect{0, 0, area.cx, area.cy} : pm::Rect{0, 0, placed.cx, placed.cy};
    // The template's 10, 10 comes out as 20, 20 in pixels; a cx of 100 likewise becomes 200.
    EXPECT_EQ(pm::QueryWindowInfo(page)->rect, (pm::Rect{20, 20, size.cx, size.cy}));
    // With SWP_MOVE alone the two zeros for the size are ignored, so the size has to survive the
    // move.
    WinSetWindowPos(page, 0, 0, 0, 0, 0, SWP_MOVE);
    EXPECT_EQ(pm::QueryWindowInfo(page)->rect, size);
  }
}

TEST_F(Notebook, KeepsDimensionsColoursAndStyle) {
  WinSendMsg(notebook_, BKM_SETDIMENSIONS, MPFROM2SHORT(76, 31), MPFROMSHORT(BKA_MAJORTAB));
  WinSendMsg(notebook_, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(0xFFFFAA), MPFROMLONG(BKA_BACKGROUNDPAGECOLOR));
  WinSendMsg(notebook_, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(0x80DBAA), MPFROMLONG(BKA_BACKGROUNDMAJORCOLOR));
  // Keeps the upper 16 bits, where WS_VISIBLE is, and replaces the lower 16, which belong to the
  // notebook.
  ULONG style = (WinQueryWindowULong(notebook_, QWL_STYLE) & 0xFFFF0000) | 0xA581;
  WinSetWindowULong(notebook_, QWL_STYLE, style);
  auto info = pm::QueryNotebook(notebook_);
  EXPECT_EQ(info->majorTab.cx, 76);
  EXPECT_EQ(info->majorTab.cy, 31);
  EXPECT_EQ(info->pageBackground, 0xFFFFAAu);
  EXPECT_EQ(info->majorTabBackground, 0x80DBAAu);
  EXPECT_EQ(WinQueryWindowULong(notebook_, QWL_STYLE), style);
  EXPECT_TRUE(WinQueryWindowULong(notebook_, QWL_STYLE) & WS_VISIBLE);
  // Tabs at the bottom take a strip of their height from the page area.
  auto area = pm::QueryWindowInfo(info->pageArea)->rect;
  // The notebook is 200 by 180 pixels and the tabs are 31 high, which leaves 149. The area starts
  // at y = 31 because y counts from the bottom.
  EXPECT_EQ(area, (pm::Rect{0, 31, 200, 180 - 31}));
}

class Timers : public Messages {};

// However many periods go by between two looks at the queue, one tick is delivered. 1000 ms in one
// step gives 1 tick rather than 4, and another 250 ms gives the second.
TEST_F(Timers, OneTickPerPeriodNeverABacklog) {
  struct Row {
    const char* name;
    std::vector<std::chrono::milliseconds> steps;
    int ticks;
  };
  const Row rows[] = {
      {"a quarter second gives one tick", {250ms}, 1},
      {"less than a period gives none", {249ms}, 0},
      {"a long delay gives one tick, not four", {1000ms}, 1},
      {"two periods in two steps give two", {250ms, 250ms}, 2},
      {"after a delay the rhythm goes on", {1000ms, 250ms}, 2},
      {"a period split in halves gives one", {125ms, 125ms}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = Load();
    ASSERT_EQ(WinStartTimer(hab_, dialog, 1, 250), 1u);
    Watch(dialog);
    for (auto step : row.steps) {
      screen_.Advance(step);
      // Pumping after each step matters: two periods give two ticks only if the first is taken
      // before the second falls due.
      Pump();
    }
    ExpectSequence(std::vector<Message>(row.ticks, Message{posted, dialog, WM_TIMER, 1}));
    WinDestroyWindow(dialog);
    ClearLog();
  }
}

TEST_F(Timers, StoppedTimerGivesNothing) {
  HWND dialog = Load();
  WinStartTimer(hab_, dialog, 3, 250);
  Watch(dialog);
  EXPECT_TRUE(WinStopTimer(hab_, dialog, 3));
  // Two full periods, so a timer that was still running would show.
  screen_.Advance(500ms);
  Pump();
  ExpectSequence({});
}

TEST_F(Timers, BetweenMessagesTheLoopWaitsInTheDriverUntilTheTimerIsDue) {
  HWND dialog = Load();
  WinStartTimer(hab_, dialog, 1, 250);
  // At 100 ms nothing is due, so the loop waits a second time, and the next step moves the clock
  // on to 250 ms. That makes two waits within one WinGetMsg.
  screen_.Then(headless::script::Advance(100ms));
  screen_.Then(headless::script::AdvanceToDeadline());
  Watch(dialog);
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
  WinDispatchMsg(hab_, &q);
  ExpectSequence({{posted, dialog, WM_TIMER, 1}});
  EXPECT_EQ(screen_.Waits(), 2);
  // The deadline is a point on the monotonic clock and not a remaining time: after the first 100
  // ms it is still 250, not 150.
  EXPECT_EQ(screen_.LastDeadline(), platform::Milliseconds{250});
  EXPECT_EQ(platform::CurrentTimeSource().Monotonic(), platform::Milliseconds{250});
}

TEST_F(Messages, WithoutTimersTheWaitHasNoDeadline) {
  QMSG q;
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0));  // the empty script ends in a quit
  EXPECT_EQ(screen_.Waits(), 1);
  // An empty deadline means waiting for as long as it takes; a 0 here would turn the wait into a
  // busy loop.
  EXPECT_EQ(screen_.LastDeadline(), std::nullopt);
}

TEST_F(Messages, ModalDialogBlocksInputToItsOwnerUntilItEnds) {
  HWND main = Load();
  // Owned by a control inside main; the block has to fall on the dialog around that control.
  HWND modal = Load(Item(main, kField));
  std::vector<bool> taken;
  // Runs while the modal loop waits. The button, the field and the close of main are refused, main
  // reports itself blocked, and the modal dialog still takes typing.
  screen_.Then([&](headless::HeadlessDriver& d) {
    taken.push_back(d.Press(Item(main, kButton)));
    taken.push_back(d.Type(Item(main, kField), "x"));
    taken.push_back(d.RequestClose(main));
    taken.push_back(pm::QueryWindowInfo(main)->inputBlocked);
    taken.push_back(d.Type(Item(modal, kField), "y"));
  });
  screen_.Then(headless::script::Close(9000));  // the first with that id, depth first: main
  // The close aimed at main had no effect, so this step is what ends the loop.
  screen_.Then([&](headless::HeadlessDriver& d) { d.RequestClose(modal); });
  Watch(main);
  Ignore(WM_SHOW);

  EXPECT_EQ(WinProcessDlg(modal), DID_CANCEL);
  EXPECT_THAT(taken, ::testing::ElementsAre(false, false, false, true, true));
  ExpectSequence({});
  // The block ends with the modal loop, so the same press that was refused before now works.
  EXPECT_TRUE(screen_.Press(Item(main, kButton)));
  Pump();
  ExpectSequence({{posted, main, WM_COMMAND, kButton}});
}

// A main window as programs write it: a timer from WM_INITDLG, a quit on WM_CLOSE.
MRESULT SessionProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    // Started while the dialog is still loading, so a script can count on a deadline from the
    // first wait on.
    WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, 1, 250);
    return nullptr;
  }
  if (msg == WM_CLOSE) {
    // Handled here instead of by the default procedure, so the dialog is not dismissed and its
    // loop ends through the quit.
    WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Two loops in a row, as in a program: the dialog's own and a plain one after it. The script is
// queued before the load, and its steps are used up by the waits of the first loop.
TEST_F(Messages, ScriptDrivesTheProgramsOwnLoops) {
  screen_.Then(headless::script::Type(kField, "ab"));
  screen_.Then(headless::script::AdvanceToDeadline());
  screen_.Then(headless::script::Press(kButton));
  screen_.Then(headless::script::Close(9000));
  HWND main = Load(HWND_DESKTOP, SessionProc);
  Watch(main);
  Ignore(WM_SHOW);

  WinProcessDlg(main);
  WinDestroyWindow(main);
  QMSG q;
  int afterwards = 0;
  // The quit that ended the dialog's loop is still queued, so the first read returns false and the
  // body does not run.
  while (WinGetMsg(hab_, &q, 0, 0, 0)) {
    WinDispatchMsg(hab_, &q);
    ++afterwards;
  }
  // Typing "ab" gives two changes. The timer, the button and the close each arrive through the
  // queue, and the destroy is sent after the loop has ended.
  ExpectSequence({{sent, main, WM_CONTROL, Pack(kField, EN_SETFOCUS)},
                  {sent, main, WM_CONTROL, Pack(kField, EN_CHANGE)},
                  {sent, main, WM_CONTROL, Pack(kField, EN_CHANGE)},
                  {posted, main, WM_TIMER, 1},
                  {posted, main, WM_COMMAND, kButton},
                  {posted, main, WM_CLOSE},
                  {sent, main, WM_DESTROY}});
  EXPECT_EQ(afterwards, 0);
  EXPECT_EQ(screen_.Pending(), 0u);
  // The quit came from SessionProc; the driver did not have to end the run for want of script
  // steps.
  EXPECT_FALSE(screen_.QuitPosted());
}

TEST_F(Messages, DestroyReachesTheWindowBeforeItsChildren) {
  HWND dialog = Load();
  HWND field = Item(dialog, kField);
  Watch(dialog);
  Watch(field);
  // Focus changes would otherwise mix into the log, which is about the order of destruction.
  Ignore(WM_SETFOCUS);
  WinStartTimer(hab_, dialog, 1, 250);
  ASSERT_TRUE(WinDestroyWindow(dialog));
  ExpectSequence({{sent, dialog, WM_DESTROY}, {sent, field, WM_DESTROY}});
  EXPECT_FALSE(WinIsWindow(hab_, field));
  // A full period after the destruction the queue stays empty, so the timer ended together with
  // its window.
  screen_.Advance(250ms);
  EXPECT_EQ(Pump(), 0);
}

}  // namespace
}  // namespace pmtest
