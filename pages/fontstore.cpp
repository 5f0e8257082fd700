// The font store: the page font and the clock-setting dialog's font, loaded at start-up and
// written whenever a window is given a new one.
#include "pages/fontstore.h"

#include <array>
#include <cstring>
#include <string_view>

#include "lang/choice.h"
#include "lang/language.h"
#include "pages/frame.h"
#include "pages/text.h"
#include "platform/inidata/inidata.h"

namespace {

using pages::CopyText;
using pages::SameText;

using FontText = std::array<char, FontCapacity>;

constexpr const char* FontKeys[] = {"MainDlg", "EditDlg"};
constexpr int FontKinds = 2;

struct FontStore {
  std::array<FontText, FontKinds> fonts{};
  std::array<char, SettingsNameCapacity> iniName{};
};

FontStore store;

bool ValidKind(int kind) { return kind >= 0 && kind < FontKinds; }

HWND ThirdParent(HWND window) {
  for (int i = 0; i < 3 && window; ++i) window = WinQueryWindow(window, QW_PARENT);
  return window;
}

}  // namespace

void StoredFont(int kind, std::span<char> font) {
  if (!ValidKind(kind)) return;
  CopyText(store.fonts[kind].data(), font);
}

void RecordWindowFont(HWND window, int kind) {
  if (!ValidKind(kind)) return;
  FontText font{};
  pages::QueryOwnFont(window, font);
  if (SameText(font, store.fonts[kind])) return;
  store.fonts[kind] = font;
  HINI ini = INIData_OpenINIFile(store.iniName.data());
  INIData_INIPutString(ini, "Font", FontKeys[kind], store.fonts[kind].data(), FontCapacity);
  INIData_CloseINIFile(ini);
  // A page sits in the notebook's page area, inside the notebook, inside the main window.
  if (kind == PageFontKind) WinSendMsg(ThirdParent(window), UM_FONTCHANGED, nullptr, nullptr);
}

void LoadFonts() {
  CopyText(PageServicesIniName(), store.iniName);
  HINI ini = INIData_OpenINIFile(store.iniName.data());
  if (!INIData_INIValid(ini)) {
    INIData_CloseINIFile(ini);
    ini = INIData_CreateINIFile(store.iniName.data());
  }
  for (int kind = 0; kind < FontKinds; ++kind) {
    FontText& font = store.fonts[kind];
    if (!INIData_INIGetString(ini, "Font", FontKeys[kind], font.data(), FontCapacity) ||
        font[0] == '\0') {
      CopyText(DefaultWindowFont, font);
      INIData_INIPutString(ini, "Font", FontKeys[kind], font.data(), FontCapacity);
    }
  }
  INIData_CloseINIFile(ini);
}
