#!/bin/sh
# One LVGL build draws bmp565's headers and .bin files: the rows of LIBRARY
# (lvgl8, lvgl8_swap or lvgl9) are written by the tool from the test
# pictures (spots.bmp and logo.bmp as they are; icon.png and icon16.png,
# 8- and 16-bit RGBA, with --alpha; sprite.bmp with --transparent FF00FF),
# compiled as C and as C++ (pictures.c) against LVGL, linked with the
# harness and the library, and run: two programs, one with the headers
# compiled as C, one as C++, each calling them from both languages; every
# pixel of the screen is compared with the model (harness.cpp).
#   run.sh LIBRARY TOOL WRITE_PICTURES CC CXX LVGL_DIR CONF_DIR DEFINES HARNESS MODEL LVGL_LIB
# DEFINES: the library's definitions, separated by spaces.
#
# BMP565_LVGL_PLANT, when set, is a shell command run in the work folder
# after the tool and before the compiler (e.g. sed -i ... spots_gray4.h, or
# "$PWD/plant.py icon_rgb565.bin planes"): a fault planted to see the test
# fail.
set -eu
library=$1 tool=$2 write_pictures=$3 cc=$4 cxx=$5 lvgl=$6 conf=$7 defines=$8 harness=$9
shift 9
model=$1 lvgl_lib=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'case $? in 0) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT

# Rows: FORMAT:SWAPPED, drawn from headers; .bin rows from files; each for
# spots and logo, and the alpha rows with --alpha for icon, icon16 and
# icon_t200 (--threshold 200, mono alone) and with --transparent for
# sprite (the formats' LVGL colour formats in README.md).
case $library in
  lvgl8)
    for_library=lvgl8
    rows="rgb565:0 mono:0 gray4:0 gray8:0"
    bins="rgb565:0 mono:0 gray4:0 gray8:0"
    alpha_rows="rgb565:0 gray8:0 gray4:0 mono:0"
    alpha_bins=$alpha_rows ;;
  lvgl8_swap)
    for_library=lvgl8
    rows="rgb565:1"
    bins="rgb565:1"
    alpha_rows="rgb565:1"
    alpha_bins=$alpha_rows ;;
  lvgl9)
    for_library=lvgl9
    rows="rgb565:0 rgb565:1 rgb888:0 gray8:0 gray4:0 mono:0"
    # No gray8 (L8) .bin: LVGL 9.5's bin decoder reads L8 pictures from
    # memory only; from a file it warns "CF: 6 is not supported"
    # (lv_bin_decoder_get_area in src/libs/bin_decoder/lv_bin_decoder.c).
    # A8, A4 and A1 it reads whole from a file (decode_alpha_only).
    bins="rgb565:0 rgb565:1 rgb888:0 gray4:0 mono:0"
    alpha_rows="rgb565:0 rgb888:0 gray8:0 gray4:0 mono:0"
    alpha_bins=$alpha_rows ;;
  *) echo "FAIL: no library $library"; exit 1 ;;
esac

"$write_pictures" "$work"
: >"$work/headers.h"
list=""
# The pictures each list of rows is made of: the PNG ones with --alpha, a
# BMP with --transparent and the colour in PICTURE.transparent; with
# --threshold where PICTURE.threshold holds one.
pictures="spots logo" alpha_pictures="icon icon16 sprite icon_t200"
convert() {  # convert PICTURE FORMAT SWAPPED OUTPUT [--raw]: the tool's call
  name=$1_$2
  [ "$3" = 1 ] && name=${name}_swapped
  input=$work/$1.bmp
  if [ -f "$work/$1.png" ]; then
    input=$work/$1.png
    set -- "$@" --alpha
  elif [ -f "$work/$1.transparent" ]; then
    set -- "$@" --transparent "$(cat "$work/$1.transparent")"
  fi
  if [ -f "$work/$1.threshold" ]; then
    set -- "$@" --threshold "$(cat "$work/$1.threshold")"
  fi
  set -- "$@" --for "$for_library" --format "$2" --name "$name" -o "$4" "$input"
  [ "$3" = 1 ] && set -- "$@" --swap-bytes
  shift 4  # leaves --raw, if given, --alpha or --transparent, --threshold, and the options above
  if ! "$tool" "$@"; then
    echo "FAIL: $tool $*"
    exit 1
  fi
}
# The tool takes --threshold for the mono formats alone.
skip_row() { [ -f "$work/$picture.threshold" ] && [ "$format" != mono ]; }
for group in plain alpha; do
  # shellcheck disable=SC2086
  if [ $group = plain ]; then set -- $pictures; group_rows=$rows
  else set -- $alpha_pictures; group_rows=$alpha_rows; fi
  for picture; do
    for row in $group_rows; do
      format=${row%:*} swapped=${row#*:}
      skip_row && continue
      convert "$picture" "$format" "$swapped" "$work/header.h"
      mv "$work/header.h" "$work/$name.h"
      echo "#include \"$name.h\"" >>"$work/headers.h"
      list="$list ROW($name, $picture, $format, $swapped)"
    done
  done
done
echo "#define BMP565_ROWS$list" >"$work/row_list.h"
bin_args=""
for group in plain alpha; do
  # shellcheck disable=SC2086
  if [ $group = plain ]; then set -- $pictures; group_bins=$bins
  else set -- $alpha_pictures; group_bins=$alpha_bins; fi
  for picture; do
    for row in $group_bins; do
      format=${row%:*} swapped=${row#*:}
      skip_row && continue
      convert "$picture" "$format" "$swapped" "$work/$picture.bin.tmp" --raw
      mv "$work/$picture.bin.tmp" "$work/$name.bin"
      bin_args="$bin_args $picture:$format:$swapped"
    done
  done
done
# LVGL 9 has no byte-swapped RGB565A8: the tool must refuse the pair.
if [ "$for_library" = lvgl9 ]; then
  refused=0
  "$tool" --alpha --swap-bytes --for lvgl9 --name refused -o "$work/refused.h" "$work/icon.png" \
    2>"$work/refused.txt" || refused=$?
  if [ $refused != 64 ] || [ -e "$work/refused.h" ]; then
    echo "FAIL: bmp565 --for lvgl9 --alpha --swap-bytes: exit $refused, not 64 (wrong usage)," \
      "or a header written; LVGL 9 has no byte-swapped RGB565A8"
    exit 1
  fi
fi
if [ -n "${BMP565_LVGL_PLANT:-}" ]; then
  echo "planting: $BMP565_LVGL_PLANT"
  (cd "$work" && sh -c "$BMP565_LVGL_PLANT")
fi

flags="-I$work -I$here -I$conf -isystem $lvgl"
for define in $defines; do flags="$flags -D$define"; done
warnings="-Wall -Wextra -Wpedantic -Werror"
# The headers build with every warning an error, LVGL 9.5's descriptor
# included: its last two fields (reserved, reserved_2, which earlier 9.x
# releases lack) are named for 9.5 and later, so g++'s -Wextra misses none.
cxx_warnings=$warnings
compile() {  # compile LANGUAGE OUTPUT [-DBMP565_WITH_HEADERS]
  if [ "$1" = C ]; then
    set -- "$cc" -std=c99 -x c "$2" "$warnings" "${3:-}"
  else
    set -- "$cxx" -std=c++20 -x c++ "$2" "$cxx_warnings" "${3:-}"
  fi
  compiler=$1 standard=$2 language="$3 $4" output=$5 with_warnings=$6 with=${7:-}
  # shellcheck disable=SC2086
  if ! $compiler $standard $with_warnings $flags $with $language "$here/pictures.c" -c -o "$output" \
      >"$output.txt" 2>&1; then
    echo "FAIL: the headers do not build as $language ($compiler $standard $with):"
    head -30 "$output.txt"
    exit 1
  fi
}
compile C "$work/headers_c.o" -DBMP565_WITH_HEADERS
compile C++ "$work/declared_cpp.o"
compile C++ "$work/headers_cpp.o" -DBMP565_WITH_HEADERS
compile C "$work/declared_c.o"

status=0
# The .bin files once, by the first program.
for program in c:declared_cpp cpp:declared_c; do
  headers=${program%%:*} declared=${program#*:}
  "$cxx" -o "$work/draw_$headers" "$work/headers_$headers.o" "$work/$declared.o" "$harness" "$model" "$lvgl_lib" -lm
  # shellcheck disable=SC2086
  (cd "$work" && "$work/draw_$headers" "$work" $bin_args) || status=1
  bin_args=""
done
[ $status = 0 ] && echo "PASS: $library draws every row as the model does"
exit $status
