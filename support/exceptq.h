// The optional exception-report library EXCEPTQ, loaded at start-up when present.
#pragma once

#include "platform/dos/os2def.h"

void InitProgramName();  // "Velmora " followed by the version
const char* ProgramNameAndVersion();
inline constexpr const char VelmoraVersion[] = "0.1";

void InitExceptionReporter();  // runs LoadExceptionReporter once
void LoadExceptionReporter();
// The entry point found, or nullptr when no usable library was loaded.
PFN ExceptionReporterEntry();
