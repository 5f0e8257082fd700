#!/bin/sh
# Runs the program under valgrind's memcheck on the headless driver and fails on any
# error or definite or indirect leak: its start and close from the command line, and a
# session of ticks through midnights and a summer-time change (the soak's brief form,
# whose forked program runs under memcheck too). Sanitized programs cannot run under valgrind,
# so this uses a build of its own.
#   sh scripts/valgrind.sh                 builds build-nosan (or $VELMORA_BUILD), runs both
#   sh scripts/valgrind.sh --bin BINDIR    runs both on programs already built there
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--bin" ] && [ -n "${2:-}" ]; then
  bin=$2
else
  build=${VELMORA_BUILD:-build-nosan}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=OFF \
    -DVELMORA_QT=OFF -DVELMORA_TESTS=ON >/dev/null
  cmake --build "$build" --target velmora velmora_languages soak_test -j"$(nproc)" >/dev/null
  bin=$build/bin
fi
bin=$(cd "$bin" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memcheck() {
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --error-exitcode=99 --log-file="$work/valgrind.%p.log" "$@"
}
report() {
  cat "$work"/valgrind.*.log 2>/dev/null || true
  rm -f "$work"/valgrind.*.log
}

# The settings file is written into the current directory at close.
status=0
(cd "$work" && TZ="CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600" \
  memcheck "$bin/velmora" --display headless --at 2027-03-28T01:59:58) || status=$?
report
if [ "$status" -ne 0 ]; then
  echo "valgrind: velmora --display headless failed (status $status)" >&2
  exit 1
fi
echo "valgrind: velmora --display headless: no errors, no leaks"

# A child that memcheck finds faulty exits 99, which the harness reports as a failure.
status=0
(cd "$work" && VELMORA_SOAK=brief memcheck "$bin/soak_test" \
  --gtest_filter='*spring_to_autumn*' --gtest_brief=1) || status=$?
report
if [ "$status" -ne 0 ]; then
  echo "valgrind: the soak's brief form failed (status $status)" >&2
  exit 1
fi
echo "valgrind: soak brief form: no errors, no leaks"
