// A disk that is really full: drive C on a 64 KiB memory file system, filled up, then a
// CONFIG.SYS update and settings puts. Needs the right to mount; skipped without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/inidata/inidata.h"
#include "tests/files/filetest.h"
#include "zone/configsys.h"

namespace {

using filetest::ReadBytes;
using filetest::WriteHost;

// Fills a tiny mounted file system to the last byte and checks that UpdateConfigSys and the
// INIData puts then fail without harming what is already there. The order matters: the fixture
// mounts first, the test writes its starting files while there is room, and Fill takes the rest.
// After the failures the old contents and the list of files are compared, then Free gives the room
// back and the same work must succeed. Expected contents are generated again by the same helpers
// instead of being kept.
constexpr char App[] = "Disk";

// Four lines of 1500 characters bring the file to over 6000 bytes, more than one block of 4096.
// The bare line feeds and the lower-case "set tz" make a rewrite easy to tell from the old text.
std::string OldConfigSys() {
  std::string text = "REM full disk\nset tz = EST5EDT\n";
  for (int i = 0; i < 4; ++i) text += "REM " + std::string(1500, static_cast<char>('a' + i)) + "\n";
  return text;
}

// What a successful update makes of the old text: the TZ line is replaced in its place, the other
// lines keep their words, and every line now ends in CR LF.
std::string NewConfigSys() {
  std::string text = "REM full disk\r\nSET TZ=CET-1CEST\r\n";
  for (int i = 0; i < 4; ++i)
    text += "REM " + std::string(1500, static_cast<char>('a' + i)) + "\r\n";
  return text;
}

// Long and short values alternate: k0 is 1500 times A, k1 is 30 times B. The differing letters and
// sizes reveal values that were mixed up or cut short.
std::string EarlierValue(int i) {
  return std::string(i % 2 == 0 ? 1500 : 30, static_cast<char>('A' + i));
}
constexpr int EarlierCount = 6;

std::string Get(HINI ini, const char* key) {
  std::size_t size = 0;
  // A missing key gets a text of its own, so it cannot be mistaken for a value that is present but
  // empty.
  if (!INIData_INIGetSize(ini, App, key, &size)) return "<absent>";
  std::string bytes(size, '\0');
  INIData_INIGet(ini, App, key, bytes.data(), size);
  return bytes;
}

// Opens and closes the file around a single put, so what later checks read has gone through a
// close, also after a failed put.
bool Put(const std::string& file, const char* key, const std::string& value) {
  HINI ini = INIData_OpenINIFile(file.c_str());
  const bool done = INIData_INIPut(ini, App, key, value.data(), value.size());
  INIData_CloseINIFile(ini);
  return done;
}

class FullDisk : public filetest::DriveTest {
 protected:
  // Unsets the boot drive setting, so that the default, drive C, is used, which is where the small
  // file system is mounted.
  FullDisk() : bootDrive_("VELMORA_BOOT_DRIVE", nullptr) {}

  void SetUp() override {
    // A skip returns from SetUp at once, leaving mounted_ false, so the destructor does not try to
    // unmount anything.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small memory file system needs root";
    if (mount("tmpfs", C().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a memory file system here: " << std::strerror(errno);
    mounted_ = true;
  }

  ~FullDisk() override {
    // MNT_DETACH takes the mount away even if a file on it is still open. This runs before the
    // base class's destructor.
    if (mounted_) umount2(C().c_str(), MNT_DETACH);
  }

  // Writes a filler file until the disk takes no more, down to single bytes.
  void Fill() {
    const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'f');
    // Sizes go 4096, 2048 and so on down to 1. A short or failed write moves on to the next half,
    // so at the end not even one byte fits.
    for (std::size_t size = block.size(); size > 0; size /= 2)
      while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    close(fd);
    EXPECT_EQ(errno, ENOSPC);
  }

  void Free() { filetest::fs::remove(Filler()); }

  filetest::fs::path Filler() const { return C() / "FILLER"; }
  std::string Settings() const { return (C() / "VELMORA.INI").string(); }

  void MakeSettings() {
    HINI ini = INIData_CreateINIFile(Settings().c_str());
    ASSERT_TRUE(INIData_INIValid(ini));
    for (int i = 0; i < EarlierCount; ++i) {
      const std::string value = EarlierValue(i);
      ASSERT_TRUE(INIData_INIPut(ini, App, ("k" + std::to_string(i)).c_str(), value.data(),
                                 value.size()));
    }
    INIData_CloseINIFile(ini);
  }

  // Opens the file afresh, so the values come from what is on the disk and not from a handle used
  // for the puts.
  void ExpectEarlierValues() {
    HINI ini = INIData_OpenINIFile(Settings().c_str());
    ASSERT_TRUE(INIData_INIValid(ini)) << "the settings file opens";
    for (int i = 0; i < EarlierCount; ++i)
      EXPECT_EQ(Get(ini, ("k" + std::to_string(i)).c_str()), EarlierValue(i)) << "value " << i;
    INIData_CloseINIFile(ini);
  }

  bool mounted_ = false;

 private:
  testsupport::ScopedEnv bootDrive_;
};

TEST_F(FullDisk, ConfigSysUpdateFailsAndChangesNothing) {
  WriteHost(C() / "CONFIG.SYS", OldConfigSys());
  WriteHost(C() / "CONFIG.BAK", "earlier backup\n");
  Fill();
  // The length 9 covers the characters of the zone text without the terminating zero.
  const auto result = UpdateConfigSys(std::span<const char>("CET-1CEST", 9), nullptr);
  EXPECT_EQ(result.status, ConfigSysResult::Failed);
  EXPECT_FALSE(result.reason.empty()) << "the failure is told";
  EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), OldConfigSys());
  EXPECT_EQ(ReadBytes(C() / "CONFIG.BAK"), "earlier backup\n");
  EXPECT_EQ(filetest::Entries(C()),
            (std::vector<std::string>{"CONFIG.BAK", "CONFIG.SYS", "FILLER"}))
      << "no temporary file is left";

  Free();
  const auto again = UpdateConfigSys(std::span<const char>("CET-1CEST", 9), nullptr);
  EXPECT_EQ(again.status, ConfigSysResult::Done) << again.reason;
  EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), NewConfigSys());
  // The backup now holds the text from before this update, and the earlier backup is gone. The
  // failed attempt had to leave that one in place.
  EXPECT_EQ(ReadBytes(C() / "CONFIG.BAK"), OldConfigSys());
}

TEST_F(FullDisk, SettingsPutsFailAndLoseNothing) {
  MakeSettings();
  Fill();
  // Larger than two blocks of 4096, so it cannot fit into space left over inside the settings
  // file's last block.
  const std::string large(9000, 'L');
  EXPECT_FALSE(Put(Settings(), "large", large)) << "a new value that needs room fails";
  // As long as the value k0 already has, so the put fails even though the data itself would not
  // grow.
  const std::string replacement(1500, 'R');
  const bool replaced = Put(Settings(), "k0", replacement);
  EXPECT_FALSE(replaced) << "even a value of the same size needs room for its journal";
  ExpectEarlierValues();

  HINI created = INIData_CreateINIFile((C() / "OTHER.INI").c_str());
  EXPECT_FALSE(INIData_INIValid(created)) << "no settings file can be made";
  INIData_CloseINIFile(created);
  EXPECT_EQ(filetest::Entries(C()), (std::vector<std::string>{"FILLER", "VELMORA.INI"}))
      << "no journal or half-made file is left";

  Free();
  // The same put as before, with the filler gone: lack of room was the sole cause, and the failed
  // attempts left the file usable.
  EXPECT_TRUE(Put(Settings(), "large", large));
  HINI ini = INIData_OpenINIFile(Settings().c_str());
  EXPECT_EQ(Get(ini, "large"), large);
  INIData_CloseINIFile(ini);
}

}  // namespace
