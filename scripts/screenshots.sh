#!/bin/sh
# Remakes docs/*.png: the three pages, the clock-setting dialog and the Clock page in a font
# dropped on it, photographed by the program itself through the Qt driver, offscreen, on a
# virtual clock and a fixed TZ, with fresh settings.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bin/velmora" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
  cmake --build "$build" --target velmora velmora_languages -j"$(nproc)" >/dev/null
fi
program=$(cd "$build/bin" && pwd)/velmora
docs=$(pwd)/docs
mkdir -p "$docs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
QT_QPA_PLATFORM=offscreen TZ=CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600 \
  "$program" --display qt --at 2026-03-29T01:59:30 --screenshots "$docs"
