// Scratch directories with mapped drives, environment settings restored afterwards, and
// host file helpers for the file-layer tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/hostfs.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace filetest {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;

using testsupport::ReadBytes;

// Writes the file, making the directories it lies in first.
inline void WriteHost(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  testsupport::WriteBytes(path, bytes);
}

inline ino_t InodeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The names in a directory, sorted.
inline std::vector<std::string> Entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The position (1-based) of the first operation of `kind` in a log, 0 when there is none.
inline std::uint64_t FirstOf(const std::vector<platform::HostOp>& log, platform::HostOp kind) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i] == kind) return i + 1;
  return 0;
}

// A fresh directory with drives C: and D: mapped to its folders c/ and d/, and no other
// drive mapped (drive Z stays the host root). Removed with everything in it afterwards.
class DriveTest : public ::testing::Test {
 protected:
  DriveTest() {
    fs::create_directories(C());
    fs::create_directories(D());
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string name = std::string("VELMORA_DRIVE_") + letter;
      const std::string value = letter == 'C' ? C().string() : letter == 'D' ? D().string() : "";
      drives_.push_back(
          std::make_unique<ScopedEnv>(name, value.empty() ? nullptr : value.c_str()));
    }
  }

  const fs::path& Root() const { return root_.Path(); }
  fs::path C() const { return Root() / "c"; }
  fs::path D() const { return Root() / "d"; }

 private:
  testsupport::TempDir root_{"velmora-files"};
  std::vector<std::unique_ptr<ScopedEnv>> drives_;
};

}  // namespace filetest
