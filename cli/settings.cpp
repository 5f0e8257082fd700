// velmora settings: lists, reads, writes and deletes the entries of a settings file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "platform/inidata/inidata.h"

namespace {

// Reads and edits a settings file from the command line. RunSettings takes off the options and
// hands the file and the remaining words to Run, which checks the word count and calls List, Get,
// Set or Delete. Those open the file themselves and hold it in an OpenSettings, so that an early
// return closes it too. Results go to stdout, problems to stderr with a non-zero status.
int RunSettings(std::span<char*> args);

VELMORA_SUBCOMMAND(
    "settings", RunSettings,
    "settings [--file PATH] list | get APP KEY | set APP KEY VALUE | delete APP KEY");

constexpr int ExitFailure = 1;

// The lookup cannot give null, as the registration above has put the name in the table before main
// runs.
const cli::Subcommand& Self() { return *cli::FindSubcommand("settings"); }

int Fail(const std::string& problem) {
  std::fprintf(stderr, "velmora settings: %s\n", problem.c_str());
  return ExitFailure;
}

bool Exists(const char* file) {
  struct stat status;
  return stat(file, &status) == 0;
}

int Unusable(const char* file) {
  // A failed open does not tell its cause, so the path is tested afterwards to choose the wording.
  return Fail(std::string(file) + (Exists(file) ? ": not a settings file" : ": no such file"));
}

int NoEntry(const char* file, const char* app, const char* key) {
  return Fail(std::string(file) + ": no entry " + app + " " + key);
}

// A text value ends with its only NUL and holds nothing that would break a listing line.
bool IsText(const unsigned char* bytes, std::size_t size) {
  // The smallest text is a lone NUL, the empty string, which shows as an empty field. A value of
  // size 0 is no text and shows as "hex:".
  if (size == 0 || bytes[size - 1] != '\0') return false;
  // The last byte is left out, being the NUL already tested. Bytes from 0x80 up pass, so text
  // beyond ASCII is shown as it is.
  for (std::size_t i = 0; i + 1 < size; ++i)
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) return false;
  return true;
}

std::string ShowValue(const unsigned char* bytes, std::size_t size) {
  if (IsText(bytes, size)) return std::string(reinterpret_cast<const char*>(bytes), size - 1);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown = "hex:";
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the bytes 1F 00 are no text, because 1F is a control character, and show as
    // "hex:1f00".
    shown += kDigits[bytes[i] >> 4];
    shown += kDigits[bytes[i] & 0xF];
  }
  return shown;
}

// Names are shown as values are, so that a tab or a line end in one cannot break the listing.
std::string ShowName(const char* name) {
  // The closing NUL is counted in, since IsText demands one at the end.
  return ShowValue(reinterpret_cast<const unsigned char*>(name), std::strlen(name) + 1);
}

void PrintLine(const std::string& line) {
  // Write results are not tested here; the error flag they leave on stdout is what FinishOutput
  // reads at the end.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Closes the settings file whatever way the command ends.
struct OpenSettings {
  // Not const, because Set replaces the handle after creating a file; the destructor closes the
  // one held at the end.
  HINI ini;
  explicit OpenSettings(HINI opened) : ini(opened) {}
  ~OpenSettings() { INIData_CloseINIFile(ini); }
  // A copy would close the same handle twice.
  OpenSettings(const OpenSettings&) = delete;
  OpenSettings& operator=(const OpenSettings&) = delete;
};

int List(const char* file) {
  OpenSettings settings(INIData_OpenINIFile(file));
  if (!INIData_INIValid(settings.ini)) return Unusable(file);
  auto print = [](const IniEntry& entry, void*) {
    PrintLine(ShowName(entry.app) + '\t' + ShowName(entry.key) + '\t' +
              ShowValue(entry.value, entry.size));
  };
  if (!INIData_ForEach(settings.ini, print, nullptr))
    return Fail(std::string(file) + ": cannot be read");
  return 0;
}

int Get(const char* file, const char* app, const char* key) {
  OpenSettings settings(INIData_OpenINIFile(file));
  if (!INIData_INIValid(settings.ini)) return Unusable(file);
  std::size_t size = 0;
  // The size is asked first because a value can be binary data of any length; the buffer then has
  // no padding that ShowValue would print.
  if (!INIData_INIGetSize(settings.ini, app, key, &size)) return NoEntry(file, app, key);
  std::vector<unsigned char> value(size);
  if (!INIData_INIGet(settings.ini, app, key, value.data(), value.size()))
    return NoEntry(file, app, key);
  PrintLine(ShowValue(value.data(), value.size()));
  return 0;
}

int Set(const char* file, const char* app, const char* key, const char* text) {
  OpenSettings settings(INIData_OpenINIFile(file));
  if (!INIData_INIValid(settings.ini)) {
    // Creation is tried only when nothing exists at the path, so a file of another kind is refused
    // and not replaced.
    if (Exists(file)) return Unusable(file);
    settings.ini = INIData_CreateINIFile(file);
    if (!INIData_INIValid(settings.ini))
      return Fail(std::string(file) + ": cannot create the settings file");
  }
  // The NUL is stored with the text, or IsText would show it as hex later: "abc" is written as 4
  // bytes.
  if (!INIData_INIPutString(settings.ini, app, key, text, std::strlen(text) + 1))
    return Fail(std::string(file) + ": cannot write " + app + " " + key);
  return 0;
}

int Delete(const char* file, const char* app, const char* key) {
  OpenSettings settings(INIData_OpenINIFile(file));
  if (!INIData_INIValid(settings.ini)) return Unusable(file);
  std::size_t size = 0;
  // Tells a missing entry from a delete that fails, which get different messages.
  if (!INIData_INIGetSize(settings.ini, app, key, &size)) return NoEntry(file, app, key);
  if (!INIData_INIDelete(settings.ini, app, key))
    return Fail(std::string(file) + ": cannot delete " + app + " " + key);
  return 0;
}

int Run(const char* file, std::span<char*> words) {
  if (words.empty()) return cli::UsageError(Self(), "no command given");
  std::string command = words[0];
  // The command word is not in count: "set APP KEY VALUE" is four words and meets expect(3).
  auto expect = [&](std::size_t count) { return words.size() == count + 1; };
  if (command == "list" && expect(0)) return List(file);
  if (command == "get" && expect(2)) return Get(file, words[1], words[2]);
  if (command == "set" && expect(3)) return Set(file, words[1], words[2], words[3]);
  if (command == "delete" && expect(2)) return Delete(file, words[1], words[2]);
  // A known name gets this far only when its word count did not match, as the matching cases have
  // returned.
  if (command == "list" || command == "get" || command == "set" || command == "delete")
    return cli::UsageError(Self(), ("wrong number of arguments for " + command).c_str());
  return cli::UsageError(Self(), ("unknown command " + command).c_str());
}

int RunSettings(std::span<char*> args) {
  const char* file = "Velmora.INI";
  std::size_t at = 0;
  while (at < args.size()) {
    std::string word = args[at];
    if (word == "--") {
      ++at;
      break;
    }
    if (word == "--file") {
      if (at + 1 >= args.size()) return cli::UsageError(Self(), "--file needs a path");
      file = args[at + 1];
      at += 2;
    } else if (word.rfind("--file=", 0) == 0) {
      // Points into the argument, 7 characters on, and not into word, whose text is gone after
      // this turn of the loop.
      file = args[at] + std::strlen("--file=");
      ++at;
    } else if (word.size() > 1 && word[0] == '-') {
      return cli::UsageError(Self(), ("unknown option " + word).c_str());
    } else {
      // The first ordinary word ends the options, so the "-5" in "set APP KEY -5" is a value.
      break;
    }
  }
  // Catches an empty word after --file as well as a bare "--file=".
  if (!*file) return cli::UsageError(Self(), "--file needs a path");
  return Run(file, args.subspan(at));
}

}  // namespace
