#!/bin/sh
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test;
# then the program under valgrind's memcheck and each fuzz target for a short while.
#   sh scripts/test.sh            everything
#   VELMORA_FUZZ_SECONDS=N        seconds per fuzz target (default 30; 0 skips fuzzing)
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON
cmake --build build-test -j"$(nproc)"

# The suite runs without the capability to set the clock, so not even a bug can move
# the machine's time.
guard=""
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  guard="setpriv --bounding-set -sys_time --inh-caps -sys_time --"
fi

# The program's own start, run and close under memcheck, in a build without sanitizers.
$guard sh scripts/valgrind.sh

# Each fuzz target for a short while; a finding fails the run.
seconds=${VELMORA_FUZZ_SECONDS:-30}
if [ "$seconds" -gt 0 ]; then
  $guard sh scripts/fuzz.sh all "$seconds"
fi

# The suite last, so that its summary closes the run.
cd build-test
$guard ctest --output-on-failure -j"$(nproc)" --timeout 600
