// The whole program on the Qt driver under Qt's offscreen platform, driven with real Qt key,
// mouse and drop events: a TZ text typed into the Zone page changes its lines; stored and
// dropped fonts show on every control of the window they name; the clock-setting dialog is
// a modal dialog over the main window that Enter and Escape answer and that says why it
// refuses a value; the palette and its menu entry speak the program's language.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "platform/drivers/qt/notebook.h"
#include "platform/drivers/qt/qtdriver.h"
#include "platform/drivers/qt/widgets.h"
#include "platform/inidata/inidata.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

HWND Find(ULONG id) { return pm::FindWindowById(id); }
QWidget* WidgetOf(ULONG id) { return qtdriver::WidgetOf(Find(id)); }

// ---- In the child ---------------------------------------------------------------------------

std::ostringstream& Seen() {
  static std::ostringstream seen;
  return seen;
}

void Note(const std::string& key, const std::string& value) { Seen() << key << "=" << value << "\n"; }

// What the widget of a static text shows.
std::string Shown(ULONG id) {
  auto* label = qobject_cast<QLabel*>(WidgetOf(id));
  return label ? label->text().toStdString() : "<no label>";
}

std::string Lines() {
  return Shown(resources::YTZ) + " / " + Shown(resources::YouAreOn) + " / " +
         Shown(resources::TZerror);
}

// The font the widget draws in, as Qt resolved it: "DejaVu Serif 12 italic".
std::string FontOf(QWidget* widget) {
  if (!widget) return "<no widget>";
  const QFontInfo info(widget->font());
  std::string text = info.family().toStdString() + " " + std::to_string(info.pointSize());
  if (info.bold()) text += " bold";
  if (info.italic()) text += " italic";
  return text;
}

// A large line of the clock in its face and style, and whether it shows whole: in a face
// too wide for its box it may be drawn smaller than the size it was given, never by more
// than 40%.
std::string LineFont(ULONG id, int size) {
  auto* label = qobject_cast<QLabel*>(WidgetOf(id));
  if (!label) return "<no label>";
  const QFontInfo info(label->font());
  const bool whole = QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width() &&
                     info.pointSize() <= size && info.pointSize() * 10 >= size * 6;
  std::string text = info.family().toStdString();
  if (info.bold()) text += " bold";
  if (info.italic()) text += " italic";
  return text + (whole ? " whole" : " cut at " + std::to_string(info.pointSize()));
}

std::string FontsOf(std::initializer_list<ULONG> ids) {
  std::string text;
  for (ULONG id : ids) text += (text.empty() ? "" : " | ") + FontOf(WidgetOf(id));
  return text;
}

std::string TabFont() {
  auto* notebook = dynamic_cast<qtdriver::NotebookWidget*>(WidgetOf(resources::notebook));
  return notebook ? FontOf(notebook->Tabs()) : "<no notebook>";
}

// Drops what the palette carries for `face` at `size` on the widget, as the user does.
void DropFromPalette(QWidget* target, const QString& face, int size, bool bold) {
  QWidget* palette = qtdriver::FontPalette();
  auto* sizes = palette->findChild<QComboBox*>(QStringLiteral("sizes"));
  auto* boldBox = palette->findChild<QCheckBox*>(QStringLiteral("bold"));
  auto* faces = palette->findChild<QListWidget*>(QStringLiteral("faces"));
  const QList<QListWidgetItem*> items = faces ? faces->findItems(face, Qt::MatchExactly) : QList<QListWidgetItem*>{};
  if (!target || !sizes || !boldBox || items.isEmpty()) {
    Note("drop", "failed");
    return;
  }
  sizes->setCurrentIndex(sizes->findData(size));
  boldBox->setChecked(bold);
  std::unique_ptr<QMimeData> data(faces->model()->mimeData({faces->indexFromItem(items.front())}));
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

void Click(ULONG id) {
  if (QWidget* button = WidgetOf(id)) QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces a field's text by typing, then presses `key` in it.
void TypeThenPress(ULONG id, const char* text, Qt::Key key) {
  auto* field = qobject_cast<QLineEdit*>(WidgetOf(id));
  if (!field) return;
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, QString::fromLatin1(text));
  QTest::keyClick(field, key);
}

bool DialogOpen() {
  QWidget* dialog = WidgetOf(resources::EditDlg);
  return dialog && dialog->isVisible();
}

std::string Clock() {
  DATETIME now;
  DosGetDateTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", now.hours, now.minutes, now.seconds);
  return text;
}

std::string StoredText(const char* app, const char* key) {
  HINI ini = INIData_OpenINIFile("Velmora.INI");
  char text[256] = "";
  const bool found = INIData_INIGetString(ini, app, key, text, sizeof text);
  INIData_CloseINIFile(ini);
  return found ? text : "<none>";
}

// Each step runs a while after the one before, inside whatever loop the program is in then
// (the clock-setting dialog's, a message box's).
using Step = std::function<void()>;

void RunSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t next) {
  if (next >= steps->size()) return;
  QTimer::singleShot(300, [steps, next] {
    (*steps)[next]();
    RunSteps(steps, next + 1);
  });
}

using Stored = std::vector<std::tuple<const char*, const char*, std::string>>;

// The child's whole run: the Qt driver made, the settings `store` gives (it may ask Qt about
// fonts by then) stored, the program started on the virtual clock, the steps taken, the
// program's end.
void RunProgram(const std::function<Stored()>& store, std::vector<Step> steps) {
  int argc = 1;
  static char name[] = "velmora";
  static char* argv[] = {name, nullptr};
  // Ended before the process ends: Qt may not be torn down by the exit handlers.
  std::unique_ptr<pm::Driver> qt = qtdriver::MakeQtDriver(argc, argv);
  HINI ini = INIData_CreateINIFile("Velmora.INI");
  for (const auto& [app, key, text] : store ? store() : Stored{})
    INIData_INIPutString(ini, app, key, text.c_str(), static_cast<ULONG>(text.size() + 1));
  INIData_CloseINIFile(ini);
  platform::InstallTimeSource(platform::MakeVirtualClock({2026, 7, 1, 12, 0, 0, 0}));
  pm::SetDriver(qt.get());
  RunSteps(std::make_shared<std::vector<Step>>(std::move(steps)), 0);
  const int status = VelmoraMain();
  Note("status", std::to_string(status));
  pm::SetDriver(nullptr);
  qt.reset();
}

// ---- In the test ----------------------------------------------------------------------------

// Runs `child` in a forked process in a fresh directory and gives its notes; a key noted
// twice keeps its last value.
std::map<std::string, std::string> RunInChild(const std::function<void()>& child) {
  const testsupport::TempDir scratch("velmora-qt");
  if (scratch.Path().empty()) return {};
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    close(report[0]);
    if (chdir(scratch.Path().c_str()) != 0) _exit(125);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", 1);
    child();
    const std::string seen = Seen().str();
    if (write(report[1], seen.data(), seen.size()) < 0) _exit(124);
    close(report[1]);
    std::exit(0);
  }
  close(report[1]);
  const std::string text = testsupport::ReadToEnd(report[0]);
  std::map<std::string, std::string> seen;
  seen["exit"] = std::to_string(testsupport::WaitForExit(pid));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return seen;
}

void CloseMainWindow() { WidgetOf(resources::BigFrame)->window()->close(); }

TEST(QtProgram, KeysTypedIntoTheZonePageChangeItsLines) {
  struct Row {
    const char* name;
    const char* typed;
    const char* after;
  };
  const Row rows[] = {
      {"a zone with summer time", "EST5EDT", "Your time zone: -0400 / Summer time is in effect / "},
      {"a rule list cut short", "EST5EDT,3,2",
       "Your time zone: ?? / This zone has no summer time / Invalid TZ setting"},
  };
  for (const Row& row : rows) {
    auto seen = RunInChild([&row] {
      RunProgram(nullptr, {[&row] {
                        const HWND notebook = Find(resources::notebook);
                        const auto book = pm::QueryNotebook(notebook);
                        if (!book || book->pages.size() != 3) {
                          Note("pages", std::to_string(book ? book->pages.size() : 0));
                        } else {
                          pm::InputPageSelected(notebook, book->pages[1].id);
                        }
                        Note("before", Lines());
                        auto* field = qobject_cast<QLineEdit*>(WidgetOf(resources::TZ));
                        if (!field) {
                          Note("field", "none");
                          return;
                        }
                        field->setFocus();
                        field->selectAll();
                        QTest::keyClick(field, Qt::Key_Delete);
                        QTest::keyClicks(field, QString::fromLatin1(row.typed));
                        Note("field", field->text().toStdString());
                      },
                      [] {
                        Note("after", Lines());
                        CloseMainWindow();
                      }});
    });
    EXPECT_EQ(seen["exit"], "0") << row.name;
    EXPECT_EQ(seen["status"], "0") << row.name << ": the program ended when its window closed";
    EXPECT_EQ(seen["field"], row.typed) << row.name;
    EXPECT_EQ(seen["after"], row.after) << row.name;
    EXPECT_NE(seen["before"], seen["after"]) << row.name;
  }
}

// Two installed faces other than the one the templates' sans stands for, found by a word in
// their names; empty when there are not both.
std::pair<QString, QString> TwoOtherFaces() {
  QString serif, mono;
  for (const QString& family : QFontDatabase::families()) {
    if (serif.isEmpty() && family.contains(QLatin1String("Serif"))) serif = family;
    if (mono.isEmpty() && family.contains(QLatin1String("Mono"))) mono = family;
  }
  return {serif, mono};
}

// A stored page font and a stored dialog font show in their face, size and style on every
// control of the three pages and of the dialog; the clock's large lines keep their size, the
// tabs their own font. A font dropped from the palette on the dialog, and one dropped on a
// page, replace them at once and are what the settings keep.
TEST(QtProgram, StoredAndDroppedFontsShowOnEveryControlOfTheirWindow) {
  using namespace resources;
  auto seen = RunInChild([] {
    QString mono;
    const auto store = [&mono] {
      const auto faces = TwoOtherFaces();
      mono = faces.second;
      Note("serif", faces.first.toStdString());
      Note("mono", faces.second.toStdString());
      return Stored{{"Font", "MainDlg", "12." + faces.first.toStdString() + ".Italic"},
                    {"Font", "EditDlg", "11." + faces.second.toStdString() + ".Bold"}};
    };
    RunProgram(store, {
                           [] {
                             Note("stored page", FontsOf({langlabel, dateformat, setclock, TZ, About1}));
                             Note("stored line", LineFont(date, 14));
                             Note("stored tabs", TabFont());
                             Click(setclock);
                           },
                           [] {
                             Note("stored dialog", FontsOf({EDvalHH, EDlabel1, EditOK, h12}));
                             DropFromPalette(WidgetOf(EditDlg), QStringLiteral("DejaVu Sans"), 10,
                                             false);
                           },
                           [] {
                             Note("dropped dialog", FontsOf({EDvalHH, EDlabel1, EditOK, h12}));
                             Click(EditCancel);
                           },
                           [&] { DropFromPalette(WidgetOf(ClockPage), mono, 14, true); },
                           [] {
                             Note("dropped page", FontsOf({langlabel, dateformat, setclock, TZ, About1}));
                             Note("dropped line", LineFont(date, 14));
                             Note("dropped tabs", TabFont());
                             CloseMainWindow();
                           },
                       });
    Note("MainDlg", StoredText("Font", "MainDlg"));
    Note("EditDlg", StoredText("Font", "EditDlg"));
  });
  EXPECT_EQ(seen["exit"], "0");
  const std::string s = seen["serif"], m = seen["mono"];
  if (s.empty() || m.empty()) GTEST_SKIP() << "needs a serif and a monospaced face";
  const std::string serif12 = s + " 12 italic", mono11 = m + " 11 bold", mono14 = m + " 14 bold";
  EXPECT_EQ(seen["stored page"], serif12 + " | " + serif12 + " | " + serif12 + " | " + serif12 + " | " + serif12);
  EXPECT_EQ(seen["stored line"], s + " italic whole");
  EXPECT_EQ(seen["stored dialog"], mono11 + " | " + mono11 + " | " + mono11 + " | " + mono11);
  EXPECT_EQ(seen["dropped dialog"], "DejaVu Sans 10 | DejaVu Sans 10 | DejaVu Sans 10 | DejaVu Sans 10");
  EXPECT_EQ(seen["dropped page"], mono14 + " | " + mono14 + " | " + mono14 + " | " + mono14 + " | " + mono14);
  EXPECT_EQ(seen["dropped line"], m + " bold whole");
  EXPECT_NE(seen["stored tabs"], "<no notebook>");
  EXPECT_EQ(seen["stored tabs"], seen["dropped tabs"]);
  EXPECT_EQ(seen["stored tabs"].find(s), std::string::npos) << seen["stored tabs"];
  EXPECT_EQ(seen["MainDlg"], "14." + m + ".Bold");
  EXPECT_EQ(seen["EditDlg"], "10.DejaVu Sans");
  EXPECT_EQ(seen.count("drop"), 0u);
}

// How the clock-setting dialog stands to the main window.
std::string DialogKind() {
  QWidget* dialog = WidgetOf(resources::EditDlg);
  QWidget* main = WidgetOf(resources::BigFrame);
  if (!dialog || !main) return "<no window>";
  std::string kind;
  const Qt::WindowFlags flags = dialog->windowFlags();
  kind += (flags & Qt::WindowType_Mask) == Qt::Dialog ? "dialog" : "window";
  if (flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) kind += ", min/max";
  const bool transient = dialog->windowHandle() && dialog->windowHandle()->transientParent() == main->windowHandle();
  kind += transient ? ", transient for the main window" : ", on its own";
  kind += dialog->windowModality() == Qt::WindowModal ? ", modal" : ", modeless";
  const QPoint off = dialog->geometry().center() - main->geometry().center();
  kind += std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1 ? ", centred" : ", off centre";
  return kind;
}

// Enter in any field presses OK, Escape cancels, and a refused value is explained in a box
// over the dialog, after which the focus is back in the field.
TEST(QtProgram, ClockSettingDialogIsAModalDialogThatEnterAndEscapeAnswer) {
  using namespace resources;
  auto seen = RunInChild([] {
    RunProgram(nullptr, {
                       [] { Click(setclock); },
                       [] {
                         Note("kind", DialogKind());
                         TypeThenPress(EDvalMM, "45", Qt::Key_Return);
                       },
                       [] {
                         Note("after enter", std::string(DialogOpen() ? "open " : "closed ") + Clock());
                         Click(setclock);
                       },
                       [] { TypeThenPress(EDvalHH, "7", Qt::Key_Escape); },
                       [] {
                         Note("after escape", std::string(DialogOpen() ? "open " : "closed ") + Clock());
                         Click(setclock);
                       },
                       [] { TypeThenPress(EDvalMM, "75", Qt::Key_Enter); },
                       [] {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         Note("box", box ? box->text().toStdString() : "none");
                         Note("box over", box && box->parentWidget() == WidgetOf(EditDlg) ? "dialog" : "other");
                         if (box && !box->buttons().isEmpty()) box->buttons().front()->click();
                       },
                       [] {
                         // The dialog's own focus: offscreen, no window is active once the box is gone.
                         QWidget* minutes = WidgetOf(EDvalMM);
                         Note("focus", WinQueryFocus(HWND_DESKTOP) == Find(EDvalMM) && minutes &&
                                               minutes->window()->focusWidget() == minutes
                                           ? "minutes"
                                           : "elsewhere");
                         Note("after refusal", std::string(DialogOpen() ? "open " : "closed ") + Clock());
                         Click(EditCancel);
                       },
                       [] { CloseMainWindow(); },
                   });
  });
  EXPECT_EQ(seen["exit"], "0");
  EXPECT_EQ(seen["kind"], "dialog, transient for the main window, modal, centred");
  EXPECT_EQ(seen["after enter"].substr(0, 13), "closed 12:45:");
  EXPECT_EQ(seen["after escape"].substr(0, 13), "closed 12:45:") << "the hour typed before Escape is not set";
  EXPECT_EQ(seen["box"], "There is no minute 75: minutes run from 0 to 59.");
  EXPECT_EQ(seen["box over"], "dialog");
  EXPECT_EQ(seen["focus"], "minutes");
  EXPECT_EQ(seen["after refusal"].substr(0, 5), "open ");
}

// The palette's texts and the menu entry that opens it come from the language in force.
TEST(QtProgram, PaletteAndItsMenuEntrySpeakTheLanguage) {
  auto seen = RunInChild([] {
    RunProgram([] { return Stored{{"$SYS", "language", "sv"}}; },
               {[] {
                  QWidget* palette = qtdriver::FontPalette();
                  auto* bold = palette->findChild<QCheckBox*>(QStringLiteral("bold"));
                  auto* italic = palette->findChild<QCheckBox*>(QStringLiteral("italic"));
                  Note("palette", palette->windowTitle().toStdString() + " | " +
                                      (bold ? bold->text().toStdString() : "?") + " | " +
                                      (italic ? italic->text().toStdString() : "?"));
                  QWidget* label = WidgetOf(resources::langlabel);
                  QTimer::singleShot(0, [] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    std::string entries;
                    for (QAction* action : menu ? menu->actions() : QList<QAction*>{})
                      entries += action->text().toStdString();
                    Note("menu", entries);
                    if (menu) menu->close();
                  });
                  QContextMenuEvent event(QContextMenuEvent::Mouse, label->rect().center(),
                                          label->mapToGlobal(label->rect().center()));
                  QApplication::sendEvent(label, &event);
                },
                [] { CloseMainWindow(); }});
  });
  EXPECT_EQ(seen["exit"], "0");
  EXPECT_EQ(seen["palette"], "Teckensnitt | Fet | Kursiv");
  EXPECT_EQ(seen["menu"], "Teckensnittspalett...");
}

}  // namespace
