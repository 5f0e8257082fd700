// The one-pass scan that formats straight from the format text: FormatDateTime's path for
// formats too long for its cache, and the measure its cached path is tested against.
#pragma once

#include <span>

#include "platform/dos/os2def.h"

// Gives exactly what FormatDateTime gives, reading the format afresh on every call.
void FormatDateTimeByScan(const DATETIME& dt, std::span<const char> format, std::span<char> out);
