// A settings writer killed at each of its file operations in turn and at random times: the
// file always opens with every earlier value, the put that was cut short is all there or
// not there at all, and the next run clears what the killed one left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/hostfs.h"
#include "platform/inidata/inidata.h"
#include "tests/common/settings.h"
#include "tests/inidata/scratch.h"

namespace {

using platform::FaultyFs;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;

constexpr char App[] = "Crashes";
constexpr char Absent[] = "<absent>";
constexpr int KeyCount = 3;
constexpr int EarlierCount = 8;

std::string EarlierKey(int i) { return "k" + std::to_string(i); }
std::string EarlierValue(int i) {
  return std::string(i % 2 == 0 ? 5000 : 40, static_cast<char>('a' + i));
}

// The writer's puts cycle through these keys, a new one and two earlier ones (one of
// several pages); put p stores variant p / KeyCount % 2.
std::string PutKey(int p) {
  static const char* const keys[KeyCount] = {"new", "k0", "k1"};
  return keys[p % KeyCount];
}
std::string PutValue(int p) {
  const int variant = p / KeyCount % 2;
  const std::size_t size = p % KeyCount == 1 ? 9000 : 60;
  return std::string(size, variant == 0 ? 'X' : 'Y') + std::to_string(p % KeyCount);
}
std::string Before(const std::string& key) {
  for (int i = 0; i < EarlierCount; ++i)
    if (EarlierKey(i) == key) return EarlierValue(i);
  return Absent;
}

std::string Get(HINI ini, const std::string& key) {
  return testsupport::StoredBytes(ini, App, key).value_or(Absent);
}

// Puts 0 .. count-1 (count < 0: without end), each with its own open and close as the
// program's pages do; reports each finished put's number on `done`.
bool WritePuts(const std::string& file, int count, int done) {
  for (int p = 0; count < 0 || p < count; ++p) {
    HINI ini = INIData_OpenINIFile(file.c_str());
    const std::string value = PutValue(p);
    const bool put = INIData_INIPut(ini, App, PutKey(p).c_str(), value.data(), value.size());
    INIData_CloseINIFile(ini);
    if (!put) return false;
    if (done >= 0 && write(done, &p, sizeof p) != static_cast<ssize_t>(sizeof p)) return false;
  }
  return true;
}

class SettingsCrash : public ::testing::Test {
 protected:
  SettingsCrash() {
    HINI ini = INIData_CreateINIFile(file_.c_str());
    for (int i = 0; i < EarlierCount; ++i) {
      const std::string value = EarlierValue(i);
      INIData_INIPut(ini, App, EarlierKey(i).c_str(), value.data(), value.size());
    }
    INIData_CloseINIFile(ini);
    template_ = ReadBytes(file_);
  }

  void Restore() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      std::filesystem::remove(entry.path());
    WriteBytes(file_, template_);
  }

  // Runs the writer in a child; `prepare` runs in the child first. Gives its pid and the
  // read end of its report pipe.
  template <typename Prepare>
  pid_t StartWriter(int count, Prepare prepare, int* reports) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeEnds[0]);
      prepare();
      _exit(WritePuts(file_, count, pipeEnds[1]) ? 0 : 1);
    }
    close(pipeEnds[1]);
    *reports = pipeEnds[0];
    return pid;
  }

  // The number of the last put the killed writer reported, -1 for none.
  static int LastReported(int reports) {
    int last = -1, p = 0;
    while (read(reports, &p, sizeof p) == static_cast<ssize_t>(sizeof p)) last = p;
    close(reports);
    return last;
  }

  // After a writer was killed with puts 0 .. last reported: the file opens; every earlier
  // value not yet put again is intact; each put key holds its last reported value, and the
  // key of the put that was cut short holds that one's value or the one before.
  void CheckAfterKill(int last, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << "line " << at.line() << ", last reported put " << last);
    HINI ini = INIData_OpenINIFile(file_.c_str());
    ASSERT_TRUE(INIData_INIValid(ini)) << "the settings file opens";
    int damaged = 0;
    for (int i = 0; i < EarlierCount; ++i) {
      bool putAgain = false;
      for (int k = 0; k < KeyCount; ++k) putAgain |= PutKey(k) == EarlierKey(i);
      if (!putAgain && Get(ini, EarlierKey(i)) != EarlierValue(i)) ++damaged;
    }
    EXPECT_EQ(damaged, 0) << "earlier values intact";
    for (int k = 0; k < KeyCount; ++k) {
      const std::string key = PutKey(k);
      std::string expected = Before(key);
      for (int p = k; p <= last; p += KeyCount) expected = PutValue(p);
      const std::string now = Get(ini, key);
      if (PutKey(last + 1) == key) {
        EXPECT_TRUE(now == expected || now == PutValue(last + 1))
            << key << ": the cut put is all there or not at all (" << now.size() << " bytes)";
      } else {
        EXPECT_EQ(now, expected) << key << ": every reported put is kept";
      }
    }
    INIData_CloseINIFile(ini);
  }

  // The next writer finds the file usable and clears every journal the killed one left.
  void CheckNextRun(std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << "line " << at.line());
    HINI ini = INIData_OpenINIFile(file_.c_str());
    EXPECT_TRUE(INIData_INIPutString(ini, App, "next", "run", 4)) << "the next run works";
    INIData_CloseINIFile(ini);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Velmora.INI"}) << "nothing is left over";
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
  std::string file_ = dir_.File("Velmora.INI");
  std::string template_;
};

TEST_F(SettingsCrash, KilledAtEveryOperationKeepsEveryValue) {
  constexpr int Puts = KeyCount;
  Restore();
  FaultyFs counting(RealHostFs());
  {
    ScopedHostFs use(counting);
    ASSERT_TRUE(WritePuts(file_, Puts, -1));
  }
  const std::uint64_t total = counting.Count();
  ASSERT_GT(total, static_cast<std::uint64_t>(Puts));
  for (std::uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    Restore();
    int reports = -1;
    const pid_t writer = StartWriter(
        Puts,
        [k] {
          // Lives until the child is killed; the child never returns from here.
          static FaultyFs stopper(RealHostFs());
          stopper.OnOperation([k](std::uint64_t number, HostOp) {
            if (number == k) raise(SIGSTOP);
          });
          platform::InstallHostFs(&stopper);
        },
        &reports);
    ASSERT_GT(writer, 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer stops itself at the operation";
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
    CheckAfterKill(LastReported(reports));
    CheckNextRun();
  }
  RecordProperty("crash points", static_cast<int>(total));
}

// Creating builds the file under a private name first; the name never shows a half-made file.
TEST_F(SettingsCrash, KilledWhileCreatingLeavesNoHalfMadeFile) {
  const std::string value = PutValue(0);
  auto createAndPut = [&] {
    HINI ini = INIData_CreateINIFile(file_.c_str());
    const bool put = INIData_INIPut(ini, App, PutKey(0).c_str(), value.data(), value.size());
    INIData_CloseINIFile(ini);
    return put;
  };
  auto clear = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      std::filesystem::remove(entry.path());
  };
  clear();
  FaultyFs counting(RealHostFs());
  {
    ScopedHostFs use(counting);
    ASSERT_TRUE(createAndPut());
  }
  const std::uint64_t total = counting.Count();
  for (std::uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    clear();
    const pid_t creator = fork();
    ASSERT_GE(creator, 0);
    if (creator == 0) {
      FaultyFs stopper(RealHostFs());
      stopper.OnOperation([k](std::uint64_t number, HostOp) {
        if (number == k) raise(SIGSTOP);
      });
      platform::InstallHostFs(&stopper);
      _exit(createAndPut() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(creator, &status, WUNTRACED), creator);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the creator stops itself at the operation";
    kill(creator, SIGKILL);
    waitpid(creator, &status, 0);
    if (std::filesystem::exists(file_)) {
      HINI ini = INIData_OpenINIFile(file_.c_str());
      EXPECT_TRUE(INIData_INIValid(ini)) << "a settings file under the name is a whole one";
      const std::string now = Get(ini, PutKey(0));
      EXPECT_TRUE(now == Absent || now == value) << now.size() << " bytes";
      INIData_CloseINIFile(ini);
    }
    EXPECT_TRUE(createAndPut()) << "the next run works";
    EXPECT_EQ(Entries(), std::vector<std::string>{"Velmora.INI"}) << "nothing is left over";
    if (HasFailure()) return;
  }
  RecordProperty("crash points", static_cast<int>(total));
}

TEST_F(SettingsCrash, KilledAtRandomTimesKeepsEveryValue) {
  constexpr int Kills = 200;
  std::mt19937 random(8);
  std::uniform_int_distribution<int> delayUs(0, 15000);
  Restore();
  for (int round = 0; round < Kills; ++round) {
    SCOPED_TRACE(testing::Message() << "kill " << round);
    int reports = -1;
    const pid_t writer = StartWriter(-1, [] {}, &reports);
    ASSERT_GT(writer, 0);
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ran until killed";
    CheckAfterKill(LastReported(reports));
    CheckNextRun();
    if (HasFailure()) return;
    Restore();
  }
}

}  // namespace
