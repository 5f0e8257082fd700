// A private temporary directory for the targets that need real files; removed at exit.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// The directory's host path, created on first use.
const std::string& ScratchDirectory();
// Writes bytes to a file in the scratch directory (replacing it) and gives its host path.
std::string WriteScratchFile(const char* name, const std::vector<char>& bytes);
// The classic name of a host path: the host root is drive Z.
std::string ClassicName(const std::string& hostPath);

}  // namespace fuzz
