// Message boxes: the MB_ style's buttons, icon and default button on a QMessageBox.
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <utility>
#include <vector>

#include "platform/drivers/qt/widgets.h"

namespace qtdriver {

namespace {

// The buttons of each MB_ button choice, by the MBID_ they give, left to right.
const std::array<std::vector<ULONG>, 9> kLayouts{{
    {MBID_OK},                            // MB_OK
    {MBID_OK, MBID_CANCEL},               // MB_OKCANCEL
    {MBID_RETRY, MBID_CANCEL},            // MB_RETRYCANCEL
    {MBID_ABORT, MBID_RETRY, MBID_IGNORE},  // MB_ABORTRETRYIGNORE
    {MBID_YES, MBID_NO},                  // MB_YESNO
    {MBID_YES, MBID_NO, MBID_CANCEL},     // MB_YESNOCANCEL
    {MBID_CANCEL},                        // MB_CANCEL
    {MBID_ENTER},                         // MB_ENTER
    {MBID_ENTER, MBID_CANCEL},            // MB_ENTERCANCEL
}};

// Qt supplies the text and role of its standard buttons; MBID_ENTER has no standard counterpart,
// so it takes the default case with a text of its own. The box owns the button returned.
QAbstractButton* AddButton(QMessageBox& box, ULONG id) {
  switch (id) {
    case MBID_OK: return box.addButton(QMessageBox::Ok);
    case MBID_CANCEL: return box.addButton(QMessageBox::Cancel);
    case MBID_ABORT: return box.addButton(QMessageBox::Abort);
    case MBID_RETRY: return box.addButton(QMessageBox::Retry);
    case MBID_IGNORE: return box.addButton(QMessageBox::Ignore);
    case MBID_YES: return box.addButton(QMessageBox::Yes);
    case MBID_NO: return box.addButton(QMessageBox::No);
    case MBID_HELP: return box.addButton(QMessageBox::Help);
    default: return box.addButton(QStringLiteral("Enter"), QMessageBox::AcceptRole);
  }
}

// Only the MB_ICONS bits count here, so a style that names no icon reaches NoIcon.
QMessageBox::Icon IconOf(ULONG style) {
  switch (style & MB_ICONS) {
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    case MB_ICONHAND: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

ULONG RunMessageBox(const pm::MessageBoxRequest& request, QWidget* parent) {
  // The button bits serve directly as the index into kLayouts, so its rows must stay in the order
  // of the MB_ values. A choice of 9 or more has no row and gives MBID_ERROR before any box
  // appears.
  ULONG choice = request.style & MB_BUTTONS;
  if (choice >= kLayouts.size()) return MBID_ERROR;
  std::vector<ULONG> ids = kLayouts[choice];
  if (request.style & MB_HELP) ids.push_back(MBID_HELP);

  QMessageBox box(parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(request.caption ? QString::fromUtf8(request.caption) : QString());
  // Left to itself, Qt guesses the format, and a text that looks like HTML would lose its tags.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(request.text));
  box.setIcon(IconOf(request.style));

  std::vector<std::pair<QAbstractButton*, ULONG>> buttons;
  for (ULONG id : ids) buttons.emplace_back(AddButton(box, id), id);
  // Shifted down, the bits count buttons from 0 in kLayouts order: MB_DEFBUTTON2 gives 1, which is
  // No for MB_YESNO. An index past the last button leaves the default to Qt.
  std::size_t defaultIndex = (request.style & (MB_DEFBUTTON2 | MB_DEFBUTTON3)) >> 8;
  if (defaultIndex < buttons.size()) {
    box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));
  }
  // Escape gives Cancel where there is one, else the only button.
  for (auto& [button, id] : buttons) {
    if (id == MBID_CANCEL) box.setEscapeButton(button);
  }
  if (!box.escapeButton() && ids.size() == 1) box.setEscapeButton(buttons.front().first);

  box.exec();
  // The clicked button is matched by pointer, since it carries no MBID_ itself. If the box ended
  // without one, nothing matches and the result is MBID_ERROR.
  for (auto& [button, id] : buttons) {
    if (button == box.clickedButton()) return id;
  }
  return MBID_ERROR;
}

}  // namespace qtdriver
