// The scratch directory of the file-reading targets.
#include "fuzz/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

namespace {

// Removes the directory when the program ends.
struct Scratch {
  std::string path;
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string MakeScratch() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp then overwrites the six X's in place.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

}  // namespace

const std::string& ScratchDirectory() {
  // Made by the first call alone; normal exit destroys it and so removes the directory.
  static const Scratch scratch{MakeScratch()};
  return scratch.path;
}

std::string WriteScratchFile(const char* name, const std::vector<char>& bytes) {
  const std::string path = ScratchDirectory() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  // An empty vector's data() may be null, so fwrite is skipped and the file stays empty.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    std::abort();
  std::fclose(file);
  return path;
}

std::string ClassicName(const std::string& hostPath) { return "Z:" + hostPath; }

}  // namespace fuzz
