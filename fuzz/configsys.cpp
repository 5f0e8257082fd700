// Fuzz target: any bytes as CONFIG.SYS, read line by line through ReadLine into a buffer
// of chosen capacity, each line put to the TZ-line matcher, then the whole file updated
// with a TZ text on a boot drive in the scratch directory. The lines must be the file's
// own (CR dropped, LF ending each, bytes beyond the capacity skipped, the end marker once
// the file is exhausted); the matcher must agree with a plain statement of its rule; the
// update must give exactly the expected file, keep the old one as CONFIG.BAK and leave
// nothing behind, or, refusing a text, touch nothing.
//
// Input: the line capacity, whether a CONFIG.BAK exists, the TZ text (NUL-ended), then the
// file (the rest).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
// The Zone page's entry field holds at most this many characters.
constexpr std::size_t MaxTzText = 256;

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

// The file the update should write: every line up to one that starts with Ctrl-Z, CRs
// dropped, each TZ assignment replaced, every line ended by CR LF.
std::string ExpectedUpdate(const std::vector<char>& file, const std::string& tzText) {
  std::string updated;
  for (const std::string& line : ExpectedLines(file, file.size())) {
    if (!line.empty() && line.front() == EndOfFileMarker) break;
    updated += AssignsTimeZoneByRule(line) ? "SET TZ=" + tzText : line;
    updated += "\r\n";
  }
  return updated;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The boot drive C: in the scratch directory, for one update; the variables as they were
// afterwards.
class ScratchBootDrive {
 public:
  explicit ScratchBootDrive(const std::string& root) : root_(root) {
    Keep("VELMORA_DRIVE_C", driveC_);
    Keep("VELMORA_BOOT_DRIVE", bootDrive_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::create_directory(root_);
    setenv("VELMORA_DRIVE_C", root_.c_str(), 1);
    setenv("VELMORA_BOOT_DRIVE", "C", 1);
  }
  ~ScratchBootDrive() {
    Restore("VELMORA_DRIVE_C", driveC_);
    Restore("VELMORA_BOOT_DRIVE", bootDrive_);
  }
  ScratchBootDrive(const ScratchBootDrive&) = delete;
  ScratchBootDrive& operator=(const ScratchBootDrive&) = delete;

  std::filesystem::path operator/(const char* name) const { return std::filesystem::path(root_) / name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static void Keep(const char* name, Saved& saved) {
    const char* value = std::getenv(name);
    saved = {value != nullptr, value ? value : ""};
  }
  static void Restore(const char* name, const Saved& saved) {
    if (saved.set)
      setenv(name, saved.value.c_str(), 1);
    else
      unsetenv(name);
  }

  std::string root_;
  Saved driveC_, bootDrive_;
};

void CheckUpdate(const std::vector<char>& file, bool backupExists, const std::string& tzText) {
  ScratchBootDrive drive(fuzz::ScratchDirectory() + "/boot");
  const std::string old(file.begin(), file.end());
  const std::string earlierBackup = "earlier backup\r\n";
  std::ofstream(drive / "CONFIG.SYS", std::ios::binary) << old;
  if (backupExists) std::ofstream(drive / "CONFIG.BAK", std::ios::binary) << earlierBackup;

  const ConfigSysResult result = UpdateConfigSys(tzText, nullptr);
  const std::vector<std::string> after = drive.Names();
  if (result.status == ConfigSysResult::Refused) {
    VELMORA_FUZZ_CHECK(HasControlCharacter(tzText));
    VELMORA_FUZZ_CHECK(Contents(drive / "CONFIG.SYS") == old);
    if (backupExists) VELMORA_FUZZ_CHECK(Contents(drive / "CONFIG.BAK") == earlierBackup);
    VELMORA_FUZZ_CHECK(after.size() == (backupExists ? 2u : 1u));
    return;
  }
  VELMORA_FUZZ_CHECK(!HasControlCharacter(tzText));
  VELMORA_FUZZ_CHECK(result.status == ConfigSysResult::Done && result.reason.empty());
  VELMORA_FUZZ_CHECK(Contents(drive / "CONFIG.SYS") == ExpectedUpdate(file, tzText));
  VELMORA_FUZZ_CHECK(Contents(drive / "CONFIG.BAK") == old);
  VELMORA_FUZZ_CHECK((after == std::vector<std::string>{"CONFIG.BAK", "CONFIG.SYS"}));
}

}  // namespace

VELMORA_FUZZ_TARGET(FuzzConfigSys) {
  InitFiles();
  fuzz::Input in(data, size);
  const std::size_t capacity = in.InRange(0, MaxCapacity);
  const bool backupExists = in.Flag();
  const std::string tzText = in.Text(MaxTzText);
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

  CheckUpdate(file, backupExists, tzText);
  return 0;
}
