#!/bin/sh
# Builds the Debian package the way Debian builds packages: a plain Release
# build in a fresh folder with the compiler and linker flags of
# dpkg-buildflags (all of Debian's hardening: fortified functions, stack
# protector, read-only relocations bound at start-up), then cpack. The time
# stamps inside come from the last commit (SOURCE_DATE_EPOCH), so two builds
# of one commit give the same bytes.
#   packaging/build-deb.sh OUT_DIR [CMAKE_ARGS...]
# leaves the build in OUT_DIR/build and the package in OUT_DIR, and prints
# the package's name and SHA-256 sum. CMAKE_ARGS go to the configure step:
#   packaging/build-deb.sh out -DBMP565_MAINTAINER="Ann Smith <ann@example.org>"
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
build=$out/build

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # Outside a git checkout (a source tarball), the changelog's latest entry.
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$source/packaging/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

# What debian/rules gets with "export DEB_BUILD_MAINT_OPTIONS = hardening=+all".
eval "$("$source/packaging/buildflags.sh" "$build")"
export CXXFLAGS LDFLAGS

rm -rf "$build"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBMP565_TESTS=OFF "$@" >"$out/configure.log"
cmake --build "$build"
rm -f "$out"/*.deb
(cd "$build" && cpack -G DEB -B "$out/cpack" >"$out/cpack.log")
mv "$out"/cpack/*.deb "$out/"
rm -rf "$out/cpack"
cd "$out"
sha256sum ./*.deb
