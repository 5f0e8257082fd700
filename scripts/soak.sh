#!/bin/sh
# Runs the full soak: the whole program through two simulated years of a northern and a
# southern zone, its Zone page checked at every tick against glibc. Built without
# sanitizers for speed (the test suite runs the short form under them).
#   sh scripts/soak.sh          build directory build-nosan, or $VELMORA_BUILD
# Prints one summary line per zone; exits non-zero when a zone disagreed or memory grew.
set -eu
cd "$(dirname "$0")/.."
build=${VELMORA_BUILD:-build-nosan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=OFF \
  -DVELMORA_QT=OFF -DVELMORA_TESTS=ON >/dev/null
cmake --build "$build" --target soak_test -j"$(nproc)" >/dev/null

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
start=$(date +%s)
VELMORA_SOAK=full "$build/bin/soak_test" >"$log" 2>&1 || status=$?
grep -E "^soak |^[0-9]{4}-[0-9]{2}-[0-9]{2} .*shown|grew|crossed too few|too few ticks" "$log" || true
echo "soak: $(( $(date +%s) - start )) s, $(grep -c '^\[       OK \]' "$log") of 3 zones passed"
exit "$status"
