// The whole program on the Qt driver under Qt's offscreen platform: a TZ text typed with
// real key events changes the Zone page's lines, and closing the window ends the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "platform/dos/timesource.h"
#include "platform/drivers/qt/qtdriver.h"
#include "platform/drivers/qt/widgets.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

HWND Find(ULONG id) { return pm::FindWindowById(id); }

// What the widget of a static text shows.
std::string Shown(ULONG id) {
  auto* label = qobject_cast<QLabel*>(qtdriver::WidgetOf(Find(id)));
  return label ? label->text().toStdString() : "<no label>";
}

std::string Lines() {
  return Shown(resources::YTZ) + " / " + Shown(resources::YouAreOn) + " / " +
         Shown(resources::TZerror);
}

// The child's whole run: start, type, look, close. Gives "key=value" lines.
std::string RunTyping(const char* typed) {
  static std::ostringstream seen;
  static std::string text;
  text = typed;
  int argc = 1;
  static char name[] = "velmora";
  static char* argv[] = {name, nullptr};
  platform::InstallTimeSource(platform::MakeVirtualClock({2026, 7, 1, 12, 0, 0, 0}));
  // Ended before the process ends: Qt may not be torn down by the exit handlers.
  std::unique_ptr<pm::Driver> qt = qtdriver::MakeQtDriver(argc, argv);
  pm::SetDriver(qt.get());
  QTimer::singleShot(300, [] {
    const HWND notebook = Find(resources::notebook);
    const auto book = pm::QueryNotebook(notebook);
    if (!book || book->pages.size() != 3) {
      seen << "pages=" << (book ? book->pages.size() : 0) << "\n";
    } else {
      pm::InputPageSelected(notebook, book->pages[1].id);
    }
    seen << "before=" << Lines() << "\n";
    auto* field = qobject_cast<QLineEdit*>(qtdriver::WidgetOf(Find(resources::TZ)));
    if (!field) {
      seen << "field=none\n";
    } else {
      field->setFocus();
      field->selectAll();
      QTest::keyClick(field, Qt::Key_Delete);
      QTest::keyClicks(field, QString::fromStdString(text));
      seen << "field=" << field->text().toStdString() << "\n";
    }
    QTimer::singleShot(300, [] {
      seen << "after=" << Lines() << "\n";
      qtdriver::WidgetOf(Find(resources::BigFrame))->window()->close();
    });
  });
  const int status = VelmoraMain();
  seen << "status=" << status << "\n";
  pm::SetDriver(nullptr);
  qt.reset();
  return seen.str();
}

std::map<std::string, std::string> RunInChild(const char* typed) {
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
    const std::string seen = RunTyping(typed);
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
    auto seen = RunInChild(row.typed);
    EXPECT_EQ(seen["exit"], "0") << row.name;
    EXPECT_EQ(seen["status"], "0") << row.name << ": the program ended when its window closed";
    EXPECT_EQ(seen["field"], row.typed) << row.name;
    EXPECT_EQ(seen["after"], row.after) << row.name;
    EXPECT_NE(seen["before"], seen["after"]) << row.name;
  }
}

}  // namespace
