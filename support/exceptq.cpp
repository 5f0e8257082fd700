// The optional exception-report library EXCEPTQ: looked for once, kept only when usable.
#include "support/exceptq.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "support/files.h"
#include "support/init.h"

namespace {

constexpr std::size_t DescriptionCapacity = 80;
constexpr std::size_t OptionsCapacity = 16;
constexpr std::size_t FailedNameCapacity = 16;
constexpr std::size_t ModuleNameCapacity = 260;
constexpr char LibraryName[] = "EXCEPTQ";
constexpr char LibraryFileName[] = "EXCEPTQ.DLL";
constexpr char EntryName[] = "InstallExceptq";

bool reporterReady = false;
bool loadDone = false;
PFN entry = nullptr;
char description[DescriptionCapacity] = "";
char options[OptionsCapacity] = "";

// Copies as much of `text` as fits behind the text already in `buffer`, NUL included.
void Append(char* buffer, std::size_t capacity, const char* text) {
  std::size_t length = strnlen(buffer, capacity);
  while (*text != '\0' && length + 1 < capacity) buffer[length++] = *text++;
  if (length < capacity) buffer[length] = '\0';
}

// The library's full name in the executable's directory, or false when the executable's
// name is not available or has no directory.
bool NameBesideExecutable(char (&name)[ModuleNameCapacity]) {
  ProgramDirectory(name);
  if (name[0] == '\0') return false;
  Append(name, sizeof name, "\\");
  Append(name, sizeof name, LibraryFileName);
  return true;
}

}  // namespace

void InitProgramName() {
  description[0] = '\0';
  Append(description, sizeof description, "Velmora ");
  Append(description, sizeof description, VelmoraVersion);
}

const char* ProgramNameAndVersion() {
  return description;
}

void InitExceptionReporter() {
  velmora::RunOnce(reporterReady, [] {
    InitProgramName();
    options[0] = '\0';
    Append(options, sizeof options, "I");
    LoadExceptionReporter();
  });
}

void LoadExceptionReporter() {
  if (loadDone) return;
  loadDone = true;
  entry = nullptr;

  char failedName[FailedNameCapacity] = "";
  HMODULE library = 0;
  if (DosLoadModule(failedName, sizeof failedName, LibraryName, &library) != NO_ERROR) {
    char name[ModuleNameCapacity] = "";
    if (!NameBesideExecutable(name)) return;
    if (DosLoadModule(failedName, sizeof failedName, name, &library) != NO_ERROR) return;
  }
  PFN found = nullptr;
  if (DosQueryProcAddr(library, 0, EntryName, &found) != NO_ERROR || found == nullptr) {
    DosFreeModule(library);
    return;
  }
  entry = found;
}

PFN ExceptionReporterEntry() {
  return entry;
}

const char* ExceptionReporterOptions() {
  return options;
}
