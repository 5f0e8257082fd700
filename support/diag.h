// Diagnostic lines on the process's text screen: its own cursor, wrapping at the right
// margin, scrolling at the bottom. Callers hold DiagLock for a whole message.
#pragma once

#include "platform/dos/os2def.h"

void InitDiag();
void DiagWriteString(const char* text);
void DiagWriteChar(char c);
void DiagWriteNumber(ULONG n);
void DiagNewLine();
void TakeDiagLock();
void GiveBackDiagLock();
