// The program's five dialog templates (200, 800, 1100, 1200, 1300) as data for WinLoadDlg.
#pragma once

#include <span>

#include "platform/pm/dlgtemplate.h"
#include "resources/ids.h"

namespace resources {

// nullptr for an id that is not one of the program's dialogs.
const pm::DialogTemplate* FindDialogTemplate(ULONG id);
std::span<const pm::DialogTemplate> DialogTemplates();

}  // namespace resources
