// Watches for the first painted widget and reports the frame once Qt has flushed it.
#include "platform/drivers/qt/firstframe.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "platform/drivers/firstframe.h"

namespace qtdriver {

namespace {

class FirstPaint final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && object->isWidgetType()) {
      qApp->removeEventFilter(this);
      // Qt paints every widget of the window and then flushes it; a posted call runs after that.
      QTimer::singleShot(0, this, [this] {
        drivers::ReportFirstFrame();
        deleteLater();
      });
    }
    return false;
  }
};

}  // namespace

void WatchFirstFrame() {
  if (!qApp || qEnvironmentVariableIsEmpty("VELMORA_FIRST_FRAME_FD")) return;
  qApp->installEventFilter(new FirstPaint(qApp));
}

}  // namespace qtdriver
