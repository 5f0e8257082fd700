// velmora configsys: a TZ text written into the boot drive's CONFIG.SYS, the old file kept
// as CONFIG.BAK.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "cli/subcommand.h"
#include "platform/dos/dos.h"
#include "support/files.h"
#include "zone/configsys.h"
#include "zone/rules.h"

namespace {

constexpr int ExitDone = 0;
constexpr int ExitRefused = 1;
constexpr int ExitFailed = 2;

int RunConfigSys(std::span<char*> args);
VELMORA_SUBCOMMAND("configsys", RunConfigSys, "configsys [--drive DIR] [--] TZTEXT");

const cli::Subcommand& Self() { return *cli::FindSubcommand("configsys"); }

// Maps the boot drive to `directory` for this run only.
void MapBootDrive(const char* directory) {
  // Drive numbers count from 1, so 3 gives 'C' and the variable VELMORA_DRIVE_C. The 3 set here
  // stands if the query leaves drive unwritten.
  ULONG drive = 3;
  DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive);
  const std::string variable = std::string("VELMORA_DRIVE_") + static_cast<char>('A' - 1 + drive);
  setenv(variable.c_str(), directory, 1);
}

int RunConfigSys(std::span<char*> args) {
  const char* drive = nullptr;
  const char* text = nullptr;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char* word = args[i];
    if (options && std::strcmp(word, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(word, "--drive") == 0) {
      if (i + 1 == args.size()) return cli::UsageError(Self(), "--drive needs a directory");
      drive = args[++i];
    } else if (options && word[0] == '-' && word[1] != '\0') {
      return cli::UsageError(Self(), (std::string("unknown option ") + word).c_str());
    } else if (text == nullptr) {
      // A lone "-" also ends up here, and so does a word that begins with a dash once "--" has
      // been seen.
      text = word;
    } else {
      return cli::UsageError(Self(), "one TZTEXT only");
    }
  }
  if (text == nullptr) return cli::UsageError(Self(), "TZTEXT is missing");

  const std::span<const char> tzText(text, std::strlen(text));
  // Tested ahead of the parse so that it gets a message of its own; a line break inside the text
  // would start another line in CONFIG.SYS.
  if (HasControlCharacter(tzText)) {
    std::fprintf(stderr, "velmora configsys: the TZ text holds a control character\n");
    return ExitRefused;
  }
  // The rule is built only to prove the text valid and is then dropped; UpdateConfigSys gets the
  // text as it was typed.
  std::unique_ptr<ZoneRule> rule;
  if (!ParseZone(tzText, rule)) {
    std::fprintf(stderr, "velmora configsys: not a valid TZ text\n");
    return ExitRefused;
  }

  InitFiles();
  // The mapping has to be in the environment before UpdateConfigSys runs. A refused text has
  // already returned, so it changes nothing.
  if (drive != nullptr) MapBootDrive(drive);
  const ConfigSysResult result = UpdateConfigSys(tzText, nullptr);
  // Printed whatever the status, so a Done result can carry a remark too.
  if (!result.reason.empty()) std::fprintf(stderr, "velmora configsys: %s\n", result.reason.c_str());
  switch (result.status) {
    case ConfigSysResult::Done:
      return ExitDone;
    case ConfigSysResult::Refused:
      return ExitRefused;
    case ConfigSysResult::Failed:
      // Leaves the switch for the return below it, which also covers a status outside the three
      // cases.
      break;
  }
  return ExitFailed;
}

}  // namespace
