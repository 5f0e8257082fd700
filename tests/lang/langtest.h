// A scratch directory that is the current one while a language test runs, with the
// language module started and its file directory put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lang/internal.h"
#include "lang/language.h"
#include "tests/common/module_hooks.h"
#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"

namespace langtest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  testsupport::WriteBytes(path, bytes);
}

class ScratchTest : public testing::Test {
 protected:
  ScratchTest() {
    InitLanguages();
    programDirectory_ = lang::LanguageDirectory();
    inside_.emplace(root_.Path());
  }
  ~ScratchTest() override {
    lang::SetLanguageDirectory(programDirectory_.c_str());
    lang::testing::FailAllocationsAfter(-1);
    inside_.reset();
  }

  const fs::path& Root() const { return root_.Path(); }
  const std::string& ProgramDirectory() const { return programDirectory_; }

 private:
  std::string programDirectory_;
  testsupport::TempDir root_{"velmora-lang"};
  std::optional<testsupport::ScopedCurrentPath> inside_;
};

}  // namespace langtest
