// The font store: the page font and the clock-setting dialog's font, loaded at start-up and
// written whenever a window is given a new one.
#include "app/fontstore.h"

#include <array>
#include <cstring>
#include <string_view>

#include "app/mainwindow.h"
#include "lang/choice.h"
#include "lang/language.h"
#include "platform/inidata/inidata.h"

namespace {

using FontText = std::array<char, FontCapacity>;

constexpr char DefaultFont[] = "8.Helv";
constexpr const char* FontKeys[] = {"MainDlg", "EditDlg"};
constexpr int FontKinds = 2;

struct FontStore {
  std::array<FontText, FontKinds> fonts{};
  std::array<char, SettingsNameCapacity> iniName{};
};

FontStore store;

bool ValidKind(int kind) { return kind >= 0 && kind < FontKinds; }

void CopyText(std::string_view text, std::span<char> target) {
  if (target.empty()) return;
  const std::size_t length = TextCutLength(text, target.size() - 1);
  std::memcpy(target.data(), text.data(), length);
  target[length] = '\0';
}

bool SameText(const FontText& a, const FontText& b) {
  return std::strncmp(a.data(), b.data(), FontCapacity) == 0;
}

// The window's own font; the text ends where the window system says it does.
FontText QueryWindowFont(HWND window) {
  FontText font{};
  const ULONG length =
      WinQueryPresParam(window, PP_FONTNAMESIZE, 0, nullptr, FontCapacity, font.data(), 0);
  if (length < FontCapacity) font[length] = '\0';
  font[FontCapacity - 1] = '\0';
  return font;
}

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
  const FontText font = QueryWindowFont(window);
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
      CopyText(DefaultFont, font);
      INIData_INIPutString(ini, "Font", FontKeys[kind], font.data(), FontCapacity);
    }
  }
  INIData_CloseINIFile(ini);
}
