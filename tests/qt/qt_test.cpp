// The Qt driver under Qt's offscreen platform: real Qt key, mouse, close and drag-and-drop
// events reach the window procedures, and the widgets follow the core's state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/drivers/qt/notebook.h"
#include "platform/drivers/qt/qtdriver.h"
#include "platform/drivers/qt/widgets.h"
#include "platform/dos/timesource.h"
#include "platform/pm/dlgtemplate.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "resources/templates.h"

namespace {

using pm::ControlTemplate;
using pm::DialogTemplate;
using pm::WindowClass;

// Drives real Qt widgets with key, mouse, close and drop events and checks both directions of the
// connection: what the widgets do must arrive as window messages, and what the program sets
// through the Win calls must show on the widgets. A global environment owns the QApplication, and
// each QtDriverTest installs a fresh driver, loads the test dialog and records messages through an
// observer. Sent notifications can be checked at once, while posted ones such as WM_COMMAND are
// dispatched by Pump. The QtFonts tests need the application but no dialog.
constexpr USHORT kDialog = 900;
constexpr USHORT kField = 901;
constexpr USHORT kApply = 902;
constexpr USHORT kOne = 903;
constexpr USHORT kTwo = 904;
constexpr USHORT kLabel = 905;
constexpr USHORT kGroup = 906;
constexpr USHORT kBook = 907;
constexpr USHORT kOk = DID_OK;
// Smaller than the number of letters the typing test enters, so that the limit is reached.
constexpr ULONG kFieldLimit = 6;

// Each control serves a purpose in the tests: the label has its own colour to resist inheritance,
// the button and the field have neither colour nor font and so inherit, the two radio buttons form
// one group, and the field carries ES_MARGIN.
constexpr std::array kControls{
    ControlTemplate{.kind = WindowClass::EntryField, .id = kField, .text = "",
                    .style = WS_VISIBLE | WS_TABSTOP | ES_MARGIN, .x = 10, .y = 100, .cx = 80, .cy = 8,
                    .textLimit = kFieldLimit},
    ControlTemplate{.kind = WindowClass::PushButton, .id = kApply, .text = "~Apply",
                    .style = WS_VISIBLE | WS_TABSTOP, .x = 100, .y = 98, .cx = 40, .cy = 12},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = kOne, .text = "One",
                    .style = WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, .x = 10, .y = 80, .cx = 40, .cy = 10},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = kTwo, .text = "Two",
                    .style = WS_VISIBLE | BS_AUTORADIOBUTTON, .x = 60, .y = 80, .cx = 40, .cy = 10},
    ControlTemplate{.kind = WindowClass::Static, .id = kLabel, .text = "Label",
                    .style = WS_VISIBLE | WS_GROUP | SS_TEXT | DT_CENTER, .x = 110, .y = 80, .cx = 80,
                    .cy = 10, .foreground = CLR_RED},
    ControlTemplate{.kind = WindowClass::GroupBox, .id = kGroup, .text = "Choice",
                    .style = WS_VISIBLE | SS_GROUPBOX, .x = 5, .y = 76, .cx = 100, .cy = 20},
    ControlTemplate{.kind = WindowClass::Notebook, .id = kBook,
                    .style = WS_VISIBLE | BKS_MAJORTABTOP | BKS_TABBEDDIALOG, .x = 10, .y = 5, .cx = 180,
                    .cy = 65},
};
// The font set here is what the controls without their own font are expected to show, 9 points.
constexpr DialogTemplate kTestDialog{.id = kDialog, .text = "Test dialog", .style = WS_VISIBLE,
                                     .frameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER,
                                     .x = 10, .y = 10, .cx = 200, .cy = 120, .font = "9.WarpSans",
                                     .controls = kControls};

constexpr std::array kPageControls{
    ControlTemplate{.kind = WindowClass::Static, .id = 951, .text = "On the page",
                    .style = WS_VISIBLE | SS_TEXT, .x = 4, .y = 4, .cx = 60, .cy = 10},
};
// The page sits away from the origin, at 20, 10, so a test can tell its template place from the
// place it takes after moving itself.
constexpr DialogTemplate kPage{.id = 950, .x = 20, .y = 10, .cx = 170, .cy = 40, .controls = kPageControls};

constexpr std::array kModalControls{
    ControlTemplate{.kind = WindowClass::PushButton, .id = kOk, .text = "OK",
                    .style = WS_VISIBLE | WS_TABSTOP, .x = 10, .y = 10, .cx = 40, .cy = 12},
};
// Has no WS_VISIBLE, so a test that shows it without running it as a modal dialog must add the
// style.
constexpr DialogTemplate kModal{.id = 960, .text = "Modal", .frameFlags = FCF_TITLEBAR | FCF_DLGBORDER,
                                .x = 40, .y = 40, .cx = 80, .cy = 40, .controls = kModalControls};

// Qt needs its application before any widget; the driver uses the one that exists.
class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // VELMORA_QT_TEST_PLATFORM=xcb runs the same cases on a real display.
    QByteArray platform = qgetenv("VELMORA_QT_TEST_PLATFORM");
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // has to be set before that.
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
  }
  // Destroys the application when the tests are over and not during the destruction of static
  // objects.
  void TearDown() override { app_.reset(); }

 private:
  // QApplication takes the count by reference and keeps using the argument array, so both are
  // members that outlive it. They are declared before app_ for the same reason.
  int argc_ = 1;
  char name_[8] = "qt_test";
  std::array<char*, 2> argv_{name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The initializer of
// this variable registers it before the tests run.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class QtDriverTest : public ::testing::Test {
 protected:
  // The order matters: the driver is installed before the queue and the dialog exist, so that the
  // dialog gets its widgets from it. The observer is set before the load, and the messages that
  // loading and showing cause are cleared at the end, which lets a test count just its own.
  void SetUp() override {
    driver_ = qtdriver::MakeQtDriver(argc_, argv_.data());
    previous_ = pm::SetDriver(driver_.get());
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    pm::SetMessageObserver(&QtDriverTest::Record, this);
    dialog_ = pm::LoadDialog(HWND_DESKTOP, HWND_DESKTOP, nullptr, kTestDialog, nullptr);
    ASSERT_NE(dialog_, 0u);
    // Waits until the window is really shown, since the tests send it input and look at its layout
    // and visibility.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget(dialog_)));
    events_.clear();
  }

  // Undoes SetUp backwards. The observer goes first, so that closing down records nothing into the
  // fixture, and the previous driver is put back before this one is destroyed, so that the core
  // holds no pointer to a dead driver.
  void TearDown() override {
    pm::SetMessageObserver(nullptr, nullptr);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
    pm::SetDriver(previous_);
    driver_.reset();
  }

  // Static because the observer is a plain function with a context pointer; SetUp passes the
  // fixture as that context.
  static void Record(const pm::MessageEvent& event, void* context) {
    static_cast<QtDriverTest*>(context)->events_.push_back(event);
  }

  HWND Control(ULONG id) const { return WinWindowFromID(dialog_, id); }
  static QWidget* Widget(HWND hwnd) { return qtdriver::WidgetOf(hwnd); }
  template <typename T>
  T* WidgetAs(HWND hwnd) const {
    // A widget of another type gives null, which is reported as a failure but does not stop the
    // test, so the caller still receives the null.
    T* widget = qobject_cast<T*>(Widget(hwnd));
    EXPECT_NE(widget, nullptr) << "window " << hwnd;
    return widget;
  }

  // Qt's events are processed first because they may post window messages, which the loop then
  // takes out and dispatches until the queue is empty. Peeking does not block when there is
  // nothing left.
  void Pump() {
    QCoreApplication::processEvents();
    QMSG qmsg;
    while (WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &qmsg);
  }

  // Returns copies in the order of recording, so the result stays valid when events_ is cleared
  // afterwards.
  std::vector<pm::MessageEvent> Messages(ULONG msg) const {
    std::vector<pm::MessageEvent> found;
    for (const pm::MessageEvent& e : events_) {
      if (e.msg == msg) found.push_back(e);
    }
    return found;
  }

  // WM_CONTROL notifications with this code.
  std::vector<pm::MessageEvent> Notifications(USHORT code) const {
    std::vector<pm::MessageEvent> found;
    for (const pm::MessageEvent& e : Messages(WM_CONTROL)) {
      // A WM_CONTROL message holds the control's id in the low half of its first parameter and the
      // notification code in the high half.
      if (SHORT2FROMMP(e.mp1) == code) found.push_back(e);
    }
    return found;
  }

  // Two pages with tab texts and page windows, the first on top.
  std::array<ULONG, 2> AddPages(HWND book) {
    std::array<ULONG, 2> ids{};
    const char* texts[] = {"~Clock", "Zone"};
    for (int i = 0; i < 2; ++i) {
      // Inserting gives the id by which the later messages name the page; BKA_LAST appends, so the
      // ids are in tab order.
      ids[i] = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                     MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
      WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(ids[i]), MPFROMP(texts[i]));
      HWND page = pm::LoadDialog(book, book, nullptr, kPage, nullptr);
      WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ids[i]), MPFROMHWND(page));
      WinSetWindowPos(page, 0, 0, 0, 0, 0, SWP_MOVE);  // as the program's pages place themselves
      // Both pages come from the same template and share its id, so they are told apart by the
      // handles kept here.
      pages_[i] = page;
    }
    return ids;
  }

  int argc_ = 1;
  char name_[8] = "qt_test";
  std::array<char*, 2> argv_{name_, nullptr};
  std::unique_ptr<pm::Driver> driver_;
  pm::Driver* previous_ = nullptr;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND dialog_ = 0;
  std::array<HWND, 2> pages_{};
  std::vector<pm::MessageEvent> events_;
};

// The Qt rectangle of a core rectangle: same size, measured from the parent's top edge.
QRect Expected(HWND hwnd) {
  // The core measures y upwards from the parent's bottom edge, Qt downwards from its top. In a
  // parent 100 pixels high, a control at y 20 with height 10 has its top at 100 - 20 - 10 = 70.
  // The parent is looked up, so this is for windows that lie inside another one.
  auto info = pm::QueryWindowInfo(hwnd);
  auto parent = pm::QueryWindowInfo(info->parent);
  return {info->rect.x, parent->rect.cy - info->rect.y - info->rect.cy, info->rect.cx, info->rect.cy};
}

TEST_F(QtDriverTest, TypedKeysReachTheOwnerAsEnChangeUpToTheLimit) {
  HWND field = Control(kField);
  auto* edit = WidgetAs<QLineEdit>(field);
  QTest::keyClicks(edit, "abcdefgh");

  char text[32] = {};
  WinQueryWindowText(field, sizeof text, text);
  EXPECT_STREQ(text, "abcdef");
  EXPECT_EQ(edit->text(), QStringLiteral("abcdef"));
  std::vector<pm::MessageEvent> changes = Notifications(EN_CHANGE);
  // Each accepted letter gives one notification: eight keys are pressed, "g" and "h" are refused
  // by the limit, and six notifications remain.
  ASSERT_EQ(changes.size(), kFieldLimit);
  for (const pm::MessageEvent& e : changes) {
    EXPECT_EQ(e.hwnd, dialog_);
    EXPECT_EQ(SHORT1FROMMP(e.mp1), kField);
    EXPECT_EQ(SHORT2FROMMP(e.mp1), EN_CHANGE);
    EXPECT_EQ(HWNDFROMMP(e.mp2), field);
  }

  // The program's own change is shown and told once, not echoed back as typing.
  events_.clear();
  WinSetWindowText(field, "xy");
  QCoreApplication::processEvents();
  EXPECT_EQ(edit->text(), QStringLiteral("xy"));
  EXPECT_EQ(Notifications(EN_CHANGE).size(), 1u);
}

TEST_F(QtDriverTest, MouseClickOnPushButtonPostsWmCommand) {
  auto* button = WidgetAs<QPushButton>(Control(kApply));
  // The template marks the shortcut letter with "~", which Qt expects as "&".
  EXPECT_EQ(button->text(), QStringLiteral("&Apply"));
  QTest::mouseClick(button, Qt::LeftButton);
  // The click has only posted the command; pumping dispatches it, and the posted flag below
  // confirms the way it took.
  Pump();
  std::vector<pm::MessageEvent> commands = Messages(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(commands[0].posted);
  EXPECT_EQ(commands[0].hwnd, dialog_);
  EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), kApply);
  EXPECT_EQ(SHORT1FROMMP(commands[0].mp2), CMDSRC_PUSHBUTTON);
}

TEST_F(QtDriverTest, RightButtonReachesTheWindowWithBottomUpCoordinates) {
  HWND label = Control(kLabel);
  QWidget* widget = Widget(label);
  const QPoint at(5, 3);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  Pump();
  std::vector<pm::MessageEvent> downs = Messages(WM_BUTTON2DOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, label);
  EXPECT_EQ(SHORT1FROMMP(downs[0].mp1), at.x());
  // Window coordinates count from the bottom row, which is 0. In a widget 20 pixels high, Qt's y
  // of 3 becomes 20 - 1 - 3 = 16.
  EXPECT_EQ(SHORT2FROMMP(downs[0].mp1), widget->height() - 1 - at.y());
}

TEST_F(QtDriverTest, RadioClicksAreCheckedByTheCore) {
  auto* one = WidgetAs<QRadioButton>(Control(kOne));
  auto* two = WidgetAs<QRadioButton>(Control(kTwo));
  // A change made by the program has to show on the widget without a click; it also must not count
  // among the clicks checked at the end.
  WinCheckButton(dialog_, kOne, 1);
  EXPECT_TRUE(one->isChecked());

  QTest::mouseClick(two, Qt::LeftButton);
  // Read without pumping, because the click is handled within the mouse event and is not posted.
  EXPECT_EQ(WinQueryButtonCheckstate(dialog_, kTwo), 1);
  EXPECT_EQ(WinQueryButtonCheckstate(dialog_, kOne), 0);
  EXPECT_TRUE(two->isChecked());
  EXPECT_FALSE(one->isChecked());

  // A second click on a checked automatic radio button leaves it checked.
  QTest::mouseClick(two, Qt::LeftButton);
  EXPECT_TRUE(two->isChecked());
  std::vector<pm::MessageEvent> clicks = Notifications(BN_CLICKED);
  // The second click changes nothing but is still reported, so two clicks give two notifications.
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(SHORT1FROMMP(clicks[0].mp1), kTwo);
  EXPECT_EQ(SHORT2FROMMP(clicks[0].mp1), BN_CLICKED);
}

// What the palette carries for a face at a size, bold or not.
QMimeData* PaletteFont(const QString& face, int size, bool bold) {
  // The palette's parts are found by their object names, so renaming one there makes this return
  // null and the calling test fail. The size must be among the data of the size list. The result
  // belongs to the caller.
  QWidget* palette = qtdriver::FontPalette();
  auto* sizes = palette->findChild<QComboBox*>(QStringLiteral("sizes"));
  auto* boldBox = palette->findChild<QCheckBox*>(QStringLiteral("bold"));
  auto* faces = palette->findChild<QListWidget*>(QStringLiteral("faces"));
  if (!sizes || !boldBox || !faces) return nullptr;
  sizes->setCurrentIndex(sizes->findData(size));
  boldBox->setChecked(bold);
  QList<QListWidgetItem*> items = faces->findItems(face, Qt::MatchExactly);
  if (items.isEmpty()) return nullptr;
  return faces->model()->mimeData({faces->indexFromItem(items.front())});
}

TEST_F(QtDriverTest, FontDroppedFromThePaletteSetsTheFontOfTheWindowUnderIt) {
  struct Case {
    const char* name;
    USHORT target;           // 0: the dialog itself
    bool fieldFollows;       // the entry field has no font of its own
  };
  const Case cases[] = {
      {"on a static: only the static", kLabel, false},
      {"on the dialog: its children without a font too", 0, true},
  };
  QString face;
  // Takes the first installed family without a dot, because dots separate the parts of a font name
  // and would make the expected text ambiguous to compare. Private families are left out too.
  for (const QString& family : QFontDatabase::families()) {
    if (!family.contains(QLatin1Char('.')) && !QFontDatabase::isPrivateFamily(family)) {
      face = family;
      break;
    }
  }
  ASSERT_FALSE(face.isEmpty());
  std::string expected = "12." + face.toStdString() + ".Bold";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND target = c.target ? Control(c.target) : dialog_;
    // Gives the dialog the same font before each case. The events are cleared after it, since
    // setting a font is itself a change that would be counted below.
    WinSetPresParam(dialog_, PP_FONTNAMESIZE, 11, "9.WarpSans");
    events_.clear();
    std::unique_ptr<QMimeData> data(PaletteFont(face, 12, true));
    ASSERT_NE(data, nullptr);
    QWidget* widget = Widget(target);
    QPoint at = widget->rect().center();

    // Drag and drop in Qt begins with an enter event, and a target that does not accept it gets no
    // drop. Both are sent by hand here, with the data the palette would carry.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(drop.isAccepted());

    std::vector<pm::MessageEvent> changed = Messages(WM_PRESPARAMCHANGED);
    // One message in both cases: children that merely inherit the new font are not told
    // separately.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].hwnd, target);
    EXPECT_EQ(LONGFROMMP(changed[0].mp1), PP_FONTNAMESIZE);
    EXPECT_EQ(pm::QueryFont(target), expected);
    QFontInfo shown(widget->font());
    EXPECT_EQ(shown.family(), face);
    EXPECT_EQ(shown.pointSize(), 12);
    EXPECT_TRUE(shown.bold());
    QFontInfo field(Widget(Control(kField))->font());
    // Compares a fact with the expectation in either direction: after the drop on the label the
    // field must not show the new font, after the drop on the dialog it must.
    EXPECT_EQ(field.family() == face && field.bold(), c.fieldFollows);
  }
}

TEST_F(QtDriverTest, TemplateFontsAndColoursAreShownAndInherited) {
  // The field's template names no font, so the 9 points come from the dialog.
  QFontInfo field(Widget(Control(kField))->font());
  EXPECT_EQ(field.pointSize(), 9);
  // The red belongs to the label alone, so the button beside it must not show it.
  EXPECT_EQ(Widget(Control(kLabel))->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_NE(Widget(Control(kApply))->palette().color(QPalette::ButtonText), QColor(Qt::red));

  LONG blue = CLR_BLUE;
  WinSetPresParam(dialog_, PP_FOREGROUNDCOLORINDEX, sizeof blue, &blue);
  WinSetPresParam(dialog_, PP_FONTNAMESIZE, 15, "14.Helvetica");
  // The new colour of the dialog reaches the button, which has none of its own, while the label
  // keeps its red.
  EXPECT_EQ(Widget(Control(kApply))->palette().color(QPalette::ButtonText), QColor(Qt::blue));
  EXPECT_EQ(Widget(Control(kLabel))->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(QFontInfo(Widget(Control(kField))->font()).pointSize(), 14);
}

// A line too wide for its static's box is drawn smaller so that it shows whole, and at its
// own size again once it fits; a wide face does not cut both ends of the clock's date.
TEST_F(QtDriverTest, AStaticTextTooWideForItsBoxShowsWholeInASmallerSize) {
  auto* label = WidgetAs<QLabel>(Control(kLabel));
  ASSERT_NE(label, nullptr);
  // Taken before any text is set, as the size that the later rows are compared with.
  const int asked = QFontInfo(label->font()).pointSize();
  struct Row {
    const char* text;
    bool smaller;
  };
  // The last row matters as much as the second: after the long text the short one must return to
  // the full size, so the reduction may not pile up or stick.
  const Row rows[] = {{"Label", false}, {"A label much longer than its box", true}, {"Short", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    WinSetWindowText(Control(kLabel), row.text);
    const QFontMetrics metrics(label->font());
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(QFontInfo(label->font()).pointSize() < asked, row.smaller);
    // Fitting the text changes the size but keeps the family.
    EXPECT_EQ(QFontInfo(label->font()).family(), QFontInfo(qtdriver::DefaultFont()).family());
  }
}

TEST_F(QtDriverTest, FrameFlagsGiveTheWindowItsDecorations) {
  struct Case {
    const char* name;
    ULONG frame;
    Qt::WindowFlags present;
    Qt::WindowFlags absent;
    bool sizeable;
  };
  const Case cases[] = {
      {"main window", FCF_TITLEBAR | FCF_SYSMENU | FCF_MAXBUTTON | FCF_SIZEBORDER,
       Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint,
       Qt::WindowMinimizeButtonHint | Qt::FramelessWindowHint, true},
      {"dialog border and title", FCF_DLGBORDER | FCF_TITLEBAR, Qt::WindowTitleHint,
       Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint | Qt::FramelessWindowHint, false},
      {"no frame", 0, Qt::FramelessWindowHint, Qt::WindowTitleHint, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constant template is copied so that each case can put in its own frame flags.
    DialogTemplate t = kModal;
    t.frameFlags = c.frame;
    t.style = WS_VISIBLE;
    HWND hwnd = pm::LoadDialog(HWND_DESKTOP, HWND_DESKTOP, nullptr, t, nullptr);
    QWidget* window = Widget(hwnd);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    // All the flags in "present" must be set, and of those in "absent" not a single one, which is
    // why the two results are compared with different values.
    EXPECT_EQ(window->windowFlags() & c.present, c.present);
    EXPECT_EQ(window->windowFlags() & c.absent, Qt::WindowFlags());
    // A window that cannot be sized has the same minimum and maximum size.
    EXPECT_EQ(window->minimumSize() != window->maximumSize(), c.sizeable);
    WinDestroyWindow(hwnd);
  }
}

TEST_F(QtDriverTest, ScreenshotIsAPngOfTheWindowSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string path = dir.filePath(QStringLiteral("dialog.png")).toStdString();
  ASSERT_TRUE(pm::SaveScreenshot(dialog_, path.c_str()));

  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The PNG signature is eight bytes long and is compared with an explicit length, independent of
  // the image decoding below.
  EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  QImage image(QString::fromStdString(path));
  auto info = pm::QueryWindowInfo(dialog_);
  EXPECT_EQ(image.size(), QSize(info->rect.cx, info->rect.cy));
  // The handle is moved away from the dialog's to one that names no window, and saving has to
  // report failure.
  EXPECT_FALSE(pm::SaveScreenshot(dialog_ + 1000, path.c_str()));
}

TEST_F(QtDriverTest, ControlsSitWhereTheCoreSaysMeasuredFromTheBottom) {
  // The entry field is missing from the list because it has ES_MARGIN; the test of all program
  // templates exempts such fields from an exact match as well.
  for (USHORT id : {kApply, kOne, kTwo, kLabel, kGroup, kBook}) {
    EXPECT_EQ(Widget(Control(id))->geometry(), Expected(Control(id))) << "control " << id;
  }
  // A taller dialog keeps its controls' distance from its bottom edge.
  QWidget* label = Widget(Control(kLabel));
  int before = label->y();
  SWP swp;
  WinQueryWindowPos(dialog_, &swp);
  WinSetWindowPos(dialog_, 0, 0, 0, swp.cx, swp.cy + 40, SWP_SIZE);
  // The core's y does not change when the dialog grows, so Qt's y must: the top edge is 40 pixels
  // further away, and the label moves down by those 40.
  EXPECT_EQ(label->y(), before + 40);
  EXPECT_EQ(label->geometry(), Expected(Control(kLabel)));
  EXPECT_EQ(Widget(dialog_)->size(), QSize(swp.cx, swp.cy + 40));
}

TEST_F(QtDriverTest, NotebookTabsFollowTheCoreAndReportClicks) {
  HWND book = Control(kBook);
  std::array<ULONG, 2> ids = AddPages(book);
  auto* notebook = static_cast<qtdriver::NotebookWidget*>(Widget(book));
  qtdriver::TabBar* tabs = notebook->Tabs();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("&Clock"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Zone"));
  EXPECT_EQ(tabs->currentIndex(), 0);

  // Colours arrive in two forms, as an RGB value for the page and as an index for the tab text,
  // and each must end up as the right Qt colour.
  WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(0x336699), MPFROMLONG(BKA_BACKGROUNDPAGECOLOR));
  WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(CLR_DARKBLUE), MPFROMLONG(BKA_FOREGROUNDMAJORCOLORINDEX));
  WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(70, 30), MPFROMLONG(BKA_MAJORTAB));
  EXPECT_EQ(tabs->tabTextColor(1), QColor(0, 0, 0x80));
  auto book_info = pm::QueryNotebook(book);
  QWidget* area = Widget(book_info->pageArea);
  EXPECT_EQ(area->palette().color(QPalette::Window), QColor(0x33, 0x66, 0x99));
  // The height is taken exactly, while the width of 70 is a lower bound, so a tab may be wider.
  EXPECT_EQ(tabs->tabRect(0).height(), 30);
  EXPECT_GE(tabs->tabRect(0).width(), 70);

  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
  // The core's top page is asked and not just the widget, to prove that the click went through. No
  // pumping is needed, as the selection is reported within the click.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))), ids[1]);
  std::vector<pm::MessageEvent> selected = Notifications(BKN_PAGESELECTED);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(SHORT2FROMMP(selected[0].mp1), BKN_PAGESELECTED);
  EXPECT_TRUE(Widget(pages_[1])->isVisible());
  EXPECT_FALSE(Widget(pages_[0])->isVisible());
  // The page was given BKA_AUTOPAGESIZE and has moved itself, so it fills the page area.
  EXPECT_EQ(Widget(pages_[1])->geometry(), area->rect());

  // The program turns the page: the tab follows without a report of its own.
  events_.clear();
  WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(ids[0]), nullptr);
  EXPECT_EQ(tabs->currentIndex(), 0);
  // This one notification comes from the core's turn of the page. A second would mean that the
  // change of the tab was taken for a click by the user.
  EXPECT_EQ(Notifications(BKN_PAGESELECTED).size(), 1u);
}

TEST_F(QtDriverTest, PageWindowStaysAtItsPlaceUntilItMovesItself) {
  HWND book = Control(kBook);
  ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
  HWND page = pm::LoadDialog(book, book, nullptr, kPage, nullptr);
  WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
  QWidget* area = Widget(pm::QueryNotebook(book)->pageArea);
  EXPECT_EQ(Widget(page)->geometry(), Expected(page));
  // Makes sure the template place differs from the full area; otherwise the last check could pass
  // without the move doing anything.
  EXPECT_NE(Widget(page)->geometry(), area->rect());
  // The call names a move and no size, yet the page must take the whole area.
  WinSetWindowPos(page, 0, 0, 0, 0, 0, SWP_MOVE);
  EXPECT_EQ(Widget(page)->geometry(), area->rect());
}

TEST_F(QtDriverTest, TabsTakeTheSideTheNotebookStyleNames) {
  struct Case {
    const char* name;
    ULONG style;
    QTabBar::Shape shape;
    // Gets the two rectangles in the notebook's coordinates and tells whether the tabs lie on the
    // expected side without overlapping the page.
    std::function<bool(QRect tabs, QRect page)> placed;
  };
  const Case cases[] = {
      {"tabbed dialog: on top", BKS_TABBEDDIALOG | BKS_MAJORTABTOP, QTabBar::RoundedNorth,
       [](QRect t, QRect p) { return t.bottom() < p.top(); }},
      {"classic at the bottom", BKS_MAJORTABBOTTOM | BKS_BACKPAGESTR, QTabBar::RoundedSouth,
       [](QRect t, QRect p) { return t.top() > p.bottom(); }},
      {"classic at the right", BKS_MAJORTABRIGHT | BKS_BACKPAGESBR, QTabBar::RoundedEast,
       [](QRect t, QRect p) { return t.left() > p.right(); }},
  };
  HWND book = Control(kBook);
  AddPages(book);
  auto* tabs = static_cast<qtdriver::NotebookWidget*>(Widget(book))->Tabs();
  QWidget* area = Widget(pm::QueryNotebook(book)->pageArea);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The style is changed on the live notebook, pages included. The call replaces all bits, so
    // WS_VISIBLE is given again.
    WinSetWindowULong(book, QWL_STYLE, WS_VISIBLE | c.style);
    EXPECT_EQ(tabs->shape(), c.shape);
    EXPECT_TRUE(c.placed(tabs->geometry(), area->geometry()))
        << "tabs " << tabs->geometry().x() << "," << tabs->geometry().y() << " page " << area->geometry().x()
        << "," << area->geometry().y();
    // Both sides must agree on the page area: the space the widget leaves beside its tabs is also
    // what the core has recorded.
    EXPECT_EQ(area->geometry(), Expected(pm::QueryNotebook(book)->pageArea));
  }
}

TEST_F(QtDriverTest, WaitForInputEndsAtTheDeadlineOrWithInput) {
  using namespace std::chrono_literals;
  platform::TimeSource& clock = platform::CurrentTimeSource();
  // The wait takes a point in time on the monotonic clock and not a duration.
  platform::Milliseconds deadline = clock.Monotonic() + 30ms;
  driver_->WaitForInput(deadline);
  EXPECT_GE(clock.Monotonic(), deadline);

  // A click ends the wait long before a deadline far away.
  deadline = clock.Monotonic() + 60s;
  // The timer can fire only while events are processed, which puts the click inside the wait that
  // follows.
  QTimer::singleShot(0, [&] { QTest::mouseClick(Widget(Control(kApply)), Qt::LeftButton); });
  driver_->WaitForInput(deadline);
  EXPECT_LT(clock.Monotonic(), deadline);
  QMSG qmsg;
  // The wait ends with the message still in the queue; taking it out is left to the caller.
  ASSERT_TRUE(WinPeekMsg(hab_, &qmsg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(qmsg.msg, WM_COMMAND);
}

TEST_F(QtDriverTest, WindowManagerCloseBecomesWmClose) {
  QWidget* window = Widget(dialog_);
  window->close();
  // Closing the widget is only a request: it stays on screen until the posted WM_CLOSE has been
  // dispatched by Pump.
  EXPECT_TRUE(window->isVisible());
  Pump();
  std::vector<pm::MessageEvent> closes = Messages(WM_CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].hwnd, dialog_);
  // The default dialog procedure dismisses, and so hides, the dialog.
  EXPECT_FALSE(window->isVisible());
}

TEST_F(QtDriverTest, ModalDialogBlocksItsOwnerUntilItEnds) {
  HWND modal = pm::LoadDialog(HWND_DESKTOP, dialog_, nullptr, kModal, nullptr);
  ASSERT_NE(modal, 0u);
  bool ownerBlocked = false;
  // Set up beforehand because WinProcessDlg does not return until the dialog ends; the timer fires
  // in its message loop. The letters go to the blocked owner, where they must have no effect, and
  // the click on OK then ends the loop.
  QTimer::singleShot(0, [&] {
    ownerBlocked = pm::QueryWindowInfo(dialog_)->inputBlocked;
    QTest::keyClicks(Widget(Control(kField)), "zz");
    QTest::mouseClick(Widget(WinWindowFromID(modal, kOk)), Qt::LeftButton);
  });
  EXPECT_EQ(WinProcessDlg(modal), DID_OK);
  EXPECT_TRUE(ownerBlocked);
  EXPECT_TRUE(qobject_cast<QLineEdit*>(Widget(Control(kField)))->text().isEmpty());
  EXPECT_TRUE(Notifications(EN_CHANGE).empty());
  // The owner has to accept input again as soon as the call returns, before the modal dialog is
  // destroyed.
  EXPECT_FALSE(pm::QueryWindowInfo(dialog_)->inputBlocked);
  // Ending the dialog does not destroy its window, so that is done here.
  WinDestroyWindow(modal);
}

TEST_F(QtDriverTest, EscapeCancelsAnOwnedDialogAndEnterPressesTheDefaultButton) {
  struct Row {
    const char* name;
    Qt::Key key;
    bool owned;          // in a dialog owned by the main window, else in the main window
    bool defaultButton;  // its OK button has BS_DEFAULT
    // Empty when the key must not lead to any WM_COMMAND.
    std::optional<USHORT> command;
    USHORT source = 0;
  };
  const Row rows[] = {
      {"escape cancels an owned dialog", Qt::Key_Escape, true, false, DID_CANCEL, CMDSRC_ACCELERATOR},
      {"return presses the default push button", Qt::Key_Return, true, true, DID_OK, CMDSRC_PUSHBUTTON},
      {"keypad enter presses it too", Qt::Key_Enter, true, true, DID_OK, CMDSRC_PUSHBUTTON},
      {"return without a default push button", Qt::Key_Return, true, false, std::nullopt},
      {"escape leaves the main window alone", Qt::Key_Escape, false, false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    events_.clear();
    HWND dialog = dialog_;
    if (row.owned) {
      dialog = pm::LoadDialog(HWND_DESKTOP, dialog_, nullptr, kModal, nullptr);
      // The template's button is not a default button, so the row decides. The new style replaces
      // the old one, and the visible and tab stop bits have to be repeated.
      ULONG style = WS_VISIBLE | WS_TABSTOP | (row.defaultButton ? BS_DEFAULT : 0);
      WinSetWindowULong(WinWindowFromID(dialog, kOk), QWL_STYLE, style);
    }
    QWidget* target = Widget(row.owned ? WinWindowFromID(dialog, kOk) : Control(kField));
    if (row.owned) {
      QTimer::singleShot(0, [&] {
        QTest::keyClick(target, row.key);
        // Posted after the key, so a command caused by the key comes before it in the queue.
        WinPostMsg(dialog, WM_CLOSE, nullptr, nullptr);  // ends the dialog when the key did not
      });
      WinProcessDlg(dialog);
    } else {
      QTest::keyClick(target, row.key);
    }
    // Delivers what is still queued before the dialog is destroyed. WM_CLOSE leads to no
    // WM_COMMAND, as the row without a default button shows, so it does not disturb the count.
    Pump();
    std::vector<pm::MessageEvent> commands = Messages(WM_COMMAND);
    ASSERT_EQ(commands.size(), row.command ? 1u : 0u);
    if (row.command) {
      EXPECT_EQ(commands[0].hwnd, dialog);
      EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), *row.command);
      EXPECT_EQ(SHORT1FROMMP(commands[0].mp2), row.source);
    }
    if (row.owned) WinDestroyWindow(dialog);
  }
}

TEST_F(QtDriverTest, MessageBoxHasTheStyleButtonsAndGivesTheChoice) {
  struct Case {
    const char* name;
    ULONG style;
    Qt::Key key;
    QMessageBox::Icon icon;
    int buttons;
    ULONG expected;
  };
  // Escape gives Cancel where there is such a button and OK where OK stands alone. The default
  // button is counted in the order of the set: the second of Yes, No and Cancel is No, the third
  // of Abort, Retry and Ignore is Ignore. A help button raises the count by one.
  const Case cases[] = {
      {"OK alone, Enter", MB_OK | MB_INFORMATION, Qt::Key_Return, QMessageBox::Information, 1, MBID_OK},
      {"OK alone, Escape", MB_OK, Qt::Key_Escape, QMessageBox::NoIcon, 1, MBID_OK},
      {"second default of three", MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_QUERY, Qt::Key_Return,
       QMessageBox::Question, 3, MBID_NO},
      {"Escape is Cancel", MB_YESNOCANCEL, Qt::Key_Escape, QMessageBox::NoIcon, 3, MBID_CANCEL},
      {"third default", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ERROR, Qt::Key_Return,
       QMessageBox::Critical, 3, MBID_IGNORE},
      {"Enter button", MB_ENTERCANCEL | MB_WARNING, Qt::Key_Return, QMessageBox::Warning, 2, MBID_ENTER},
      {"help button added", MB_OKCANCEL | MB_HELP, Qt::Key_Escape, QMessageBox::NoIcon, 3, MBID_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QString title;
    // The message box runs inside WinMessageBox, so the timer has to be started before the call.
    // It reads the box first and presses the key last, since the key closes it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      title = box->windowTitle();
      QTest::keyClick(box, c.key);
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, dialog_, "Cannot load exit list", "Velmora", 0, c.style), c.expected);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(title, QStringLiteral("Velmora"));
  }
  // No timer is set for this style, so the call must give its error without opening a box that
  // would wait for an answer.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, dialog_, "x", nullptr, 0, 0x000E), MBID_ERROR);
}

TEST_F(QtDriverTest, FontPaletteOpensFromShortcutAndMenu) {
  QWidget* palette = qtdriver::FontPalette();
  // Hidden first, so that its being visible afterwards can only come from the shortcut. The same
  // is done again before the menu is tried.
  palette->hide();
  QTest::keyClick(Widget(Control(kField)), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(palette->isVisible());
  palette->hide();

  QWidget* label = Widget(Control(kLabel));
  bool offered = false;
  // The menu opens while the event below is handled, so the timer has to be waiting already.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      // Compares just the beginning, which leaves room for more text after the name.
      if (action->text().startsWith(QStringLiteral("Font palette"))) {
        offered = true;
        action->trigger();
      }
    }
    // Closed whether or not the entry was found, so that no open menu is left to take the input of
    // the window.
    menu->close();
  });
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, label->rect().center(), label->mapToGlobal(label->rect().center()));
  QApplication::sendEvent(label, &menuEvent);
  EXPECT_TRUE(offered);
  EXPECT_TRUE(palette->isVisible());
  palette->hide();
}

TEST(QtFonts, FontNamesFindTheNearestInstalledFont) {
  struct Case {
    const char* name;
    const char* text;
    int pointSize;
    bool bold;
    bool italic;
    bool fixedPitch;
  };
  const Case cases[] = {
      {"old bitmap sans", "8.Helv", 8, false, false, false},
      {"desktop sans", "9.WarpSans", 9, false, false, false},
      {"large bold sans", "14.Helvetica.Bold", 14, true, false, false},
      {"serif italic", "12.Tms Rmn.Italic", 12, false, true, false},
      {"fixed pitch", "10.Courier", 10, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<QFont> font = qtdriver::FontFromName(c.text);
    ASSERT_TRUE(font.has_value());
    // QFontInfo describes the font that is really used, whereas the QFont holds what was asked
    // for; a missing face would show here and not there.
    QFontInfo shown(*font);
    EXPECT_TRUE(QFontDatabase::hasFamily(shown.family())) << shown.family().toStdString();
    EXPECT_EQ(shown.pointSize(), c.pointSize);
    EXPECT_EQ(shown.bold(), c.bold);
    EXPECT_EQ(shown.italic(), c.italic);
    EXPECT_EQ(QFontDatabase::isFixedPitch(shown.family()), c.fixedPitch) << shown.family().toStdString();
  }
  // A malformed name gives no font at all, not a default one.
  for (const char* bad : {"", "Helv", "8.", ".Helv", "x.Helv"}) {
    EXPECT_FALSE(qtdriver::FontFromName(bad).has_value()) << bad;
  }
}

TEST(QtFonts, HelveticaLikeFacesTakeAFaceWithTheSameWidths) {
  const QStringList sameWidths{"Helvetica", "Liberation Sans", "Arimo", "Nimbus Sans", "Arial"};
  // Which fonts are installed depends on the machine, so without any of these the test is skipped
  // and does not fail.
  if (std::none_of(sameWidths.begin(), sameWidths.end(), [](const QString& f) { return QFontDatabase::hasFamily(f); })) {
    GTEST_SKIP() << "no font with Helvetica's widths is installed";
  }
  for (const char* name : {"8.Helv", "9.WarpSans", "14.Helvetica", "10.System Proportional", "9.Workplace Sans"}) {
    std::optional<QFont> font = qtdriver::FontFromName(name);
    ASSERT_TRUE(font.has_value()) << name;
    QString family = QFontInfo(*font).family();
    EXPECT_TRUE(sameWidths.contains(family, Qt::CaseInsensitive)) << name << " shows " << family.toStdString();
  }
}

// Every face the font database lists is shown as itself, at the size and in the style the
// name asks for, and the palette offers it: in its own glyphs when they are letters.
TEST(QtFonts, EveryInstalledFaceShowsAsItselfAndIsInThePalette) {
  auto* faces = qtdriver::FontPalette()->findChild<QListWidget*>(QStringLiteral("faces"));
  ASSERT_NE(faces, nullptr);
  // Counts the faces that were compared, so a list that is empty or holds nothing but aliases
  // cannot pass unnoticed.
  int checked = 0;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isPrivateFamily(family)) continue;
    SCOPED_TRACE(family.toStdString());
    QList<QListWidgetItem*> items = faces->findItems(family, Qt::MatchExactly);
    // fontconfig's generic names ("Serif", "Monospace") stand for other faces.
    if (QFontInfo(QFont(family)).family() != family) {
      EXPECT_TRUE(items.isEmpty());
      continue;
    }
    std::optional<QFont> font = qtdriver::FontFromName("13." + family.toStdString() + ".Bold.Italic");
    ASSERT_TRUE(font.has_value());
    QFontInfo shown(*font);
    EXPECT_EQ(shown.family().toStdString(), family.toStdString());
    EXPECT_EQ(shown.pointSize(), 13);
    // Asked of the QFont and not of the QFontInfo, so this checks the request for the style and
    // not what the face can show.
    EXPECT_EQ(font->bold() && font->italic(), true);
    ASSERT_EQ(items.size(), 1);
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    const bool letters = systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol);
    // A face with Latin letters that is not a symbol font is listed in its own glyphs, another one
    // in a different font. The default face is the exception: there the item's family matches in
    // either case.
    EXPECT_EQ(items.front()->font().family() == family, letters || family == qtdriver::DefaultFont().family());
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The room the widget's style leaves for its text, in pixels.
int TextRoom(QWidget* widget) {
  // Asks the style for the contents rectangle of each kind of control, because frames, indicators
  // and margins differ between styles. Widgets that are neither buttons nor line edits use their
  // own contents rectangle.
  QStyle* style = widget->style();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    bool radio = qobject_cast<QRadioButton*>(widget) != nullptr;
    // A radio button loses room to its indicator and a push button to its frame, so each has its
    // own element.
    auto part = radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents;
    return style->subElementRect(part, &option, button).width();
  }
  if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    constexpr int kInnerMargin = 2;  // a line edit's own margin on each side of its text
    // The margin counts twice, once per side: a contents width of 100 leaves 96 for the text.
    return style->subElementRect(QStyle::SE_LineEditContents, &option, field).width() - 2 * kInnerMargin;
  }
  return widget->contentsRect().width();
}

// The "&" marks a shortcut and is not drawn, so it is taken out before the text is measured.
// Another kind of widget gives an empty text, which then fails the comparison with the text that
// was set.
QString ShownText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* field = qobject_cast<QLineEdit*>(widget)) return field->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return QString(button->text()).remove(QLatin1Char('&'));
  return {};
}

TEST_F(QtDriverTest, GroupBoxFrameRunsAlongItsTopWithTheTitleOnIt) {
  QWidget* box = Widget(Control(kGroup));
  QImage image = box->grab().toImage();
  // The frame line runs through the middle of the title: with a font 15 pixels high it is expected
  // in row 7.
  int titleMiddle = QFontMetrics(box->font()).height() / 2;
  // Down from the top edge, right of the title: the first pixel unlike the inside is the line.
  QColor inside = image.pixelColor(box->width() / 2, box->height() / 2);
  // Ten pixels in from the right edge keeps the column clear of the frame's side as well as the
  // title. If no line is found, y ends at the image height and the check fails.
  int x = box->width() - 10, y = 0;
  while (y < image.height() && image.pixelColor(x, y) == inside) ++y;
  EXPECT_EQ(y, titleMiddle);
}

TEST_F(QtDriverTest, ProgramTextsFitTheirControls) {
  using namespace resources;
  struct Row {
    const char* name;
    ULONG dialog;
    ULONG control;
    const char* text;
  };
  // Sample texts for controls the program fills at run time, along with fixed labels and buttons.
  // A change of a template's box or font shows up here when the text no longer fits.
  const Row rows[] = {
      {"date line in 14 points", ClockPage, date, "Sun, 29-Mar-2026 +01:00"},
      {"time line in 14 points", ClockPage, resources::time, "01:59 and 30 seconds"},
      {"formats heading", ClockPage, format, "Formats"},
      {"language label", ClockPage, langlabel, "Language:"},
      {"default date format", ClockPage, dateformat, "ddd, dd-mmm-yyyy zz:zz"},
      {"default time format", ClockPage, timeformat, "HH:MM and SS seconds"},
      {"set clock button", ClockPage, setclock, "Set clock..."},
      {"12-hour radio button", EditDlg, h12, "12h"},
      {"24-hour radio button", EditDlg, h24, "24h"},
      {"year heading", EditDlg, EDlabel1, "yyyy"},
      {"year field", EditDlg, EDval1, "2026"},
      {"afternoon button", EditDlg, ampmb, "PM"},
      {"cancel button", EditDlg, EditCancel, "Cancel"},
      {"zone offset", ZonePage, YTZ, "Your time zone: +0100"},
      {"summer time start", ZonePage, SummerStarts, "Summer time starts: Sun, 2026-Mar-29"},
      {"summer time end", ZonePage, SummerEnds, "Summer time ends: Sun, 2026-Oct-25"},
      {"countdown", ZonePage, nextchange, "Next change in 23 hour(s)"},
      {"TZ label", ZonePage, TZlabel, "TZ = "},
      {"about line", AboutPage, About1, "Velmora, a clock for your desktop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, row.dialog, nullptr);
    HWND control = WinWindowFromID(dialog, row.control);
    ASSERT_TRUE(WinSetWindowText(control, row.text));
    QWidget* widget = Widget(control);
    // The font is read after the text is set, since a static may have chosen a smaller size for
    // it.
    QFontMetrics metrics(widget->font());
    QString text = ShownText(widget);
    EXPECT_EQ(text, QString::fromUtf8(row.text));
    EXPECT_LE(metrics.horizontalAdvance(text), TextRoom(widget)) << widget->font().family().toStdString();
    if (qobject_cast<QLabel*>(widget)) {
      // A label centres its line: the ink from the top of the tallest letter to the bottom of
      // the lowest stays inside it, and the label is centred where the core put the control.
      int baseline = (widget->height() - metrics.height()) / 2 + metrics.ascent();
      // The tight rectangle is measured from the baseline, with negative values above it, and has
      // to be moved down into the label's coordinates.
      QRect ink = metrics.tightBoundingRect(text).translated(0, baseline);
      EXPECT_GE(ink.top(), 0);
      // The bottom of a QRect is its last row and not the one after it, so it must be strictly
      // less than the height.
      EXPECT_LT(ink.bottom(), widget->height());
      // One pixel of difference is allowed because the centre of an even height is rounded.
      EXPECT_LE(std::abs(widget->geometry().center().y() - Expected(control).center().y()), 1);
    }
    WinDestroyWindow(dialog);
  }
}

TEST_F(QtDriverTest, AllProgramTemplatesLoadWithAWidgetPerWindow) {
  for (const DialogTemplate& t : resources::DialogTemplates()) {
    SCOPED_TRACE(t.id);
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, t.id, nullptr);
    ASSERT_NE(hwnd, 0u);
    // A std::function, because the check calls itself for the children and so also reaches windows
    // nested more deeply, such as those inside a notebook.
    std::function<void(HWND)> check = [&](HWND window) {
      QWidget* widget = Widget(window);
      // The fatal check leaves just this call of the function, so the other windows are still
      // examined.
      ASSERT_NE(widget, nullptr) << "window " << window;
      auto info = pm::QueryWindowInfo(window);
      // An entry field with a margin is not held to the core's exact rectangle.
      bool margin = info->windowClass == WindowClass::EntryField && (info->style & ES_MARGIN);
      if (!widget->isWindow()) {
        if (info->windowClass == WindowClass::Static) {
          // A static may grow around its box for a tall font, but keeps its place.
          QRect shown = widget->geometry(), core = Expected(window);
          EXPECT_TRUE(shown.contains(core) && shown.left() == core.left() && shown.width() == core.width() &&
                      std::abs(shown.center().y() - core.center().y()) <= 1)
              << "id " << info->id;
        } else if (!margin) {
          EXPECT_EQ(widget->geometry(), Expected(window)) << "id " << info->id;
        }
        // isHidden tells whether the widget itself was hidden, while isVisible would also be false
        // for a child of a dialog that is not shown. That matches the core's flag, which is
        // compared per window.
        EXPECT_EQ(!widget->isHidden(), info->visible) << "id " << info->id;
      }
      for (HWND child : pm::QueryChildren(window)) check(child);
    };
    check(hwnd);
    WinDestroyWindow(hwnd);
  }
  // Guards the loop above, which would pass without checking anything if the list were empty.
  EXPECT_EQ(resources::DialogTemplates().size(), 5u);
}

}  // namespace
