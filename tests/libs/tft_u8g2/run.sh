#!/bin/sh
# One row of the TFT_eSPI and u8g2 tests, in a folder of its own: writes the
# picture, converts it with bmp565 (the header for the library), compiles
# the drawing program that includes the header unchanged and makes the
# library's call, runs it and compares the screen it leaves with the model.
#   run.sh TOOL CHECK ROW PICTURE "BMP565 OPTIONS" COMPILE...
# COMPILE is the compiler with its flags, the drawing program and the
# libraries; -I for the header's folder and -o are added at its end.
# BMP565_LIBS_PLANT, when set, is a sed script run on the header before it
# is compiled: a fault planted on purpose, to see the test go red.
set -eu
tool=$1 check=$2 row=$3 picture=$4 options=$5
shift 5
work=$(mktemp -d)
# Kept for a look when the test fails.
trap 'case $? in 0) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT

"$check" picture "$picture" "$work/pic.bmp"
# shellcheck disable=SC2086 # the options are words
"$tool" $options --name pic -o "$work/pic.h" "$work/pic.bmp"
if [ -n "${BMP565_LIBS_PLANT:-}" ]; then
  cp "$work/pic.h" "$work/pic.h.written"
  sed -i -e "$BMP565_LIBS_PLANT" "$work/pic.h"
  echo "planted: sed -e '$BMP565_LIBS_PLANT' changes $(diff "$work/pic.h.written" "$work/pic.h" | grep -c '^>') lines of pic.h"
fi
"$@" -I"$work" -o "$work/draw"
"$work/draw" "$work/screen.txt"
"$check" compare "$row" "$picture" "$work/screen.txt"
