#!/bin/sh
# A real Arduino build: the sketch pictures/pictures.ino, with several
# pictures of bmp565 --target avr (one split, two not; 93 KiB together) and
# 15 KiB of its own PROGMEM strings and F() strings, is built for the Arduino
# Mega 2560 with Debian's Arduino AVR core and arduino-mk (the Arduino IDE's
# flags: link-time optimisation, unused sections dropped) and run in simavr.
# Every pixel, read through NAME_pixel, must be the picture's as
# ../avr/make_picture.c works it out, and every string must read back.
#   run.sh TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
[ -f /usr/share/arduino/Arduino.mk ] || { echo "FAIL: arduino-mk is not installed (scripts/install-deps.sh installs it)"; exit 1; }
tests=$(cd "$here/.." && pwd)
. "$tests/firmware_setup.sh"
sketch="$work/pictures"
mkdir -p "$sketch"
cp "$here/pictures/pictures.ino" "$sketch/"

: >"$sketch/pictures.h"
: >"$work/expected.txt"
list=""
for picture in split:160x128 small_a:127x128 small_b:100x100; do
  name=${picture%%:*} size=${picture#*:}
  "$work/make_picture" "${size%x*}" "${size#*x}" bottom-up plain "$work/$name.bmp" "$work/$name.txt"
  "$tool" --target avr --name "$name" -o "$sketch/$name.h" "$work/$name.bmp"
  echo "#include \"$name.h\"" >>"$sketch/pictures.h"
  list="$list SHOW(${name})"
  cat "$work/$name.txt" >>"$work/expected.txt"
done
echo "#define PICTURES$list" >>"$sketch/pictures.h"
echo "F() string: the sketch's own text in flash" >>"$work/expected.txt"
awk -v h="$sketch/strings.h" -v txt="$work/expected.txt" 'BEGIN {
  for (i = 0; i < 128; ++i) {
    s = sprintf("table string %03d, in the sketch PROGMEM data: ", i)
    while (length(s) < 120) s = s sprintf("%c", 65 + (i * 11 + length(s)) % 26)
    printf "static const char s%d[] PROGMEM = \"%s\";\n", i, s > h
    print s >> txt
  }
  printf "static const char* const kStrings[] PROGMEM = {\n" > h
  for (i = 0; i < 128; ++i) printf "s%d,\n", i > h
  printf "};\n" > h
}'
echo "F() string: the end" >>"$work/expected.txt"

# Debian 12's avr-gcc 5.4 gives <float.h>'s DECIMAL_DIG to C only; the
# core's WString.cpp needs it in C++ too.
cat >"$sketch/Makefile" <<MAKE
ARDUINO_DIR = /usr/share/arduino
ARDMK_DIR = /usr/share/arduino
AVR_TOOLS_DIR = /usr
BOARD_TAG = mega
BOARD_SUB = atmega2560
OBJDIR = $work/build
CXXFLAGS += -DDECIMAL_DIG=__DECIMAL_DIG__
include /usr/share/arduino/Arduino.mk
MAKE
if ! make -j2 -C "$sketch" >"$work/make.txt" 2>&1; then
  echo "FAIL: the sketch does not build:"
  grep -m5 -e error -e 'will not fit' "$work/make.txt"
  exit 1
fi
elf=$(ls "$work"/build/*.elf)
figures=$(avr-size "$elf" | awk 'NR == 2 { printf "flash %d bytes, RAM %d bytes", $1 + $2, $2 + $3 }')
if "$here/../avr/run_simavr.sh" atmega2560 "$elf" "$work/expected.txt" >"$work/differences.txt"; then
  echo "PASS: Arduino Mega 2560 sketch with 3 pictures: $(wc -l <"$work/expected.txt") lines read back; $figures"
else
  echo "FAIL: what the sketch sends differs from its pictures and strings ($figures):"
  cat "$work/differences.txt"
  exit 1
fi
