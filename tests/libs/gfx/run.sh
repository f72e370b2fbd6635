#!/bin/sh
# Pictures of bmp565 --for adafruit-gfx or --for ssd1306 drawn by the
# libraries' own code on the PC (draw.cpp): writes the test pictures and
# their headers, builds every header once as C on its own, then draw.cpp
# with all of them against the libraries (built once in the build tree),
# beside other.cpp, which includes them too, and runs it.
#   run.sh adafruit-gfx|adafruit-gfx-alpha|ssd1306 TOOL MAKE_PICTURES LIBRARIES.a CXX CC GFX_DIR SSD1306_DIR
# adafruit-gfx-alpha: the headers of --for adafruit-gfx --alpha (of an RGBA
# PNG) and --transparent FF00FF (of a keyed BMP sprite), with their masks.
# BMP565_GFX_PLANT=ARRAY[,ARRAY...]:FAULT (plant.py) corrupts the arrays
# ARRAY (a header's NAME, or its NAME_mask) before the build, to see the
# test catch it.
set -eu
library=$1 tool=$2 make_pictures=$3 libraries=$4 cxx=$5 cc=$6 gfx=$7 ssd1306=$8
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'case $? in 0) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT

#   plant HEADER NAME
plant() {
  planted=${BMP565_GFX_PLANT:-}
  for array in $(echo "${planted%%:*}" | tr , ' '); do
    case $array in
      "$2" | "$2"_mask) python3 "$here/plant.py" "$1" "$array" "${planted#*:}"; echo "planted ${planted#*:} in $array" ;;
    esac
  done
}

# The pictures (pictures.h) and the rows:
#   header:--format:file[:more options, a comma between words]
case $library in
  adafruit-gfx)
    define=ADAFRUIT_GFX picture=distinct:37:21:1 logo=logo
    "$make_pictures" bmp $picture "$work/picture.bmp"
    rows="a_rgb565:rgb565:picture.bmp a_mono:mono:picture.bmp a_mono_lsb:mono-lsb:picture.bmp
      a_gray8:gray8:picture.bmp a_gray4:gray4:picture.bmp" ;;
  adafruit-gfx-alpha)
    define=ADAFRUIT_GFX_ALPHA picture=alpha:37:21:2 logo=sprite:37:21
    "$make_pictures" png $picture "$work/alpha.png"
    "$make_pictures" bmp $logo "$work/sprite.bmp"
    # The alpha picture's colours, opaque: all of the mask set.
    "$make_pictures" bmp distinct:37:21:2 "$work/opaque.bmp"
    rows="a_rgb565_alpha:rgb565:alpha.png:--alpha a_gray8_alpha:gray8:alpha.png:--alpha
      a_rgb565_key:rgb565:sprite.bmp:--transparent,FF00FF a_gray8_key:gray8:sprite.bmp:--transparent,FF00FF
      a_rgb565_opaque:rgb565:opaque.bmp:--alpha" ;;
  ssd1306)
    define=SSD1306 picture=distinct:37:21:1 logo=logo
    "$make_pictures" bmp $picture "$work/picture.bmp"
    "$make_pictures" bmp $logo "$work/logo.bmp"
    rows="s_mono:mono:picture.bmp s_pages:mono-pages:logo.bmp" ;;
  *) echo "unknown library $library"; exit 64 ;;
esac
for row in $rows; do
  name=${row%%:*} rest=${row#*:}
  format=${rest%%:*} rest=${rest#*:}
  file=${rest%%:*} more=
  case $rest in *:*) more=$(echo "${rest#*:}" | tr , ' ') ;; esac
  # shellcheck disable=SC2086 # the options are words
  "$tool" --for "${library%-alpha}" --format "$format" $more --name "$name" -o "$work/$name.h" "$work/$file"
  plant "$work/$name.h" "$name"
  # As it stands, in C.
  echo "#include \"$name.h\"" >"$work/$name.c"
  if ! "$cc" -std=c99 -Wall -Wextra -Werror -c -I"$work" -o "$work/$name.o" "$work/$name.c" 2>"$work/$name.txt"; then
    echo "FAIL: $name.h (--for ${library%-alpha} --format $format $more) does not build in C:"
    head -5 "$work/$name.txt"
    exit 1
  fi
done

# The libraries and the stand-ins as system headers: their warnings are not
# ours.
if ! "$cxx" -std=c++20 -Og -g0 -Wall -Wextra -Wconversion -Werror -DARDUINO=10819 -D$define \
  -isystem "$here/arduino" -isystem "$gfx" ${ssd1306:+-isystem "$ssd1306"} -I"$here" -I"$work" \
  -o "$work/draw" "$here/draw.cpp" "$here/other.cpp" "$libraries" 2>"$work/build.txt"; then
  echo "FAIL: draw.cpp does not build with the headers of --for $library:"
  grep -m10 -e error -e note "$work/build.txt" | cut -c1-300
  exit 1
fi
"$work/draw" $picture $logo
