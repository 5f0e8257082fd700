// What a page knows of the frame that holds it: the four user messages it sends or posts to
// the main window, the settings file's name and the capacities of its texts, and the anchor
// block of the window-system connection.
#pragma once

#include <cstddef>

#include "platform/pm/pm.h"

inline constexpr ULONG UM_FONTCHANGED = WM_USER + 1;      // sent by the font store
inline constexpr ULONG UM_LANGUAGECHANGED = WM_USER + 2;  // posted by the Clock page
inline constexpr ULONG UM_DATECHANGED = WM_USER + 3;      // posted by the Clock page
inline constexpr ULONG UM_TIMECHANGED = WM_USER + 4;      // posted by the Clock page

inline constexpr char SettingsFileName[] = "Velmora.INI";
inline constexpr std::size_t SettingsNameCapacity = 512;
inline constexpr std::size_t FontCapacity = 256;

// Start-up opens the connection and records its anchor here; 0 until then.
HAB PMAnchor();
void SetPMAnchor(HAB anchor);
