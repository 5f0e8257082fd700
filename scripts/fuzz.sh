#!/bin/sh
# Builds the libFuzzer targets with clang and runs one of them (or all) for SECONDS each;
# with --coverage, replays what the runs found and reports how much of each target's
# module it reaches.
#   sh scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]
#   sh scripts/fuzz.sh --coverage TARGET|all
# Exits 0 when no target found anything, 1 on a finding (the input is kept in
# build-fuzz/findings/TARGET/), 2 when the build fails, 64 on wrong usage.
set -eu
cd "$(dirname "$0")/.."
targets="zone format language settings configsys"

usage() {
  echo "usage: sh scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]" >&2
  echo "       sh scripts/fuzz.sh --coverage TARGET|all" >&2
  echo "targets: $targets" >&2
  exit 64
}

# The module sources a target is meant to reach.
module_of() {
  case "$1" in
    zone) echo "zone/rules.cpp zone/calendar.cpp" ;;
    format) echo "clock/format.cpp" ;;
    language) echo "lang/table.cpp lang/language.cpp" ;;
    settings) echo "platform/inidata/inidata.cpp" ;;
    configsys) echo "support/files.cpp zone/configsys.cpp" ;;
  esac
}

choose() {
  if [ "$1" = all ]; then
    chosen="$targets"
  else
    case " $targets " in
      *" $1 "*) chosen="$1" ;;
      *) echo "unknown target $1" >&2; usage ;;
    esac
  fi
}

# A failed build is not a finding: its log is shown and the script ends with 2.
build_targets() {
  mkdir -p "$1"
  if ! { CC=clang CXX=clang++ cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_QT=OFF "$2" &&
         for target in $chosen; do
           cmake --build "$1" --target "fuzz_$target" -j"$(nproc)" || exit 1
         done; } >"$1/build.log" 2>&1; then
    cat "$1/build.log" >&2
    echo "building the fuzz targets failed" >&2
    exit 2
  fi
}

# The seeds and the kept findings of a target, the folders that exist.
seeds_of() {
  for folder in "fuzz/corpus/$1" "fuzz/regressions/$1"; do
    if [ -d "$folder" ]; then printf ' %s' "$folder"; fi
  done
}

# The targets' scratch files go to a directory of this run, in memory where it can (the
# settings target syncs every put); a target stopped by a finding leaves its files there.
base="${TMPDIR:-/tmp}"
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
TMPDIR="$(mktemp -d "$base/velmora-fuzz-run-XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

build="${VELMORA_FUZZ_BUILD:-build-fuzz}"
[ $# -ge 2 ] || usage

if [ "$1" = --coverage ]; then
  choose "$2"
  coverage="$build-coverage"
  build_targets "$coverage" -DVELMORA_FUZZ_COVERAGE=ON
  for target in $chosen; do
    mkdir -p "$build/corpus/$target"
    profile="$coverage/fuzz-$target.profraw"
    # shellcheck disable=SC2046 # the folders are words of their own
    LLVM_PROFILE_FILE="$profile" "$coverage/bin/fuzz_$target" -runs=0 \
      "$build/corpus/$target" $(seeds_of "$target") >"$coverage/replay-$target.log" 2>&1
    llvm-profdata merge -sparse "$profile" -o "$coverage/fuzz-$target.profdata"
    echo "fuzz_$target, coverage of its module:"
    for source in $(module_of "$target"); do
      llvm-cov report "$coverage/bin/fuzz_$target" -instr-profile="$coverage/fuzz-$target.profdata" \
        "$source" |
        awk -v name="$source" '$1 ~ /\.cpp$/ {
          printf "  %-30s lines %s  regions %s  branches %s\n", name, $10, $4, $13 }'
    done
  done
  exit 0
fi

choose "$1"
seconds="$2"
shift 2
case "$seconds" in
  ''|*[!0-9]*) echo "SECONDS must be a whole number" >&2; usage ;;
esac
build_targets "$build" -DVELMORA_FUZZ_COVERAGE=OFF

status=0
for target in $chosen; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz-$target.log"
  echo "fuzz_$target: $seconds s"
  # The corpus grows in the build directory; the seeds and the kept findings start it.
  # shellcheck disable=SC2046
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
       "$corpus" $(seeds_of "$target") >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | sed 's/^/  /' || true
  else
    status=1
    echo "  FINDING in fuzz_$target; input kept in $findings/, log in $log" >&2
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" | sed 's/^/  /' >&2 || true
  fi
done
exit $status
