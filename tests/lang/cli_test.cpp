// velmora text and velmora lang-check, run as the built program, and the shipped
// language files passing the check.
#include <gtest/gtest.h>

#include <filesystem>
#include <source_location>
#include <string>
#include <vector>

#include "lang/keys.h"
#include "tests/common/run.h"
#include "tests/lang/langtest.h"

namespace {

namespace fs = std::filesystem;
using langtest::ScratchTest;
using testsupport::TraceAt;
using langtest::WriteFile;
using testsupport::ProgramRun;
using testsupport::RunVelmora;

// Runs the built program with given arguments and compares its exit status and output with a
// table. The text command gives 0 for a found key and 1 for a fallback, lang-check gives 0 without
// findings and 1 with them, and wrong arguments give the status below with no output. Each test
// writes the files it needs into the scratch directory; one also places the program itself in deep
// directories to see where it looks for its language files.
constexpr int ExitUsage = 64;

struct CommandCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out;
};

class CommandTest : public ScratchTest {
 protected:
  // The default argument is evaluated at the call, so a failure names the calling line. Rows
  // checked in a loop share that line, and row.what tells them apart.
  void Check(const CommandCase& row, std::source_location at = std::source_location::current()) {
    const auto trace = TraceAt(at, row.what);
    const ProgramRun run = RunVelmora(row.args);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
  }
};

TEST_F(CommandTest, TextLooksUpAndExpands) {
  WriteFile("own.lng", "K %a-%b-%1\nMulti \"one\ntwo\"\n");
  // The program ends its output with a line feed, so a fallback of "a" and "b" prints "ab" and one
  // without parameters prints an empty line. After "--" the word "--lang" is itself the key.
  // 4294967296 is one more than 32 bits hold and must be refused, not wrapped to 0.
  const CommandCase rows[] = {
      {"a key of the default language", {"text", "About.2", "0.1"}, 0, "Version 0.1\n"},
      {"a language by its code", {"text", "--lang", "de", "Mar"}, 0, "M\xc3\xa4r\n"},
      {"parameters a, b and n", {"text", "--file", "own.lng", "K", "x", "y", "7"}, 0, "x-y-7\n"},
      {"a multi-line value from a file", {"text", "--file", "own.lng", "Multi"}, 0, "one\r\ntwo\n"},
      {"a missing key prints the fallback", {"text", "--file", "own.lng", "No", "a", "b"}, 1,
       "ab\n"},
      {"an unreadable file has no keys", {"text", "--file", "absent.lng", "K", "a"}, 1, "a\n"},
      {"-- ends the options", {"text", "--file", "own.lng", "--", "--lang"}, 1, "\n"},
      {"no key", {"text"}, ExitUsage, ""},
      {"both --lang and --file", {"text", "--lang", "DE", "--file", "own.lng", "K"}, ExitUsage, ""},
      {"an option without its value", {"text", "--lang"}, ExitUsage, ""},
      {"an unknown option", {"text", "--code", "DE", "K"}, ExitUsage, ""},
      {"a number that is not one", {"text", "K", "a", "b", "7x"}, ExitUsage, ""},
      {"a number over 32 bits", {"text", "K", "a", "b", "4294967296"}, ExitUsage, ""},
      {"too many words", {"text", "K", "a", "b", "1", "more"}, ExitUsage, ""},
  };
  for (const auto& row : rows) Check(row);
}

// The program in a directory `depth` characters deep, made of 50-character folders, with
// the shipped English file beside it when `withFiles`. Gives the program's path.
fs::path PlaceProgram(const fs::path& root, std::size_t depth, bool withFiles) {
  // The depth counts the scratch path too. Each pass adds a separator and 50 characters, so the
  // directory may end up to 50 characters deeper than asked.
  fs::path directory = root / "program";
  while (directory.string().size() < depth) directory /= std::string(50, 'd');
  fs::create_directories(directory);
  const fs::path program = directory / "velmora";
  std::error_code linked;
  // A hard link can fail, for example across file systems. The error code keeps that from
  // throwing, and the program is copied instead.
  fs::create_hard_link(VELMORA_BIN_DIR "/velmora", program, linked);
  if (linked) fs::copy_file(VELMORA_BIN_DIR "/velmora", program);
  if (withFiles) fs::copy_file(VELMORA_BIN_DIR "/Velmora.EN.lng", directory / "Velmora.EN.lng");
  return program;
}

TEST_F(CommandTest, LanguageFilesComeOnlyFromBesideTheProgram) {
  // The program runs with this directory as its current one, so a lookup that strayed there would
  // print the planted text.
  WriteFile("Velmora.EN.lng", "About.1 planted in the current directory\n");
  struct Place {
    const char* what;
    std::size_t depth;
    int status;
    std::string out;
  };
  const Place rows[] = {
      {"deeper than the classic 260 characters", 300, 0, "Velmora, a clock for your desktop\n"},
      {"too deep for any language file name", 700, 1, "\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The expected status also decides whether the English file is placed: the row of depth 700
    // gets none and must find nothing.
    const fs::path program = PlaceProgram(Root(), row.depth, row.status == 0);
    testsupport::RunOptions options;
    options.directory = Root();
    const ProgramRun run = testsupport::RunProgram(program.string(), {"text", "About.1"}, options);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_EQ(run.out, row.out) << "never the file in the current directory";
    fs::remove_all(Root() / "program");
  }
}

TEST_F(CommandTest, EveryShippedFilePassesTheCheck) {
  std::vector<std::string> args{"lang-check"};
  for (const auto& entry : fs::directory_iterator(VELMORA_SOURCE_DIR "/languages"))
    if (entry.path().extension() == ".lng") args.push_back(entry.path().string());
  // The list holds the command word as well, so 9 means one command, EN and seven translations.
  ASSERT_GE(args.size(), 9u) << "EN and at least seven translations";
  Check({"the shipped files", args, 0, ""});
}

TEST_F(CommandTest, CheckReportsEveryKindOfFinding) {
  // Every looked-up key but the ones the defects below stand for, then one defect a line.
  std::string file;
  unsigned line = 0;
  for (const auto& key : lang::LookedUpKeys) {
    const std::string name = key.key;
    if (name == "Buttons.Cancel" || name == "Sun" || name == "days" || name == "About.1" ||
        name == "About.2" || name == "About.3")
      continue;
    file += name + " x\n";
    ++line;
  }
  const auto at = [&](unsigned offset) { return "bad.lng:" + std::to_string(line + offset) + ": "; };
  file += "Unknown.key x\n";                         // +1
  file += "Sun Sonntags\n";                          // +2: 8 bytes
  file += "days " + std::string(32, 'd') + "\n";     // +3
  // "About.1 caf" takes 11 columns, which puts the bad byte at column 12.
  file += "About.1 caf\xe9\n";                       // +4
  // Gives two findings. The key and its space take 8 of the 1024 characters kept, which leaves
  // 1016 of the 1030 bytes, still over 511.
  file += "About.2 " + std::string(1030, 'v') + "\n";  // +5
  // Has to stay the last defect, because an open quote takes all following lines into its value.
  // The finding names the line where the quote opened.
  file += "About.3 \"never\n";                       // +6
  file += "closed\n";                                // +7
  WriteFile("bad.lng", file);

  const std::string expected =
      "bad.lng:0: the key Buttons.Cancel is missing\n" +
      at(1) + "Velmora never looks up the key Unknown.key\n" +
      at(2) + "the name Sun has 8 bytes, over 7\n" +
      at(3) + "the text of days has 32 bytes, only 31 fit\n" +
      at(4) + "bytes that are not UTF-8 at column 12\n" +
      at(5) + "line longer than 1024 characters; the rest is not read\n" +
      at(5) + "the text of About.2 has 1016 bytes, only 511 fit\n" +
      at(6) + "the quoted value of About.3 never closes\n";
  Check({"one finding a line", {"lang-check", "bad.lng"}, 1, expected});
}

TEST_F(CommandTest, CheckUsage) {
  WriteFile("k.lng", "K x\n");
  const CommandCase rows[] = {
      {"an unreadable file", {"lang-check", "--", "absent.lng"}, 1, "absent.lng:0: cannot be read\n"},
      {"no path", {"lang-check"}, ExitUsage, ""},
      {"an option", {"lang-check", "-v", "k.lng"}, ExitUsage, ""},
  };
  for (const auto& row : rows) Check(row);
}

}  // namespace
