// The Qt side of the Qt driver, shared by its files and its tests: the widget behind a
// window, fonts from the "size.Face[.attribute]" form, the font palette and message boxes.
#pragma once

#include <QFont>
#include <QMimeData>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "platform/pm/driver.h"

namespace qtdriver {

// A font dragged from the palette carries its "size.Face[.attribute]" text under this type.
inline constexpr char kFontMimeType[] = "application/x-velmora-font";

// The widget that shows the window, or nullptr (the desktop, no Qt driver running).
QWidget* WidgetOf(HWND hwnd);
// The window shown by the widget or by the nearest parent that shows one; 0 for none.
HWND WindowOf(const QWidget* widget);

// "8.Helv", "14.Helvetica.Bold": the face itself when installed, otherwise an installed font
// of its kind (sans, serif or fixed pitch) with the same widths, else the nearest of its
// kind. Empty for a text that is not a font name.
std::optional<QFont> FontFromName(const std::string& text);

// The system font: shown by a window that names no font of its own, and its character box
// gives the dialog units. A 10-point sans, whose box is 8 x 15 pixels at 96 dpi.
inline constexpr char kDefaultFont[] = "10.System Proportional";
QFont DefaultFont();

// The palette window (created hidden on first use) and what one of its fonts carries.
QWidget* FontPalette();
void ToggleFontPalette();
void DiscardFontPalette();
// Gives an open palette the texts pm::QueryDisplayTexts has now.
void ShowFontPaletteTexts();
QMimeData* FontMimeData(const QString& fontName);

// Shows a modal message box for `request` and gives the MBID_ of the button chosen.
ULONG RunMessageBox(const pm::MessageBoxRequest& request, QWidget* parent);

}  // namespace qtdriver
