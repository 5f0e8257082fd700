// A scratch directory that is the current one while a language test runs, with the
// language module started and its file directory put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <source_location>
#include <string>

#include "lang/internal.h"
#include "lang/language.h"

namespace langtest {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline testing::Message Where(std::source_location at, const char* what) {
  return testing::Message() << at.file_name() << ":" << at.line() << ": " << what;
}

class ScratchTest : public testing::Test {
 protected:
  ScratchTest() {
    InitLanguages();
    programDirectory_ = lang::LanguageDirectory();
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "velmora-lang-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::current_path(root_);
  }
  ~ScratchTest() override {
    lang::SetLanguageDirectory(programDirectory_.c_str());
    lang::testing::FailAllocationsAfter(-1);
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& Root() const { return root_; }
  const std::string& ProgramDirectory() const { return programDirectory_; }

 private:
  std::string programDirectory_;
  fs::path previous_;
  fs::path root_;
};

}  // namespace langtest
