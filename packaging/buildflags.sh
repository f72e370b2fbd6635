#!/bin/sh
# Debian's compiler and linker flags for a build of bmp565 in BUILD_DIR, as
# debian/rules gets them with "export DEB_BUILD_MAINT_OPTIONS = hardening=+all":
# fortified functions, stack protector, read-only relocations bound at
# start-up. Prints the shell assignments of CXXFLAGS and LDFLAGS:
#   eval "$(packaging/buildflags.sh BUILD_DIR)"
# packaging/build-deb.sh builds the package with them, and `make` configures
# the release build with them, so that the package test can pack that build.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
# dpkg-buildflags maps the folder it runs in (the sources) to "." in debug
# information; the build folder is mapped as well, so that no path of this
# machine reaches the programs (their build ids hash it).
cd "$source"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# CMake reads CXXFLAGS and LDFLAGS but not CPPFLAGS; debhelper adds those to
# CXXFLAGS the same way.
printf "CXXFLAGS='%s'\nLDFLAGS='%s'\n" "$CPPFLAGS $CXXFLAGS -ffile-prefix-map=$build=." "$LDFLAGS"
