// The program's start, a session and its close under valgrind's memcheck: no error, no
// definite or indirect leak. The work is scripts/valgrind.sh, run on this build's programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Valgrind, HeadlessSessionsHaveNoErrorsAndNoLeaks) {
#ifdef VELMORA_SANITIZED
  GTEST_SKIP() << "sanitized programs cannot run under valgrind; scripts/valgrind.sh builds "
                  "its own programs and runs them";
#else
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "valgrind is not installed";
  const std::string command = std::string("sh '") + VELMORA_SOURCE_DIR +
                              "/scripts/valgrind.sh' --bin '" + VELMORA_BIN_DIR + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

}  // namespace
