#!/bin/sh
# Builds Velmora and the minimal Qt clock (Release) and measures what each costs while it only
# shows its clock: Qt under Xvfb, Qt offscreen, and the terminal in a tmux pane beside tty-clock.
#   sh bench/idle/measure.sh [SECONDS] [--starts N] [--cpus LIST] [--only qt,offscreen,terminal]
# SECONDS (default 60) is the idle time per program; BUILD_DIR (default build-idle) the build
# directory. Exits 1 when Velmora misses one of its targets.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-idle}
seconds=60
if [ $# -gt 0 ]; then
  seconds=$1
  shift
fi
log=$build/idle-build.log
mkdir -p "$build"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF \
         -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON &&
       cmake --build "$build" --target velmora velmora_languages minimal_clock -j"${JOBS:-8}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "measure.sh: the build failed (whole log in $log)" >&2
  exit 2
fi
exec python3 "$repo/bench/idle/idle.py" measure --velmora "$build/bin/velmora" \
  --minimal "$build/bin/minimal_clock" --seconds "$seconds" "$@"
