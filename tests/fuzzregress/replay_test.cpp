// Every fuzz target on its seeds and on its kept findings: no sanitizer report and no
// broken check of the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace fuzz {
// Has to stand in the namespace of NamedTarget, where GoogleTest finds it by argument-dependent
// lookup. Otherwise a failing parameter is not printed by its name.
void PrintTo(const NamedTarget& target, std::ostream* out) { *out << target.name; }
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const char* target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = fs::path(VELMORA_SOURCE_DIR) / "fuzz" / kind / target;
    // A target may lack one of the two folders, and a directory_iterator on a missing folder would
    // throw.
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting keeps the runs in the same order everywhere.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::vector<std::uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReplayTest : public testing::TestWithParam<fuzz::NamedTarget> {
 protected:
  void SetUp() override { fuzz::RecordFailures(true); }
  void TearDown() override {
    fuzz::ClearFailures();
    fuzz::RecordFailures(false);
  }
};

TEST_P(ReplayTest, EveryKeptInputPasses) {
  const std::vector<fs::path> inputs = InputsOf(GetParam().name);
  // Without inputs the loop below would check nothing and the test would pass.
  ASSERT_FALSE(inputs.empty()) << "no seeds for " << GetParam().name;
  for (const fs::path& input : inputs) {
    const std::vector<std::uint8_t> bytes = Contents(input);
    // Cleared before each input, so a failure is reported with the file that caused it.
    fuzz::ClearFailures();
    GetParam().run(bytes.data(), bytes.size());
    EXPECT_EQ(fuzz::FirstFailure(), "") << input.string();
  }
}

// The target's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, ReplayTest, testing::ValuesIn(fuzz::Targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
