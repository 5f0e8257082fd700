// The display's own texts from the language.
#include "app/displaytexts.h"

#include <array>
#include <string>
#include <utility>

#include "platform/pm/driver.h"

void GiveDisplayTexts(LangHandle language) {
  pm::DisplayTexts texts;
  const std::pair<const char*, std::string*> keys[] = {
      {"Fonts.Title", &texts.fontsTitle},   {"Fonts.Menu", &texts.fontPalette},
      {"Fonts.Bold", &texts.bold},          {"Fonts.Italic", &texts.italic},
      {"Fonts.Hint", &texts.dragHint},
  };
  for (const auto& [key, text] : keys) {
    std::array<char, TextCapacity> found{};
    GetText(language, key, found);  // empty when the language lacks the key
    if (found[0] != '\0') *text = found.data();
  }
  pm::SetDisplayTexts(texts);
}
