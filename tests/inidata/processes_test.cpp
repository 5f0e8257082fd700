// The settings file shared by processes: writers at the same time, a writer killed mid-put.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/inidata/inidata.h"
#include "tests/inidata/scratch.h"

namespace {

std::string KeyName(int writer, int index) {
  return "key-" + std::to_string(writer) + "-" + std::to_string(index);
}

// Large enough to span several database pages, so a torn write would show in the text.
std::string ValueText(int writer, int index) {
  return std::string(3000 + index % 7, static_cast<char>('a' + (writer * 7 + index) % 26)) + "|" +
         KeyName(writer, index);
}

// Each writer opens, puts and closes for every key, as the program's pages do.
int WriteKeys(const std::string& file, int writer, int count) {
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    HINI ini = INIData_OpenINIFile(file.c_str());
    std::string value = ValueText(writer, i);
    if (!INIData_INIPutString(ini, "Writer", KeyName(writer, i).c_str(), value.c_str(),
                              value.size() + 1))
      ++failures;
    INIData_CloseINIFile(ini);
  }
  return failures;
}

std::string ReadText(HINI ini, const std::string& key) {
  std::string text(4096, '\0');
  if (!INIData_INIGetString(ini, "Writer", key.c_str(), text.data(), text.size())) return "<none>";
  return text.c_str();
}

TEST(SharedFile, TwoWritersAtOnceLoseNothing) {
  ScratchDir dir;
  const std::string file = dir.File("Velmora.INI");
  HINI created = INIData_CreateINIFile(file.c_str());
  ASSERT_TRUE(INIData_INIValid(created));
  INIData_CloseINIFile(created);

  constexpr int kKeys = 500;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  pid_t writers[2];
  for (int writer = 0; writer < 2; ++writer) {
    writers[writer] = fork();
    ASSERT_GE(writers[writer], 0);
    if (writers[writer] == 0) {
      close(start[1]);
      char nothing;
      if (read(start[0], &nothing, 1) != 0) _exit(101);
      _exit(WriteKeys(file, writer, kKeys) == 0 ? 0 : 1);
    }
  }
  close(start[0]);
  // Closing the pipe releases both writers at the same moment.
  close(start[1]);
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's put failed";
  }

  HINI ini = INIData_OpenINIFile(file.c_str());
  ASSERT_TRUE(INIData_INIValid(ini));
  int wrong = 0;
  for (int writer = 0; writer < 2; ++writer)
    for (int i = 0; i < kKeys; ++i)
      if (ReadText(ini, KeyName(writer, i)) != ValueText(writer, i)) ++wrong;
  EXPECT_EQ(wrong, 0);
  INIData_CloseINIFile(ini);
}

// The writer reports each finished put through a pipe and is killed while it is busy with
// the next one; every reported value must survive, and no value may be torn.
TEST(SharedFile, WriterKilledMidPutLeavesEveryEarlierValue) {
  ScratchDir dir;
  const std::string file = dir.File("Velmora.INI");
  HINI created = INIData_CreateINIFile(file.c_str());
  ASSERT_TRUE(INIData_INIValid(created));
  INIData_CloseINIFile(created);

  constexpr int kRounds = 4;
  constexpr int kKeysPerRound = 40;
  int confirmed = 0;  // keys of writer 0 known to be stored, over all rounds
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    int first = confirmed;
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(done[0]);
      // Keeps writing until killed; the same keys are rewritten with the same values.
      HINI ini = INIData_OpenINIFile(file.c_str());
      for (int i = first;; ++i) {
        std::string value = ValueText(0, i);
        if (!INIData_INIPutString(ini, "Writer", KeyName(0, i).c_str(), value.c_str(),
                                  value.size() + 1))
          _exit(1);
        if (write(done[1], &i, sizeof i) != sizeof i) _exit(1);
      }
    }
    close(done[1]);
    int last = -1;
    for (int reported = 0; reported < kKeysPerRound; ++reported)
      ASSERT_EQ(read(done[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    // The rollback journal is there only while a put is being written: kill then.
    const std::string journal = file + "-journal";
    for (int spins = 0; spins < 1000000 && !std::filesystem::exists(journal); ++spins) {
    }
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Puts reported before the kill but not yet read from the pipe count too.
    int more;
    while (read(done[0], &more, sizeof more) == static_cast<ssize_t>(sizeof more)) last = more;
    close(done[0]);
    confirmed = last + 1;

    HINI ini = INIData_OpenINIFile(file.c_str());
    ASSERT_TRUE(INIData_INIValid(ini));
    int wrong = 0;
    for (int i = 0; i < confirmed; ++i)
      if (ReadText(ini, KeyName(0, i)) != ValueText(0, i)) ++wrong;
    EXPECT_EQ(wrong, 0);
    // The put that was cut short is either all there or not there at all.
    std::string cut = ReadText(ini, KeyName(0, confirmed));
    EXPECT_TRUE(cut == "<none>" || cut == ValueText(0, confirmed));
    INIData_CloseINIFile(ini);
  }
  EXPECT_GE(confirmed, kRounds * kKeysPerRound);
}

}  // namespace
