#!/bin/sh
# Installs what Velmora needs to build, run and test on Debian 12; installs nothing when
# everything is there. Uses sudo when not run as root.
set -eu

packages="cmake g++ make pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev fontconfig fonts-dejavu-core fonts-liberation2
  libncurses-dev libsqlite3-dev libcctz-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  tmux xvfb xauth tty-clock util-linux valgrind
  librsvg2-bin dpkg-dev binutils lintian desktop-file-utils appstream
  qt6-wayland weston"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "velmora setup: installing$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
