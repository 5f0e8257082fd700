// The settings library: named values under (application, key) in a settings file.
//
// Each user opens the file, works and closes it at once. A handle that is not valid is
// accepted everywhere: gets report false, puts do nothing. Names are compared without
// regard to letter case and stored as written.
#pragma once

#include <cstddef>

#include "platform/dos/os2def.h"

struct IniFile;
using HINI = IniFile*;

void INIData_BEGIN();

// A missing or unusable file gives a handle that is not valid.
HINI INIData_OpenINIFile(const char* fileName);
bool INIData_INIValid(HINI ini);
// Creates an empty settings file and opens it. An existing settings file is opened as it
// is; an existing file that is not a settings file is left alone (the handle is not valid).
HINI INIData_CreateINIFile(const char* fileName);
void INIData_CloseINIFile(HINI& ini);

// True when the entry exists: its text is in the buffer, NUL-terminated within capacity.
bool INIData_INIGetString(HINI ini, const char* app, const char* key, char* text,
                          std::size_t capacity);
// Stores the text up to its NUL (or `capacity` characters), with the NUL.
bool INIData_INIPutString(HINI ini, const char* app, const char* key, const char* text,
                          std::size_t capacity);
// True when the entry exists; copies up to `size` bytes of it.
bool INIData_INIGet(HINI ini, const char* app, const char* key, void* bytes, std::size_t size);
// True when the entry exists; *size is the length of its value in bytes.
bool INIData_INIGetSize(HINI ini, const char* app, const char* key, std::size_t* size);
bool INIData_INIPut(HINI ini, const char* app, const char* key, const void* bytes,
                    std::size_t size);
bool INIData_INIDelete(HINI ini, const char* app, const char* key);

// One stored value, for listings.
struct IniEntry {
  const char* app;
  const char* key;
  const unsigned char* value;
  std::size_t size;
};
// Calls `visit` for every entry, in (application, key) order.
bool INIData_ForEach(HINI ini, void (*visit)(const IniEntry& entry, void* context), void* context);

// Window positions are ordinary values: x, y, cx, cy in pixels and whether maximised.
void INIData_StoreWindowPosition(HWND window, const char* fileName, const char* key);
void INIData_SetInitialWindowPosition(HWND window, const char* fileName, const char* key);
