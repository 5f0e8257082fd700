// The yardstick for Velmora's idle cost: a notebook page with two fixed-size labels, the date
// set every 250 ms and the time whenever its second changes.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTimer>

#include "platform/drivers/qt/firstframe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qtdriver::WatchFirstFrame();

  QTabWidget tabs;
  tabs.setWindowTitle(QStringLiteral("Minimal clock"));
  auto* page = new QWidget;
  QFont font = QApplication::font();
  font.setPointSize(14);
  auto* date = new QLabel(page);
  auto* time = new QLabel(page);
  int top = 20;
  for (QLabel* label : {date, time}) {
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(320, 32);
    label->move(20, top);
    top += 48;
  }
  tabs.addTab(page, QStringLiteral("Clock"));

  qint64 shownSecond = -1;
  auto tick = [&] {
    QDateTime now = QDateTime::currentDateTime();
    date->setText(QLocale().toString(now.date(), QLocale::LongFormat));
    qint64 second = now.toSecsSinceEpoch();
    if (second != shownSecond) {
      shownSecond = second;
      time->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
    }
  };
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, tick);
  tick();
  timer.start(250);
  tabs.resize(360, 160);
  tabs.show();
  return app.exec();
}
