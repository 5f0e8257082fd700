#!/bin/sh
# Builds the libFuzzer targets with clang and runs one of them (or all) for SECONDS each.
#   sh scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]
# Exits 0 when no target found anything, 1 on a finding (the input is kept in
# build-fuzz/findings/TARGET/), 64 on wrong usage.
set -eu
cd "$(dirname "$0")/.."
targets="zone format language settings configsys"

if [ $# -lt 2 ]; then
  echo "usage: sh scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]" >&2
  echo "targets: $targets" >&2
  exit 64
fi
which="$1"
seconds="$2"
shift 2
case "$seconds" in
  ''|*[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 64 ;;
esac
if [ "$which" = all ]; then
  chosen="$targets"
else
  case " $targets " in
    *" $which "*) chosen="$which" ;;
    *) echo "unknown target $which; targets: $targets" >&2; exit 64 ;;
  esac
fi

build="${VELMORA_FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_QT=OFF >/dev/null
for target in $chosen; do
  cmake --build "$build" --target "fuzz_$target" -j"$(nproc)" >/dev/null
done

# Scratch files go to memory where it can: the settings target syncs every put.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi

status=0
for target in $chosen; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz-$target.log"
  echo "fuzz_$target: $seconds s"
  # The corpus grows in the build directory; the seeds and the regression cases start it.
  seeds=""
  for folder in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    if [ -d "$folder" ]; then seeds="$seeds $folder"; fi
  done
  # shellcheck disable=SC2086 # the seed folders are words of their own
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
       "$corpus" $seeds >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | sed 's/^/  /' || true
  else
    status=1
    echo "  FINDING in fuzz_$target; input kept in $findings/, log in $log" >&2
    grep -E 'ERROR|fuzz check failed|SUMMARY|^artifact_prefix|Test unit written' "$log" | sed 's/^/  /' >&2 || true
  fi
done
exit $status
