#!/bin/sh
# Installs the Debian 12 packages the build, the window and the tests need.
# Does nothing when they are all there; run as root or with sudo.
#   scripts/install-deps.sh [extra packages...]
set -eu

packages="cmake ninja-build gcc g++ make pkg-config python3
  qt6-base-dev libgl-dev qt6-translations-l10n libqt6svg6
  libspng-dev libjpeg62-turbo-dev
  libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils libx11-dev openbox fuse3 python3-fusepy python3-xlib
  fonts-liberation fonts-dejavu-core
  groff-base man-db
  dpkg-dev file lintian desktop-file-utils python3-debian
  gcc-avr avr-libc simavr gcc-arm-none-eabi libnewlib-arm-none-eabi
  qemu-system-arm arduino-core-avr arduino-mk
  strace
  $*"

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
