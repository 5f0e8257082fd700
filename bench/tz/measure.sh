#!/bin/sh
# Times `velmora tz list` over the whole installed tz database, as a user runs it: a fresh
# process each time (the database is read and every zone converted and checked to 2099).
#   sh bench/tz/measure.sh [RUNS]
# RUNS (default 11) fresh runs; prints each and their median. BUILD_DIR (default build-bench)
# is a Release build. Exits 1 when the median is 1 s or more.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
runs=${1:-11}
log=$build/tz-build.log
mkdir -p "$build"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF \
         -DVELMORA_TESTS=OFF &&
       cmake --build "$build" --target velmora -j"${JOBS:-8}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "measure.sh: the build failed (whole log in $log)" >&2
  exit 2
fi
velmora=$build/bin/velmora
listing=$("$velmora" tz list)
zones=$(printf '%s\n' "$listing" | wc -l)
refused=$(printf '%s\n' "$listing" | awk -F '\t' '$2 == "-"' | wc -l)
times=""
i=0
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s%N)
  "$velmora" tz list >/dev/null
  end=$(date +%s%N)
  times="$times $(( (end - start) / 1000000 ))"
  i=$((i + 1))
done
median=$(printf '%s\n' $times | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "velmora tz list: $zones zones ($refused without a text); runs (ms):$times"
echo "median: $median ms (target < 1000 ms)"
[ "$median" -lt 1000 ]
