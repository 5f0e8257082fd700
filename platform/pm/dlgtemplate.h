// Dialog templates as plain data: what WinLoadDlg walks to build a dialog and its controls.
//
// Positions and sizes are dialog units, origin at the bottom left of the parent; they become
// pixels through the system font's character box (x: 1/4 of the average character width,
// y: 1/8 of the character height).
#pragma once

#include <span>

#include "platform/pm/pm.h"

namespace pm {

enum class WindowClass : UCHAR {
  Desktop,
  Dialog,      // a dialog window; a frame when its template has frame flags
  Static,      // static text
  GroupBox,    // a frame with a title around other controls
  EntryField,
  PushButton,
  RadioButton,
  CheckBox,
  Notebook,
  PageArea,    // the notebook's inner window that holds the page windows
};

// No colour given.
inline constexpr LONG NoColour = -1000;

struct ControlTemplate {
  WindowClass kind = WindowClass::Static;
  USHORT id = 0;
  const char* symbol = nullptr;  // the control's name in the program, or none
  const char* text = "";
  ULONG style = 0;               // WS_ bits and the class's own bits
  SHORT x = 0;
  SHORT y = 0;
  SHORT cx = 0;
  SHORT cy = 0;
  const char* font = nullptr;    // PP_FONTNAMESIZE, or none
  LONG foreground = NoColour;    // PP_FOREGROUNDCOLORINDEX
  LONG background = NoColour;    // PP_BACKGROUNDCOLORINDEX
  ULONG textLimit = 0;           // entry fields; 0: EF_DEFAULTTEXTLIMIT
};

struct DialogTemplate {
  USHORT id = 0;
  const char* symbol = nullptr;
  const char* text = "";         // title
  ULONG style = 0;               // WS_ bits
  ULONG frameFlags = 0;          // FCF_ bits; 0 for a dialog without a frame
  SHORT x = 0;
  SHORT y = 0;
  SHORT cx = 0;
  SHORT cy = 0;
  const char* font = nullptr;
  std::span<const ControlTemplate> controls;
};

// Builds a dialog from `dialog` exactly as WinLoadDlg does from a template id.
HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const DialogTemplate& dialog,
                void* pCreateParams);

}  // namespace pm
