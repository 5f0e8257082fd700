// The Qt driver: one widget per window, kept in step with the core, and the user's actions
// reported back through the core's input functions.
#include "platform/drivers/qt/qtdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/drivers/qt/firstframe.h"
#include "platform/drivers/qt/notebook.h"
#include "platform/drivers/qt/widgets.h"

namespace qtdriver {

namespace {

using pm::WindowClass;
using pm::WindowInfo;

constexpr char kWindowProperty[] = "velmora.hwnd";
// An entry field with a margin draws it around the text area it was given.
constexpr int kEntryMargin = 2;
constexpr ULONG kAllChanges = pm::ChangeText | pm::ChangeStyle | pm::ChangeRect | pm::ChangeVisible |
                              pm::ChangeEnabled | pm::ChangePresParam | pm::ChangeCheck |
                              pm::ChangeNotebook | pm::ChangeTextLimit | pm::ChangeFocus;
// What the widget that is reporting the user's action re-reads only after the report.
constexpr ULONG kDeferredChanges = pm::ChangeText | pm::ChangeCheck | pm::ChangeNotebook;

// "~Set" marks the mnemonic; Qt's mark is '&', which itself must be doubled.
QString WithMnemonic(const std::string& text) {
  QString in = QString::fromUtf8(text);
  QString out;
  bool marked = false;
  for (QChar c : in) {
    if (c == QLatin1Char('&')) {
      out += QLatin1String("&&");
    } else if (c == QLatin1Char('~') && !marked) {
      out += QLatin1Char('&');
      marked = true;
    } else {
      out += c;
    }
  }
  return out;
}

QString WithoutMnemonic(const std::string& text, bool mnemonic) {
  QString out = QString::fromUtf8(text);
  if (mnemonic) out.remove(QLatin1Char('~'));
  return out;
}

Qt::Alignment StaticAlignment(ULONG style) {
  Qt::Alignment a = (style & DT_CENTER) ? Qt::AlignHCenter : (style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  a |= (style & DT_VCENTER) ? Qt::AlignVCenter : (style & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  return a;
}

// An owned dialog is a dialog to the window manager too: kept above its owner and never
// minimised or maximised on its own.
Qt::WindowFlags FrameFlags(ULONG frame, bool ownedDialog = false) {
  constexpr ULONG kBorders = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_DLGBORDER | FCF_BORDER;
  const Qt::WindowFlags type = ownedDialog ? Qt::Dialog : Qt::Window;
  if (!(frame & kBorders)) return type | Qt::FramelessWindowHint;
  Qt::WindowFlags flags = type | Qt::CustomizeWindowHint;
  if (ownedDialog) frame &= ~(FCF_MINBUTTON | FCF_MAXBUTTON);
  if (frame & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
  if (frame & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (frame & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if (frame & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

QColor Rgb(ULONG rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

bool HasOwn(HWND hwnd, ULONG rgbId, ULONG indexId) {
  return !pm::QueryPresParamBytes(hwnd, rgbId, false).empty() ||
         !pm::QueryPresParamBytes(hwnd, indexId, false).empty();
}

void SetColour(QPalette& palette, QPalette::ColorRole role, QColor colour) {
  palette.setColor(QPalette::Active, role, colour);
  palette.setColor(QPalette::Inactive, role, colour);
}

// A group box as the templates draw it: the frame runs along the whole box and the title
// sits on its top line, so texts placed inside the box are inside the frame.
class GroupFrame final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    constexpr int kIndent = 6, kGap = 2;
    QPainter painter(this);
    QFontMetrics metrics(font());
    QString shown = title();
    constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    int width = shown.isEmpty() ? 0 : style()->itemTextRect(metrics, rect(), kTextFlags, isEnabled(), shown).width();
    QRect titleRect(kIndent, 0, width + 2 * kGap, metrics.height());
    // An etched line, drawn here: styles leave room above their own frame for a title.
    QRect line = rect().adjusted(0, metrics.height() / 2, -2, -2);
    painter.save();
    if (width) painter.setClipRegion(QRegion(rect()).subtracted(titleRect));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(line);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(line.translated(1, 1));
    painter.restore();
    if (width) {
      style()->drawItemText(&painter, titleRect.adjusted(kGap, 0, -kGap, 0), kTextFlags, palette(), isEnabled(),
                            shown, QPalette::WindowText);
    }
  }
};

// A static text whose font is taller than its box grows around the text's place, so that a
// large font is not cut at its top and bottom; the box stays where the core has it.
QRect StaticRect(QRect r, ULONG style, const QFont& font) {
  int extra = QFontMetrics(font).height() - r.height();
  if (extra <= 0 || (style & DT_WORDBREAK)) return r;
  if (style & DT_VCENTER) return r.adjusted(0, -extra / 2, 0, extra - extra / 2);
  if (style & DT_BOTTOM) return r.adjusted(0, -extra, 0, 0);
  return r.adjusted(0, 0, 0, extra);
}

// What was last shown, so that a change that changes nothing costs nothing.
struct Shown {
  std::optional<ULONG> frameFlags;
  std::optional<std::string> font;
  bool coloured = false;
  std::optional<ULONG> foreground;
  std::optional<ULONG> background;
  bool ownBackground = false;
  std::optional<ULONG> tabForeground;
  std::optional<ULONG> tabBackground;
  std::optional<ULONG> pageBackground;
};

struct Entry {
  WindowClass windowClass = WindowClass::Static;
  QPointer<QWidget> widget;
  Shown shown;
  LONG placedHeight = -1;  // the height its children were last placed for
  // A static text's line, width and font when it was last fitted to its box.
  QString fittedText;
  int fittedWidth = -1;
  std::string fittedFont;
};

// The font the core gave the window, before any fitting.
QFont AskedFont(const Entry& entry) {
  std::optional<QFont> font = entry.shown.font ? FontFromName(*entry.shown.font) : std::nullopt;
  return font ? *font : DefaultFont();
}

// A one-line static text wider than its box is drawn in a smaller size of its font, so that
// a wide face shows the whole line (the clock's date in a face wider than the one its box was
// made for) rather than cutting both its ends. Never below this share of the size asked for.
constexpr qreal kSmallestFit = 0.6;

// Measured only when its text, width or font is new, and only once its font is known.
void FitStaticText(Entry& entry, ULONG style) {
  auto* label = static_cast<QLabel*>(entry.widget.data());
  if (!label || !entry.shown.font || (style & DT_WORDBREAK)) return;
  const int room = label->width();
  if (entry.fittedWidth == room && entry.fittedText == label->text() && entry.fittedFont == *entry.shown.font) return;
  entry.fittedWidth = room;
  entry.fittedText = label->text();
  entry.fittedFont = *entry.shown.font;
  const QFont asked = AskedFont(entry);
  QFont font = asked;
  const qreal size = asked.pointSizeF();
  if (room > 0 && size > 0) {
    // Widths do not shrink quite in step with the size: a second look makes sure.
    for (int look = 0; look < 2; ++look) {
      const int width = QFontMetrics(font).horizontalAdvance(label->text());
      if (width <= room) break;
      font.setPointSizeF(std::max(size * kSmallestFit, font.pointSizeF() * room / width));
    }
  }
  if (label->font() != font) label->setFont(font);
}

class QtDriver;
QtDriver* running = nullptr;

class QtDriver final : public pm::Driver {
 public:
  explicit QtDriver(const char* programName) {
    if (!QApplication::instance()) {
      // Qt reads options of its own from the command line ("--display NAME" among them),
      // so it sees only the program's name; the platform comes from QT_QPA_PLATFORM.
      name_ = programName && *programName ? programName : "velmora";
      arguments_ = {name_.data(), nullptr};
      app_ = std::make_unique<QApplication>(argumentCount_, arguments_.data());
      // Widgets lay their text out as they are made, before their own font is given: with
      // the program's font as Qt's default, no other face is loaded for that.
      QApplication::setFont(DefaultFont());
    }
    QApplication::setQuitOnLastWindowClosed(false);
    filter_ = std::make_unique<EventWatch>(*this);
    qApp->installEventFilter(filter_.get());
    WatchFirstFrame();
    running = this;
  }

  ~QtDriver() override {
    qApp->removeEventFilter(filter_.get());
    if (running == this) running = nullptr;
    for (auto& [hwnd, entry] : windows_) delete entry.widget.data();
    windows_.clear();
    DiscardFontPalette();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWidget* Widget(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.widget.data();
  }

  // The box of the font that windows without one of their own are drawn in, whole pixels
  // rounded up, so that the dialog units and the texts in them grow together.
  pm::FontMetrics SystemFont() override {
    QFontMetricsF metrics(DefaultFont());
    auto whole = [](qreal pixels) { return std::max<LONG>(1, static_cast<LONG>(std::ceil(pixels))); };
    return {whole(metrics.averageCharWidth()), whole(metrics.lineSpacing())};
  }

  // The work area, without the panels and docks, so that a window fitted to the screen does
  // not end up under one.
  pm::Size DesktopSize() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {1024, 768};
    const QRect area = screen->availableGeometry();
    return {area.width(), area.height()};
  }

  void WindowCreated(HWND hwnd) override {
    std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
    if (!info || info->windowClass == WindowClass::Desktop) return;
    Applying guard(*this);
    QWidget* parent = Widget(info->parent);
    QWidget* widget = MakeWidget(hwnd, *info, parent);
    widget->setProperty(kWindowProperty, QVariant::fromValue<qulonglong>(hwnd));
    widget->setAcceptDrops(true);
    // The core's first child is the top of the z-order.
    if (parent) widget->lower();
    if (info->windowClass == WindowClass::GroupBox) {
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    Entry entry;
    entry.windowClass = info->windowClass;
    entry.widget = widget;
    windows_[hwnd] = std::move(entry);
    Apply(hwnd, kAllChanges);
    // The notebook was shown before its page area had a widget to colour and place.
    if (info->windowClass == WindowClass::PageArea) Apply(info->parent, pm::ChangeNotebook);
  }

  void WindowChanged(HWND hwnd, ULONG changes) override {
    if (hwnd == reporting_) {
      deferred_ |= changes & kDeferredChanges;
      changes &= ~kDeferredChanges;
    }
    Applying guard(*this);
    Apply(hwnd, changes);
  }

  void WindowDestroyed(HWND hwnd) override {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    QPointer<QWidget> widget = it->second.widget;
    windows_.erase(it);
    if (!widget) return;
    Applying guard(*this);
    widget->setProperty(kWindowProperty, QVariant());
    widget->hide();
    // Not at once: the widget may be inside its own signal (a click that closed its dialog).
    widget->deleteLater();
  }

  // Handles Qt's events batch by batch until one delivers input, Wake is called or the
  // deadline passes. No event loop of its own: quitting one wakes the dispatcher again, four
  // times a second while the clock only ticks.
  void WaitForInput(std::optional<platform::Milliseconds> deadline) override {
    bool done = false;
    QTimer timer;
    if (deadline) {
      platform::Milliseconds left = *deadline - platform::CurrentTimeSource().Monotonic();
      if (left.count() <= 0) {
        QCoreApplication::processEvents();
        return;
      }
      timer.setSingleShot(true);
      timer.setTimerType(Qt::PreciseTimer);
      timer.callOnTimeout([&done] { done = true; });
      timer.start(std::chrono::milliseconds(left));
    }
    const bool outermost = waits_.empty();
    waits_.push_back(&done);
    // Outside every event, widgets the core destroyed can go now; deeper down one of them may
    // still be inside its own signal. What else is posted (a label's repaint) goes first:
    // deletes alone would leave it waiting, and Qt then wakes its loop once more for it.
    // The wait is already counted, so input among the posted events ends it.
    if (outermost) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waits_.pop_back();
  }

  void Wake() override {
    if (!waits_.empty()) *waits_.back() = true;
  }

  void Alarm(ULONG) override { QApplication::beep(); }

  ULONG MessageBox(const pm::MessageBoxRequest& request) override {
    QWidget* parent = Widget(request.owner);
    if (!parent) parent = Widget(request.parent);
    return RunMessageBox(request, parent ? parent->window() : nullptr);
  }

  void DisplayTextsChanged() override { ShowFontPaletteTexts(); }

  bool Screenshot(HWND hwnd, const char* pngPath) override {
    QWidget* widget = Widget(hwnd);
    if (!widget || !pngPath) return false;
    QPixmap picture = widget->grab();
    return !picture.isNull() && picture.save(QString::fromUtf8(pngPath), "PNG");
  }

 private:
  // Sees every event of the application before its widget does.
  class EventWatch final : public QObject {
   public:
    explicit EventWatch(QtDriver& driver) : driver_(driver) {}
    bool eventFilter(QObject* object, QEvent* event) override { return driver_.Watch(object, event); }

   private:
    QtDriver& driver_;
  };

  bool Watch(QObject* object, QEvent* event);
  // Marks a call from the core: what Qt does meanwhile is the core's doing, not the user's.
  struct Applying {
    explicit Applying(QtDriver& d) : driver(d) { ++driver.applying_; }
    ~Applying() { --driver.applying_; }
    QtDriver& driver;
  };

  QWidget* MakeWidget(HWND hwnd, const WindowInfo& info, QWidget* parent);
  // The top-level widget of a top-level dialog's owner, which it is transient for; nullptr
  // when it has none (the main window).
  QWidget* OwnerWindow(const WindowInfo& info) const {
    if (info.windowClass != WindowClass::Dialog || info.owner == HWND_DESKTOP) return nullptr;
    QWidget* owner = Widget(info.owner);
    return owner ? owner->window() : nullptr;
  }
  void Apply(HWND hwnd, ULONG changes);
  void ApplyStyle(HWND hwnd, Entry& entry, const WindowInfo& info);
  void ApplyText(Entry& entry, const WindowInfo& info);
  void ApplyRect(HWND hwnd, Entry& entry, const WindowInfo& info);
  void ApplyVisible(Entry& entry, const WindowInfo& info);
  void ApplyLook(HWND hwnd, Entry& entry);
  void ApplyLookTree(HWND hwnd);
  void ApplyCheck(Entry& entry, const WindowInfo& info);
  void ApplyNotebook(HWND hwnd, Entry& entry);
  void ApplyZOrder(HWND parent);
  void LayoutTabs(HWND notebook);
  QRect QtRect(const WindowInfo& info) const;

  // Reports one user action; the window re-reads what the core made of it.
  template <typename Input>
  bool Report(HWND hwnd, Input input) {
    if (applying_) return false;
    HWND outerReporting = std::exchange(reporting_, hwnd);
    ULONG outerDeferred = std::exchange(deferred_, 0);
    bool delivered = input();
    ULONG reread = std::exchange(deferred_, outerDeferred) | kDeferredChanges;
    reporting_ = outerReporting;
    {
      Applying guard(*this);
      Apply(hwnd, reread);
    }
    if (delivered && !waits_.empty()) *waits_.back() = true;
    return delivered;
  }

  bool HandleWindowEvent(QWidget* widget, HWND hwnd, QEvent* event);
  bool HandleKey(HWND hwnd, const QKeyEvent& key);
  void ShowContextMenu(QWidget* widget, QPoint globalPos);
  void ReportPlacement(QWidget* widget, HWND hwnd);
  void RaiseDialogBlocking(QWidget* blocked);

  struct MouseSeen {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF global;
    bool operator==(const MouseSeen&) const = default;
  };

  std::string name_;
  int argumentCount_ = 1;
  std::array<char*, 2> arguments_{};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<EventWatch> filter_;
  MouseSeen lastMouse_;
  std::unordered_map<HWND, Entry> windows_;
  std::vector<bool*> waits_;  // the innermost wait last
  int applying_ = 0;
  HWND reporting_ = 0;
  ULONG deferred_ = 0;
};

QWidget* QtDriver::MakeWidget(HWND hwnd, const WindowInfo& info, QWidget* parent) {
  switch (info.windowClass) {
    case WindowClass::Static:
      return new QLabel(parent);
    case WindowClass::GroupBox:
      return new GroupFrame(parent);
    case WindowClass::EntryField: {
      auto* field = new QLineEdit(parent);
      QObject::connect(field, &QLineEdit::textEdited, field, [this, hwnd](const QString& text) {
        Report(hwnd, [&] { return pm::InputTextEdited(hwnd, text.toUtf8().constData()); });
      });
      return field;
    }
    case WindowClass::PushButton: {
      auto* button = new QPushButton(parent);
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, button,
                       [this, hwnd] { Report(hwnd, [&] { return pm::InputButtonPressed(hwnd); }); });
      return button;
    }
    case WindowClass::RadioButton: {
      auto* radio = new QRadioButton(parent);
      // The core checks the group; Qt's own exclusivity would fight it.
      radio->setAutoExclusive(false);
      QObject::connect(radio, &QRadioButton::clicked, radio,
                       [this, hwnd] { Report(hwnd, [&] { return pm::InputRadioChosen(hwnd); }); });
      return radio;
    }
    case WindowClass::CheckBox: {
      auto* box = new QCheckBox(parent);
      QObject::connect(box, &QCheckBox::clicked, box,
                       [this, hwnd] { Report(hwnd, [&] { return pm::InputButtonPressed(hwnd); }); });
      return box;
    }
    case WindowClass::Notebook: {
      auto* notebook = new NotebookWidget(parent);
      QObject::connect(notebook->Tabs(), &QTabBar::currentChanged, notebook, [this, hwnd, notebook](int index) {
        if (index < 0 || index >= static_cast<int>(notebook->pageIds.size())) return;
        ULONG page = notebook->pageIds[index];
        Report(hwnd, [&] { return pm::InputPageSelected(hwnd, page); });
      });
      return notebook;
    }
    case WindowClass::Dialog:
      if (!parent) {
        QWidget* owner = OwnerWindow(info);
        return new QWidget(owner, FrameFlags(info.frameFlags, owner != nullptr));
      }
      return new QWidget(parent);
    default:
      return new QWidget(parent);
  }
}

void QtDriver::Apply(HWND hwnd, ULONG changes) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !it->second.widget || !changes) return;
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  if (!info) return;
  Entry& entry = it->second;
  QWidget* widget = entry.widget;

  if (changes & pm::ChangeParent) {
    QWidget* parent = Widget(info->parent);
    QWidget* owner = parent ? nullptr : OwnerWindow(*info);
    if (widget->parentWidget() != (parent ? parent : owner)) {
      widget->setParent(parent ? parent : owner, parent ? Qt::Widget : FrameFlags(info->frameFlags, owner));
      entry.shown.frameFlags = parent ? std::nullopt : std::optional<ULONG>(info->frameFlags);
      widget->setMinimumSize(0, 0);
      widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      if (parent) widget->lower();
    }
    changes |= pm::ChangeRect | pm::ChangeVisible | pm::ChangeStyle | pm::ChangeEnabled;
    ApplyLookTree(hwnd);
  }
  if (changes & pm::ChangeStyle) ApplyStyle(hwnd, entry, *info);
  if (changes & pm::ChangeText) ApplyText(entry, *info);
  if ((changes & pm::ChangeTextLimit) && entry.windowClass == WindowClass::EntryField) {
    // Bytes are never fewer than UTF-16 units, so the core's limit in bytes lets through at
    // least what fits; the core cuts the rest and this field re-reads it.
    static_cast<QLineEdit*>(widget)->setMaxLength(static_cast<int>(std::min<ULONG>(info->textLimit, 32767)));
  }
  if (changes & pm::ChangeRect) ApplyRect(hwnd, entry, *info);
  if (changes & pm::ChangePresParam) ApplyLook(hwnd, entry);
  if (changes & pm::ChangeCheck) ApplyCheck(entry, *info);
  if (changes & pm::ChangeNotebook) ApplyNotebook(hwnd, entry);
  if (changes & pm::ChangeEnabled) widget->setEnabled(info->enabled);
  if (changes & pm::ChangeZOrder) ApplyZOrder(info->parent);
  if (changes & pm::ChangeVisible) ApplyVisible(entry, *info);
  if ((changes & pm::ChangeFocus) && WinQueryFocus(HWND_DESKTOP) == hwnd && !widget->hasFocus()) {
    widget->setFocus(Qt::OtherFocusReason);
  }
  if (changes & pm::ChangeActive) {
    widget->window()->raise();
    widget->window()->activateWindow();
  }
}

void QtDriver::ApplyStyle(HWND hwnd, Entry& entry, const WindowInfo& info) {
  QWidget* widget = entry.widget;
  switch (entry.windowClass) {
    case WindowClass::Static: {
      auto* label = static_cast<QLabel*>(widget);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(StaticAlignment(info.style));
      label->setWordWrap(info.style & DT_WORDBREAK);
      break;
    }
    case WindowClass::EntryField: {
      auto* field = static_cast<QLineEdit*>(widget);
      field->setAlignment((info.style & ES_CENTER) ? Qt::AlignHCenter
                          : (info.style & ES_RIGHT) ? Qt::AlignRight
                                                    : Qt::AlignLeft);
      field->setReadOnly(info.style & ES_READONLY);
      field->setEchoMode((info.style & ES_UNREADABLE) ? QLineEdit::Password : QLineEdit::Normal);
      field->setFrame(info.style & ES_MARGIN);
      break;
    }
    case WindowClass::PushButton:
      static_cast<QPushButton*>(widget)->setDefault(info.style & BS_DEFAULT);
      break;
    case WindowClass::Notebook:
      LayoutTabs(hwnd);
      break;
    case WindowClass::Dialog:
      // New window flags make Qt hide the window and build it again: only on a real change.
      if (widget->isWindow() && entry.shown.frameFlags != info.frameFlags) {
        bool first = !entry.shown.frameFlags.has_value();
        entry.shown.frameFlags = info.frameFlags;
        if (!first) {
          bool visible = widget->isVisible();
          widget->setWindowFlags(FrameFlags(info.frameFlags, OwnerWindow(info)));
          if (visible) widget->show();
        }
      }
      break;
    default:
      break;
  }
}

void QtDriver::ApplyText(Entry& entry, const WindowInfo& info) {
  QWidget* widget = entry.widget;
  switch (entry.windowClass) {
    case WindowClass::Static: {
      auto* label = static_cast<QLabel*>(widget);
      QString text = WithoutMnemonic(info.text, info.style & DT_MNEMONIC);
      if (label->text() != text) {
        label->setText(text);
        FitStaticText(entry, info.style);
      }
      break;
    }
    case WindowClass::GroupBox: {
      auto* box = static_cast<QGroupBox*>(widget);
      QString text = WithMnemonic(info.text);
      if (box->title() != text) box->setTitle(text);
      break;
    }
    case WindowClass::EntryField: {
      auto* field = static_cast<QLineEdit*>(widget);
      QString text = QString::fromUtf8(info.text);
      if (field->text() != text) {
        int cursor = field->cursorPosition();
        field->setText(text);
        field->setCursorPosition(std::min<int>(cursor, text.size()));
      }
      break;
    }
    case WindowClass::PushButton:
    case WindowClass::RadioButton:
    case WindowClass::CheckBox: {
      auto* button = static_cast<QAbstractButton*>(widget);
      QString text = WithMnemonic(info.text);
      if (button->text() != text) button->setText(text);
      break;
    }
    case WindowClass::Dialog:
      if (widget->isWindow()) widget->setWindowTitle(QString::fromUtf8(info.text));
      break;
    default:
      break;
  }
}

QRect QtDriver::QtRect(const WindowInfo& info) const {
  std::optional<WindowInfo> parent = pm::QueryWindowInfo(info.parent ? info.parent : HWND_DESKTOP);
  LONG parentHeight = parent ? parent->rect.cy : 0;
  const pm::Rect& r = info.rect;
  return {r.x, parentHeight - r.y - r.cy, r.cx, r.cy};
}

// A frame or dialog on the desktop: maximised, minimised, or at its place and size.
void PlaceTopLevel(QWidget* widget, const WindowInfo& info, QRect r) {
  if (info.style & WS_MAXIMIZED) {
    if (widget->isVisible() && !widget->isMaximized()) widget->showMaximized();
    return;
  }
  if (info.style & WS_MINIMIZED) {
    if (widget->isVisible() && !widget->isMinimized()) widget->showMinimized();
    return;
  }
  if (widget->isVisible() && (widget->isMaximized() || widget->isMinimized())) widget->showNormal();
  if (info.frameFlags & FCF_SIZEBORDER) {
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    widget->setFixedSize(r.size());
  }
  if (widget->geometry() != r) widget->setGeometry(r);
}

void QtDriver::ApplyRect(HWND hwnd, Entry& entry, const WindowInfo& info) {
  QWidget* widget = entry.widget;
  QRect r = QtRect(info);
  if (widget->isWindow()) {
    PlaceTopLevel(widget, info, r);
  } else {
    if (entry.windowClass == WindowClass::EntryField && (info.style & ES_MARGIN)) {
      r.adjust(-kEntryMargin, -kEntryMargin, kEntryMargin, kEntryMargin);
    }
    if (entry.windowClass == WindowClass::Static) {
      r = StaticRect(r, info.style, AskedFont(entry));
      // Of a fixed size, a label whose text changes asks its parent for no new layout.
      if (widget->minimumSize() != r.size() || widget->maximumSize() != r.size()) widget->setFixedSize(r.size());
    }
    if (widget->geometry() != r) widget->setGeometry(r);
    if (entry.windowClass == WindowClass::Static) FitStaticText(entry, info.style);
  }
  if (entry.windowClass == WindowClass::Notebook) LayoutTabs(hwnd);
  if (entry.windowClass == WindowClass::PageArea) LayoutTabs(info.parent);
  // Children keep their distance from the bottom edge, so a new height moves them all.
  if (std::exchange(entry.placedHeight, info.rect.cy) != info.rect.cy) {
    for (HWND child : pm::QueryChildren(hwnd)) {
      auto it = windows_.find(child);
      std::optional<WindowInfo> childInfo = pm::QueryWindowInfo(child);
      if (it != windows_.end() && it->second.widget && childInfo) ApplyRect(child, it->second, *childInfo);
    }
  }
}

void QtDriver::ApplyVisible(Entry& entry, const WindowInfo& info) {
  QWidget* widget = entry.widget;
  if (widget->isWindow() && info.visible) {
    if (widget->isVisible()) return;
    // A dialog that blocks its owner is modal to the window manager as well.
    if (QWidget* owner = OwnerWindow(info)) {
      std::optional<WindowInfo> ownerInfo = pm::QueryWindowInfo(WindowOf(owner));
      widget->setWindowModality(ownerInfo && ownerInfo->inputBlocked ? Qt::WindowModal : Qt::NonModal);
    }
    if (info.style & WS_MAXIMIZED) {
      widget->showMaximized();
    } else if (info.style & WS_MINIMIZED) {
      widget->showMinimized();
    } else {
      widget->show();
    }
    return;
  }
  // Qt shows a child with its parent, as the core's own visibility bit means.
  widget->setVisible(info.visible);
}

void QtDriver::ApplyLook(HWND hwnd, Entry& entry) {
  QWidget* widget = entry.widget;
  Shown& shown = entry.shown;
  std::string font = pm::QueryFont(hwnd);
  if (shown.font != font) {
    shown.font = font;
    std::optional<QFont> resolved = FontFromName(font);
    widget->setFont(resolved ? *resolved : DefaultFont());
    std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
    if (entry.windowClass == WindowClass::Static && info) ApplyRect(hwnd, entry, *info);
  }

  std::optional<ULONG> foreground = pm::QueryForeground(hwnd);
  std::optional<ULONG> background = pm::QueryBackground(hwnd);
  bool ownBackground = HasOwn(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX);
  if (shown.coloured && shown.foreground == foreground && shown.background == background &&
      shown.ownBackground == ownBackground) {
    return;
  }
  shown.coloured = true;
  shown.foreground = foreground;
  shown.background = background;
  shown.ownBackground = ownBackground;
  QPalette palette = QApplication::palette(widget);
  if (foreground) {
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      SetColour(palette, role, Rgb(*foreground));
    }
  }
  bool field = entry.windowClass == WindowClass::EntryField;
  if (background) {
    SetColour(palette, QPalette::Window, Rgb(*background));
    SetColour(palette, QPalette::Button, Rgb(*background));
    // A field shows an inherited background around it, its own inside.
    if (!field || ownBackground) SetColour(palette, QPalette::Base, Rgb(*background));
  }
  widget->setPalette(palette);
  // A static text fills its box only in a colour of its own: one it inherits is already
  // behind it, and filling would hide a group box's frame that runs under it.
  bool container = entry.windowClass == WindowClass::Dialog || entry.windowClass == WindowClass::Notebook;
  bool fills = container || (entry.windowClass == WindowClass::Static && ownBackground);
  widget->setAutoFillBackground(fills && background.has_value());
}

void QtDriver::ApplyLookTree(HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it != windows_.end() && it->second.widget) ApplyLook(hwnd, it->second);
  for (HWND child : pm::QueryChildren(hwnd)) ApplyLookTree(child);
}

void QtDriver::ApplyCheck(Entry& entry, const WindowInfo& info) {
  if (entry.windowClass == WindowClass::RadioButton) {
    auto* radio = static_cast<QRadioButton*>(entry.widget.data());
    if (radio->isChecked() != (info.checkState != 0)) radio->setChecked(info.checkState != 0);
  } else if (entry.windowClass == WindowClass::CheckBox) {
    auto* box = static_cast<QCheckBox*>(entry.widget.data());
    Qt::CheckState state = info.checkState == 0   ? Qt::Unchecked
                           : info.checkState == 1 ? Qt::Checked
                                                  : Qt::PartiallyChecked;
    if (state == Qt::PartiallyChecked) box->setTristate(true);
    if (box->checkState() != state) box->setCheckState(state);
  }
}

void QtDriver::ApplyNotebook(HWND hwnd, Entry& entry) {
  if (entry.windowClass != WindowClass::Notebook) return;
  std::optional<pm::NotebookInfo> book = pm::QueryNotebook(hwnd);
  if (!book) return;
  auto* notebook = static_cast<NotebookWidget*>(entry.widget.data());
  TabBar* tabs = notebook->Tabs();
  QSignalBlocker quiet(tabs);

  std::vector<ULONG> ids;
  for (const pm::NotebookPage& page : book->pages) ids.push_back(page.id);
  if (ids != notebook->pageIds) {
    while (tabs->count()) tabs->removeTab(0);
    for (std::size_t i = 0; i < ids.size(); ++i) tabs->addTab(QString());
    notebook->pageIds = ids;
  }
  int top = -1;
  for (int i = 0; i < static_cast<int>(book->pages.size()); ++i) {
    QString text = WithMnemonic(book->pages[i].tabText);
    if (tabs->tabText(i) != text) tabs->setTabText(i, text);
    if (book->pages[i].id == book->topPage) top = i;
  }
  if (top >= 0 && tabs->currentIndex() != top) tabs->setCurrentIndex(top);
  tabs->SetTabSize({book->majorTab.cx, book->majorTab.cy});

  Shown& shown = entry.shown;
  if (shown.tabForeground != book->majorTabForeground || shown.tabBackground != book->majorTabBackground) {
    shown.tabForeground = book->majorTabForeground;
    shown.tabBackground = book->majorTabBackground;
    QPalette palette = QApplication::palette(tabs);
    if (book->majorTabBackground) {
      SetColour(palette, QPalette::Button, Rgb(*book->majorTabBackground));
      SetColour(palette, QPalette::Window, Rgb(*book->majorTabBackground));
    }
    if (book->majorTabForeground) {
      SetColour(palette, QPalette::WindowText, Rgb(*book->majorTabForeground));
      SetColour(palette, QPalette::ButtonText, Rgb(*book->majorTabForeground));
    }
    tabs->setPalette(palette);
  }
  for (int i = 0; i < tabs->count(); ++i) {
    QColor colour = book->majorTabForeground ? Rgb(*book->majorTabForeground) : QColor();
    if (tabs->tabTextColor(i) != colour) tabs->setTabTextColor(i, colour);
  }
  QWidget* area = Widget(book->pageArea);
  if (area && shown.pageBackground != book->pageBackground) {
    shown.pageBackground = book->pageBackground;
    QPalette palette = area->palette();
    if (book->pageBackground) SetColour(palette, QPalette::Window, Rgb(*book->pageBackground));
    area->setPalette(palette);
    area->setAutoFillBackground(book->pageBackground.has_value());
  }
  LayoutTabs(hwnd);
}

// The tabs take the strip of the notebook that the page area leaves free.
void QtDriver::LayoutTabs(HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || it->second.windowClass != WindowClass::Notebook || !it->second.widget) return;
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  std::optional<pm::NotebookInfo> book = pm::QueryNotebook(hwnd);
  if (!info || !book) return;
  std::optional<WindowInfo> area = pm::QueryWindowInfo(book->pageArea);
  if (!area) return;
  TabBar* tabs = static_cast<NotebookWidget*>(it->second.widget.data())->Tabs();
  int width = info->rect.cx, height = info->rect.cy;
  QRect page(area->rect.x, height - area->rect.y - area->rect.cy, area->rect.cx, area->rect.cy);
  QTabBar::Shape shape;
  QRect strip;
  ULONG style = info->style;
  if (style & (BKS_MAJORTABTOP | BKS_TABBEDDIALOG)) {
    shape = QTabBar::RoundedNorth;
    strip = QRect(0, 0, width, page.top());
  } else if (style & BKS_MAJORTABBOTTOM) {
    shape = QTabBar::RoundedSouth;
    strip = QRect(0, page.bottom() + 1, width, height - page.bottom() - 1);
  } else if (style & BKS_MAJORTABLEFT) {
    shape = QTabBar::RoundedWest;
    strip = QRect(0, 0, page.left(), height);
  } else {
    shape = QTabBar::RoundedEast;
    strip = QRect(page.right() + 1, 0, width - page.right() - 1, height);
  }
  if (tabs->shape() != shape) tabs->setShape(shape);
  if (tabs->geometry() != strip) tabs->setGeometry(strip);
  tabs->raise();
}

void QtDriver::ApplyZOrder(HWND parent) {
  std::vector<HWND> children = pm::QueryChildren(parent);
  // From the bottom up, each raised above the ones before it.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (QWidget* widget = Widget(*it); widget && !widget->isWindow()) widget->raise();
  }
  for (HWND child : children) {
    auto found = windows_.find(child);
    if (found != windows_.end() && found->second.windowClass == WindowClass::GroupBox && found->second.widget) {
      found->second.widget->lower();
    }
  }
}

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

bool IsPaletteShortcut(const QKeyEvent& key) {
  return key.key() == Qt::Key_F && (key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
                                       (Qt::ControlModifier | Qt::ShiftModifier);
}

bool Watched(QEvent::Type type) {
  switch (type) {
    case QEvent::Close:
    case QEvent::FocusIn:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      return true;
    default:
      return IsUserInput(type);
  }
}

bool QtDriver::Watch(QObject* object, QEvent* event) {
  if (!Watched(event->type())) return false;
  if (event->type() == QEvent::KeyPress && IsPaletteShortcut(*static_cast<QKeyEvent*>(event))) {
    if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) ToggleFontPalette();
    return true;
  }
  if (!object->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(object);
  HWND hwnd = WindowOf(widget);
  if (!hwnd) return false;
  return HandleWindowEvent(widget, hwnd, event);
}

bool QtDriver::HandleWindowEvent(QWidget* widget, HWND hwnd, QEvent* event) {
  QWidget* shown = Widget(hwnd);
  if (!shown) return false;
  if (IsUserInput(event->type())) {
    std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
    // A window a modal dialog blocks takes nothing from the user; a click brings the
    // dialog to the front.
    if (!info || info->inputBlocked) {
      if (info && event->type() == QEvent::MouseButtonPress) RaiseDialogBlocking(shown->window());
      event->ignore();
      return true;
    }
  }
  switch (event->type()) {
    case QEvent::Close:
      if (widget != shown || !shown->isWindow()) return false;
      // The window decides: WM_CLOSE, and the core destroys or hides it if it wants to.
      event->ignore();
      Report(hwnd, [&] { return pm::InputCloseRequested(hwnd); });
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::RightButton) return false;
      // A press the window under the mouse ignored goes on to its parents as a copy.
      MouseSeen seen{event->type(), mouse->timestamp(), mouse->globalPosition()};
      if (seen == lastMouse_) return false;
      lastMouse_ = seen;
      QPoint at = widget->mapTo(shown, mouse->position().toPoint());
      ULONG msg = event->type() == QEvent::MouseButtonPress ? WM_BUTTON2DOWN : WM_BUTTON2UP;
      Report(hwnd, [&] { return pm::InputMouse(hwnd, msg, at.x(), shown->height() - 1 - at.y()); });
      return false;
    }
    case QEvent::KeyPress:
      return HandleKey(hwnd, *static_cast<QKeyEvent*>(event));
    case QEvent::ContextMenu:
      ShowContextMenu(widget, static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (!drag->mimeData()->hasFormat(QString::fromLatin1(kFontMimeType))) return false;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QByteArray font = drop->mimeData()->data(QString::fromLatin1(kFontMimeType));
      if (font.isEmpty()) return false;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      Report(hwnd, [&] { return pm::InputFontDropped(hwnd, font.constData()); });
      return true;
    }
    case QEvent::FocusIn:
      if (widget == shown && WinQueryFocus(HWND_DESKTOP) != hwnd && widget->focusPolicy() != Qt::NoFocus) {
        Report(hwnd, [&] { return pm::InputFocusMoved(hwnd); });
      }
      return false;
    case QEvent::Move:
    case QEvent::Resize:
      if (widget == shown && shown->isWindow() && event->spontaneous()) ReportPlacement(shown, hwnd);
      return false;
    case QEvent::WindowStateChange: {
      if (widget != shown || !shown->isWindow() || applying_) return false;
      std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
      if (!info) return false;
      Qt::WindowStates state = shown->windowState();
      ULONG fl = 0;
      if ((state & Qt::WindowMaximized) && !(info->style & WS_MAXIMIZED)) fl = SWP_MAXIMIZE;
      if ((state & Qt::WindowMinimized) && !(info->style & WS_MINIMIZED)) fl = SWP_MINIMIZE;
      if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized)) && (info->style & (WS_MAXIMIZED | WS_MINIMIZED))) {
        fl = SWP_RESTORE;
      }
      if (fl) Report(hwnd, [&] { return pm::InputWindowPlaced(hwnd, info->rect, fl); });
      return false;
    }
    default:
      return false;
  }
}

// A dialog owned by another window: the one Escape cancels. The main window is not one.
HWND OwnedDialog(HWND hwnd) {
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  while (info && info->parent != HWND_DESKTOP && info->parent != 0) {
    hwnd = info->parent;
    info = pm::QueryWindowInfo(hwnd);
  }
  if (!info || info->windowClass != WindowClass::Dialog) return 0;
  return info->owner != HWND_DESKTOP && pm::QueryWindowInfo(info->owner) ? hwnd : 0;
}

// Escape cancels an owned dialog; Enter presses the default push button. Other keys are the
// widget's own.
bool QtDriver::HandleKey(HWND hwnd, const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (key.key() == Qt::Key_Escape) {
    HWND dialog = OwnedDialog(hwnd);
    return dialog && Report(dialog, [&] { return pm::InputCommand(dialog, DID_CANCEL); });
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    return Report(hwnd, [&] { return pm::InputEnterPressed(hwnd); });
  }
  return false;
}

void QtDriver::RaiseDialogBlocking(QWidget* blocked) {
  for (auto& [hwnd, entry] : windows_) {
    QWidget* window = entry.widget;
    if (!window || !window->isWindow() || window == blocked || !window->isVisible()) continue;
    std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
    QWidget* owner = info ? Widget(info->owner) : nullptr;
    if (info && !info->inputBlocked && owner && owner->window() == blocked) {
      window->raise();
      window->activateWindow();
    }
  }
}

void QtDriver::ReportPlacement(QWidget* widget, HWND hwnd) {
  if (applying_ || !widget->isVisible() || widget->isMaximized() || widget->isMinimized()) return;
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  std::optional<WindowInfo> desktop = pm::QueryWindowInfo(HWND_DESKTOP);
  if (!info || !desktop) return;
  QRect g = widget->geometry();
  pm::Rect rect{g.x(), desktop->rect.cy - g.y() - g.height(), g.width(), g.height()};
  // Wayland keeps a window's place from it: only the size is real, the top edge stays put.
  static const bool placed = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (!placed) rect = {info->rect.x, info->rect.y + info->rect.cy - g.height(), g.width(), g.height()};
  if (rect == info->rect) return;
  Report(hwnd, [&] { return pm::InputWindowPlaced(hwnd, rect, SWP_MOVE | SWP_SIZE); });
}

void QtDriver::ShowContextMenu(QWidget* widget, QPoint globalPos) {
  std::unique_ptr<QMenu> menu;
  if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    menu.reset(field->createStandardContextMenu());
    menu->addSeparator();
  } else {
    menu = std::make_unique<QMenu>();
  }
  QAction* palette = menu->addAction(QString::fromStdString(pm::QueryDisplayTexts().fontPalette));
  palette->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
  QObject::connect(palette, &QAction::triggered, [] { ToggleFontPalette(); });
  menu->exec(globalPos);
}

}  // namespace

QWidget* WidgetOf(HWND hwnd) { return running ? running->Widget(hwnd) : nullptr; }

HWND WindowOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant hwnd = w->property(kWindowProperty);
    if (hwnd.isValid()) return static_cast<HWND>(hwnd.toULongLong());
    if (w->isWindow()) break;
  }
  return 0;
}

std::unique_ptr<pm::Driver> MakeQtDriver(int& argc, char** argv) {
  // Qt stops the process when it finds no platform to open; say so instead.
  bool somewhere = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
                   !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (!QApplication::instance() && !somewhere) return nullptr;
  return std::make_unique<QtDriver>(argc > 0 && argv ? argv[0] : nullptr);
}

}  // namespace qtdriver
