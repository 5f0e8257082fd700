// Another program reading CONFIG.SYS while it is updated again and again never finds it
// missing or partly written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "tests/files/filetest.h"
#include "zone/configsys.h"

namespace {

using filetest::ReadBytes;
using filetest::WriteHost;

// The two contents the updates alternate between: each update's result is the next one's
// input. Long enough to take several reads and writes.
std::string WithZone(const char* zone) {
  std::string text = std::string("REM reader\r\nSET TZ=") + zone + "\r\n";
  for (int i = 0; i < 6; ++i)
    text += "REM " + std::string(1000, static_cast<char>('a' + i)) + "\r\n";
  return text;
}

struct ReaderCounts {
  long reads = 0;
  long missing = 0;
  long partial = 0;
  long sawFirst = 0;
  long sawSecond = 0;
};

// Opens and reads the whole file in a loop, as a plain reader would, until `stop` becomes
// readable.
ReaderCounts Poll(const std::string& path, int stop, const std::string& first,
                  const std::string& second) {
  ReaderCounts counts;
  pollfd stopped{stop, POLLIN, 0};
  while (poll(&stopped, 1, 0) == 0) {
    ++counts.reads;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++counts.missing;
      continue;
    }
    std::string text;
    char chunk[1024];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    if (text == first)
      ++counts.sawFirst;
    else if (text == second)
      ++counts.sawSecond;
    else
      ++counts.partial;
  }
  return counts;
}

class ConfigSysReader : public filetest::DriveTest {
 protected:
  ConfigSysReader() : bootDrive_("VELMORA_BOOT_DRIVE", nullptr) {}

 private:
  testsupport::ScopedEnv bootDrive_;
};

TEST_F(ConfigSysReader, NeverFindsConfigSysMissingOrPartial) {
  constexpr int Updates = 200;
  const std::string first = WithZone("EST5EDT");
  const std::string second = WithZone("CET-1CEST");
  const std::string path = (C() / "CONFIG.SYS").string();
  WriteHost(path, first);

  int stop[2], results[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(results), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(stop[1]);
    close(results[0]);
    const ReaderCounts counts = Poll(path, stop[0], first, second);
    _exit(write(results[1], &counts, sizeof counts) == static_cast<ssize_t>(sizeof counts) ? 0 : 1);
  }
  close(stop[0]);
  close(results[1]);

  int failed = 0;
  for (int i = 0; i < Updates; ++i) {
    const char* zone = i % 2 == 0 ? "CET-1CEST" : "EST5EDT";
    if (UpdateConfigSys(std::span<const char>(zone, std::strlen(zone)), nullptr).status !=
        ConfigSysResult::Done)
      ++failed;
  }
  close(stop[1]);  // the reader sees the end of the pipe and stops
  ReaderCounts counts;
  const bool reported =
      read(results[0], &counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
  close(results[0]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);

  EXPECT_EQ(failed, 0) << "every update is done";
  EXPECT_EQ(ReadBytes(path), Updates % 2 == 0 ? first : second);
  ASSERT_TRUE(reported);
  EXPECT_EQ(counts.missing, 0) << "of " << counts.reads << " reads";
  EXPECT_EQ(counts.partial, 0) << "of " << counts.reads << " reads";
  EXPECT_GT(counts.sawFirst, 0) << "the reader ran while the updates went on";
  EXPECT_GT(counts.sawSecond, 0) << "the reader ran while the updates went on";
  RecordProperty("reads", static_cast<int>(counts.reads));
}

}  // namespace
