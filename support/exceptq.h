// The optional exception-report library EXCEPTQ, loaded at start-up when present.
#pragma once

#include "platform/dos/os2def.h"

void InitProgramName();  // "Velmora " followed by the version
const char* ProgramNameAndVersion();
inline constexpr const char VelmoraVersion[] = "0.1";

void InitExceptionReporter();  // runs LoadExceptionReporter once
void LoadExceptionReporter();
// The entry point found, or nullptr when no usable library was loaded. Nothing calls it;
// cast to InstallExceptqEntry, it installs the reporter on the calling thread (0: done).
PFN ExceptionReporterEntry();
using InstallExceptqEntry = APIRET (*)(void* registrationRecord, const char* options,
                                       const char* description);
// The options text prepared for the entry point: "I".
const char* ExceptionReporterOptions();
