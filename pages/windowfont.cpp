// A chosen font given to a window and to the controls inside it.
#include "pages/windowfont.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "pages/fontstore.h"
#include "pages/frame.h"
#include "pages/text.h"
#include "platform/pm/driver.h"
#include "resources/templates.h"

namespace {

using FontText = std::array<char, FontCapacity>;

// "14" and the face and style of `chosen`: "14.DejaVu Serif.Italic".
std::string AtSize(pm::FontName chosen, int size) {
  // The parameter is a copy, so the caller's parsed font keeps its size for the next control.
  chosen.pointSize = size;
  return pm::FontNameText(chosen);
}

// Compares the font the control reports with the one it should get and sets it only on a
// difference.
void GiveControl(HWND control, const FontText& font, const pm::FontName& chosen, bool keepSize) {
  FontText own{};
  pages::QueryOwnFont(control, own);
  const std::optional<pm::FontName> current = pm::ParseFontName(own.data());
  FontText wanted = font;
  // With "10.Courier" chosen, a control now at "24.Helv" gets "24.Courier"; one whose current font
  // does not parse takes the chosen font, size included.
  if (keepSize && current) pages::CopyText(AtSize(chosen, current->pointSize).c_str(), wanted);
  if (pages::SameText(own, wanted)) return;
  WinSetPresParam(control, PP_FONTNAMESIZE, FontCapacity, wanted.data());
}

// The font the window's template gives the control, or nullptr.
const char* TemplateFont(HWND window, ULONG controlId) {
  // The window's own id selects the template, so a window without one yields nullptr and its
  // controls stay as they are.
  const pm::DialogTemplate* dialog = resources::FindDialogTemplate(WinQueryWindowUShort(window, QWS_ID));
  if (!dialog) return nullptr;
  const auto control = std::ranges::find(dialog->controls, controlId, &pm::ControlTemplate::id);
  return control == dialog->controls.end() ? nullptr : control->font;
}

}  // namespace

void GiveWindowFont(HWND window, const char* font, std::span<const ULONG> keepSize) {
  FontText buffer{};
  if (font) pages::CopyText(font, buffer);
  WinSetPresParam(window, PP_FONTNAMESIZE, FontCapacity, buffer.data());
  const std::optional<pm::FontName> chosen = pm::ParseFontName(buffer.data());
  // A font that does not parse counts as no choice too, which is what makes dereferencing `chosen`
  // in the loop valid.
  const bool templates = !chosen || pages::SameText(buffer, DefaultWindowFont);
  for (HWND control = WinQueryWindow(window, QW_TOP); control;
       control = WinQueryWindow(control, QW_NEXT)) {
    const ULONG id = WinQueryWindowUShort(control, QWS_ID);
    if (!templates) {
      GiveControl(control, buffer, *chosen, std::ranges::find(keepSize, id) != keepSize.end());
    } else if (const char* own = TemplateFont(window, id)) {
      FontText current{};
      pages::QueryOwnFont(control, current);
      // The length includes the NUL, so "8.Helv" differs from "8.Helvetica" instead of matching as
      // its prefix.
      if (!pages::SameText(current, {own, std::strlen(own) + 1}))
        WinSetPresParam(control, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(own) + 1), own);
    }
  }
}
