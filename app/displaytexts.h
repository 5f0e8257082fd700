// The texts of what the display shows beside the program's windows (the font palette and its
// menu entry), taken from the language like every other text.
#pragma once

#include "lang/language.h"

// Looks the texts up in `language` and gives them to the display; a text the language lacks
// keeps the English one.
void GiveDisplayTexts(LangHandle language);
