#!/bin/sh
# Installs the Debian 12 packages that bmp565 needs. Does nothing when they
# are all there; run as root or with sudo.
#   scripts/install-deps.sh [--window] [extra packages...]
# --window: only what building and opening the window takes (make run);
# without it, also everything the tests run (make test).
set -eu

# Building the programs and showing the window: the compiler and CMake,
# dpkg-buildflags (the build takes Debian's flags), Qt with its Russian
# texts and SVG icons, Xlib, the picture libraries the core links, the
# window's fonts.
window="cmake ninja-build gcc g++ make pkg-config dpkg-dev
  qt6-base-dev libgl-dev libx11-dev qt6-translations-l10n libqt6svg6
  libspng-dev libjpeg62-turbo-dev
  fonts-liberation fonts-dejavu-core"
# The tests: GoogleTest, the sanitizer build, Xvfb and the tools that drive
# the window and read its clipboard, a D-Bus session with AT-SPI, FUSE, man
# page checks, the package's checks, the compilers and simulators of the
# firmware tests.
tests="python3 libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils openbox fuse3 python3-fusepy python3-xlib
  dbus-x11 at-spi2-core gir1.2-atspi-2.0 python3-gi
  groff-base man-db
  file lintian desktop-file-utils python3-debian
  gcc-avr avr-libc simavr gcc-arm-none-eabi libnewlib-arm-none-eabi
  qemu-system-arm arduino-core-avr arduino-mk
  strace"
if [ "${1:-}" = --window ]; then
  shift
  packages="$window $*"
else
  packages="$window $tests $*"
fi

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    "install ok installed") ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
