// Fuzz target: any bytes as CONFIG.SYS read line by line through ReadLine into a buffer
// of chosen capacity, each line put to the TZ-line matcher. The lines must be the file's
// own (CR dropped, LF ending each, bytes beyond the capacity skipped, the end marker once
// the file is exhausted), and the matcher must agree with a plain statement of its rule.
//
// Input: the line capacity, then the file (the rest).
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "support/files.h"
#include "zone/configsys.h"

namespace {

constexpr std::size_t MaxCapacity = 300;

// The lines as ReadLine should give them: CR dropped, split at LF, cut at `capacity`.
// A file without a final LF has a last line all the same, unless it holds only CRs.
std::vector<std::string> ExpectedLines(const std::vector<char>& file, std::size_t capacity) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (const char c : file) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    if (c == '\r') continue;
    open = true;
    if (line.size() < capacity) line += c;
  }
  if (open) lines.push_back(line);
  return lines;
}

// The rule stated as a pattern, letters in any case.
bool AssignsTimeZoneByRule(std::string_view line) {
  static const std::regex rule("^ *(SET +)?TZ *=", std::regex::icase | std::regex::optimize);
  return std::regex_search(line.begin(), line.end(), rule, std::regex_constants::match_continuous);
}

}  // namespace

VELMORA_FUZZ_TARGET(FuzzConfigSys) {
  InitFiles();
  fuzz::Input in(data, size);
  const std::size_t capacity = in.InRange(0, MaxCapacity);
  const std::vector<char> file = in.Rest();

  const std::string path = fuzz::WriteScratchFile("CONFIG.SYS", file);
  const HFILE handle = OpenOldFile(fuzz::ClassicName(path).c_str(), false);
  VELMORA_FUZZ_CHECK(handle != InvalidHandle);
  if (handle == InvalidHandle) return 0;

  const std::vector<std::string> expected = ExpectedLines(file, capacity);
  // Every line, then the end marker twice: the end stays the end.
  for (std::size_t i = 0; i < expected.size() + 2; ++i) {
    fuzz::GuardedBuffer line(capacity, '#');
    ReadLine(handle, {line.data(), line.size()});
    VELMORA_FUZZ_CHECK(line.GuardsIntact());
    const std::string_view got(line.data(), strnlen(line.data(), capacity));
    if (i < expected.size()) {
      const std::string_view want(expected[i]);
      VELMORA_FUZZ_CHECK(got == want.substr(0, want.find('\0')));
      VELMORA_FUZZ_CHECK(AssignsTimeZone(got) == AssignsTimeZoneByRule(got));
    } else if (capacity > 0) {
      VELMORA_FUZZ_CHECK(got == std::string_view(&EndOfFileMarker, 1));
    }
  }
  CloseFile(handle);
  return 0;
}
