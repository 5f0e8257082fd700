#!/bin/sh
# Builds the Debian package velmora_0.1-1_amd64.deb with Debian's own tools: a release
# build with Debian's build flags (dpkg-buildflags), installed under /usr into a staging
# tree with the copyright, changelog and lintian overrides from data/debian/; its Depends
# line worked out by dpkg-shlibdeps from the program and the Qt module, its control file
# by dpkg-gencontrol, the package by dpkg-deb. It has no maintainer scripts: the menus
# and the icon cache follow through the triggers of the desktop's own packages.
#   sh scripts/package.sh [OUTDIR]   writes OUTDIR/velmora_0.1-1_amd64.deb (default: .)
#   VELMORA_BUILD=DIR                the release tree (default build-package)
set -eu
cd "$(dirname "$0")/.."
source=$(pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
sh scripts/setup.sh
umask 022
build=$(mkdir -p "${VELMORA_BUILD:-build-package}" && cd "${VELMORA_BUILD:-build-package}" && pwd)

flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

stage=$build/deb
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
private=$stage/usr/lib/velmora
# As dh_strip does: no symbols, no comments.
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  "$private/velmora" "$private/velmora-qt.so"
doc=$stage/usr/share/doc/velmora
mkdir -p "$doc" "$stage/usr/share/lintian/overrides" "$stage/DEBIAN"
cp data/debian/copyright "$doc/"
gzip -9n -c data/debian/changelog >"$doc/changelog.Debian.gz"
cp data/debian/lintian-overrides "$stage/usr/share/lintian/overrides/velmora"

# dpkg-shlibdeps and dpkg-gencontrol read debian/control and debian/changelog from the
# folder they run in.
work=$build/debian-source
rm -rf "$work"
mkdir -p "$work"
ln -s "$source/data/debian" "$work/debian"
(cd "$work" &&
  dpkg-shlibdeps -T"$build/substvars" "$private/velmora" "$private/velmora-qt.so" &&
  dpkg-gencontrol -T"$build/substvars" -f"$build/files" -P"$stage")
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"

deb=$out/$(dpkg-parsechangelog -l data/debian/changelog -S Source)_$(dpkg-parsechangelog \
  -l data/debian/changelog -S Version)_$(dpkg-architecture -q DEB_HOST_ARCH).deb
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "$deb"
