#!/bin/sh
# One row of the TFT_eSPI and u8g2 tests, in a folder of its own: writes the
# picture, converts it with bmp565 (the header for the library), compiles
# the drawing program that includes the header unchanged and makes the
# library's call, runs it and compares the screen it leaves with the model.
#   run.sh TOOL CHECK ROW PICTURE "BMP565 OPTIONS" COMPILE...
# COMPILE is the compiler with its flags, the drawing program and the
# libraries; -I for the header's folder and -o are added at its end.
# BMP565_LIBS_PLANT, when set, is a shell command run on the header (its
# path in "$1") before it is compiled: a fault planted on purpose, to see
# the test go red, e.g. BMP565_LIBS_PLANT='sed -i s/SWAP_BYTES.0/SWAP_BYTES 1/ "$1"'.
set -eu
tool=$1 check=$2 row=$3 picture=$4 options=$5
shift 5
work=$(mktemp -d)
# Kept for a look when the test fails.
trap 'case $? in 0) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT

# pic.bmp, or pic.png for a picture with transparency.
file=$("$check" picture "$picture" "$work/pic")
# shellcheck disable=SC2086 # the options are words
"$tool" $options --name pic -o "$work/pic.h" "$file"
if [ -n "${BMP565_LIBS_PLANT:-}" ]; then
  cp "$work/pic.h" "$work/pic.h.written"
  sh -c "$BMP565_LIBS_PLANT" plant "$work/pic.h"
  printf "planted: %s changes %s lines of pic.h\n" "$BMP565_LIBS_PLANT" "$(diff "$work/pic.h.written" "$work/pic.h" | grep -c '^>' || :)"
fi
"$@" -I"$work" -o "$work/draw"
"$work/draw" "$work/screen.txt"
"$check" compare "$row" "$picture" "$work/screen.txt"
