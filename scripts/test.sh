#!/bin/sh
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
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
cd build-test
$guard ctest --output-on-failure -j"$(nproc)" --timeout 600
