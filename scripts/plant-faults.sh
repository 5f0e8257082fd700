#!/bin/sh
# Plants one-line faults one at a time and runs the whole suite after each, to find what the
# tests let pass. Each fault list has one fault a line, three fields separated by a tab:
#   file (from the top of the tree)   text (must occur exactly once)   replacement
# Blank lines and lines starting with # are skipped. A fault whose text is missing or occurs
# more than once is reported as "n/a"; one that does not compile as "no-build". The file is
# restored after every fault, also when the run is interrupted. The suite stops at its first
# failing test, so a caught fault costs less than a missed one.
#   sh scripts/plant-faults.sh scripts/faults/*.tsv
#   VELMORA_FAULT_BUILD=dir      build directory (default build-faults: Debug, no sanitizers)
#   VELMORA_FAULT_TIMEOUT=s      seconds per test before it counts as failed (default 120)
#   VELMORA_FAULT_RESULTS=file   where each outcome is written (default <build>/faults.tsv)
#   VELMORA_FAULT_EXCLUDE=regex  tests left out (default: the memcheck run, which takes most
#                                of the suite's time and finds memory errors, not wrong results;
#                                an empty value keeps every test)
set -eu
cd "$(dirname "$0")/.."
[ "$#" -gt 0 ] || { echo "usage: sh scripts/plant-faults.sh LIST.tsv..." >&2; exit 2; }

build=${VELMORA_FAULT_BUILD:-build-faults}
timeout=${VELMORA_FAULT_TIMEOUT:-120}
results=${VELMORA_FAULT_RESULTS:-$build/faults.tsv}
exclude=${VELMORA_FAULT_EXCLUDE-^Valgrind\.}
suite() {
  (cd "$build" && ctest -j8 --timeout "$timeout" ${exclude:+-E "$exclude"} "$@" -Q \
    </dev/null >/dev/null 2>&1)
}
tab=$(printf '\t')

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=ON \
  >/dev/null
cmake --build "$build" -j6 >/dev/null
echo "the suite before any fault:"
if ! suite; then
  echo "the suite fails without a fault; nothing to measure" >&2
  exit 1
fi
echo "  passes"

saved=$(mktemp)
planted=""
restore() {
  if [ -n "$planted" ]; then
    cp "$saved" "$planted"  # a fresh time stamp, so the next build recompiles it
    planted=""
  fi
}
trap 'restore; rm -f "$saved"' EXIT
trap 'exit 130' INT TERM HUP

# Prints how often $2 occurs in file $1, as literal text (within single lines).
occurrences() {
  FAULT_TEXT=$2 awk 'BEGIN { text = ENVIRON["FAULT_TEXT"] } { line = $0; while ((at = index(line, text)) > 0) { n++; line = substr(line, at + length(text)) } }
                    END { print n + 0 }' "$1"
}

# Writes file $1 with the one occurrence of $2 replaced by $3 (through the environment, so
# that awk leaves backslashes alone).
replace() {
  FAULT_TEXT=$2 FAULT_WITH=$3 awk 'BEGIN { text = ENVIRON["FAULT_TEXT"]; with = ENVIRON["FAULT_WITH"] }
      { at = index($0, text)
      if (at > 0) $0 = substr($0, 1, at - 1) with substr($0, at + length(text)); print }' \
    "$saved" >"$1"
}

: >"$results"
caught=0 missed=0 skipped=0 broken=0
for list in "$@"; do
  while IFS="$tab" read -r file text replacement rest || [ -n "$file" ]; do
    case "$file" in '' | '#'*) continue ;; esac
    outcome=""
    if [ ! -f "$file" ] || [ "$(occurrences "$file" "$text")" != 1 ]; then
      outcome=n/a
    else
      cp "$file" "$saved"
      planted=$file
      replace "$file" "$text" "$replacement"
      if ! cmake --build "$build" -j6 </dev/null >/dev/null 2>&1; then
        outcome=no-build
      elif suite --stop-on-failure; then
        outcome=missed
      else
        outcome=caught
      fi
      restore
    fi
    case "$outcome" in
      caught) caught=$((caught + 1)) ;;
      missed) missed=$((missed + 1)) ;;
      no-build) broken=$((broken + 1)) ;;
      *) skipped=$((skipped + 1)) ;;
    esac
    printf '%s\t%s\t%s\t%s\t%s\n' "$outcome" "$list" "$file" "$text" "$replacement" >>"$results"
    printf '%-8s %s: %s -> %s\n' "$outcome" "$file" "$text" "$replacement"
  done <"$list"
done
# Leaves the build as the tree is.
cmake --build "$build" -j6 >/dev/null 2>&1 || true
echo "caught $caught, missed $missed, not applicable $skipped, not building $broken"
echo "outcomes in $results"
