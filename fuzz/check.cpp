// What a failed check of a fuzz target does: abort under libFuzzer, record in the replay.
#include <cstdio>
#include <cstdlib>

#include "fuzz/target.h"

namespace fuzz {
namespace {
bool recording = false;
std::string firstFailure;
}  // namespace

void Fail(const char* condition, const char* file, int line) {
  std::string text = std::string(file) + ":" + std::to_string(line) + ": " + condition;
  if (!recording) {
    std::fprintf(stderr, "fuzz check failed: %s\n", text.c_str());
    std::abort();
  }
  if (firstFailure.empty()) firstFailure = std::move(text);
}

void RecordFailures(bool record) { recording = record; }
const std::string& FirstFailure() { return firstFailure; }
void ClearFailures() { firstFailure.clear(); }

}  // namespace fuzz
