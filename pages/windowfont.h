// A font the user chose, given to a page or dialog together with every control inside it.
#pragma once

#include <span>

#include "platform/pm/pm.h"

// Sets `font` as the window's own font and gives its face, size and style to the controls
// inside it, whose template fonts would otherwise stand in front of it. The controls listed
// in `keepSize` (the clock's large lines) take the face and style at their own size. The
// default font is no choice: with it, the controls show their templates' fonts again.
void GiveWindowFont(HWND window, const char* font, std::span<const ULONG> keepSize = {});
