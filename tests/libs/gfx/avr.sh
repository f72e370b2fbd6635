#!/bin/sh
# Adafruit GFX's own drawRGBBitmap on an ATmega2560 in simavr, fed headers
# of bmp565 --for adafruit-gfx (firmware.cpp sends every pixel it draws
# over UART0; ../../avr/run_simavr.sh compares them with what
# make_pictures works out from the source colours). The library reads the
# pictures with near pgm_read_word, so within the first 64 KiB of flash:
# - pictures whose total in one source file fits BMP565_NEAR_FLASH_BYTES
#   are drawn right;
# - more than that in one file, or one picture over 32,767 bytes, stops the
#   build at the header's #error, which says why;
# - such pictures included from two source files of one program stop the
#   link, which names the symbol that says why (the count is one file's).
#   avr.sh TOOL MAKE_PICTURES GFX_ATMEGA2560.o GFX_DIR
# BMP565_GFX_PLANT=NAME[,NAME...]:FAULT (plant.py) corrupts the headers
# NAME before the build, to see the test catch it.
set -eu
tool=$1 make_pictures=$2 gfx_object=$3 gfx=$4
here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$here/../.." && pwd)
# shellcheck source=../../firmware_setup.sh
. "$tests/firmware_setup.sh"
flags="-mmcu=atmega2560 -Os -Wall -Wextra -Wconversion -Werror"
# Not -isystem: avr-g++ reads system headers as C.
cxxflags="-std=gnu++11 -DARDUINO=10819 -I$here/arduino -I$gfx -I$tests/avr"
# shellcheck disable=SC2086,SC2154
avr-gcc $flags -c -o "$work/uart.o" "$tests/avr/uart.c"
failed=0

#   plant HEADER NAME
plant() {
  planted=${BMP565_GFX_PLANT:-}
  case ,${planted%%:*}, in
    *,"$2",*) python3 "$here/plant.py" "$1" "$2" "${planted#*:}"; echo "planted ${planted#*:} in $2" ;;
  esac
}

# The pictures NAME@X,Y@PICTURE (pictures.h) converted, included in
# DIR/drawn.h and listed as DRAWINGS; DIR/expected.txt what the firmware
# must send for them.
#   pictures DIR NAME@X,Y@PICTURE...
pictures() {
  dir=$1
  shift
  mkdir -p "$dir"
  : >"$dir/drawn.h"
  : >"$dir/expected.txt"
  list=""
  for p in "$@"; do
    name=${p%%@*} rest=${p#*@}
    position=${rest%%@*} picture=${rest#*@}
    x=${position%,*} y=${position#*,}
    "$make_pictures" bmp "$picture" "$dir/$name.bmp"
    "$tool" --for adafruit-gfx --name "$name" -o "$dir/$name.h" "$dir/$name.bmp"
    plant "$dir/$name.h" "$name"
    echo "#include \"$name.h\"" >>"$dir/drawn.h"
    list="$list DRAW($name, $x, $y)"
    "$make_pictures" uart "$x" "$y" "$picture" >>"$dir/expected.txt"
  done
  echo "#define DRAWINGS$list" >>"$dir/drawn.h"
}

# Drawn right: every pixel sent is the model's, at its place.
#   draws LABEL NAME@X,Y@PICTURE...
draws() {
  label=$1
  shift
  dir="$work/$(echo "$label" | tr -c 'a-zA-Z0-9\n' -)"
  pictures "$dir" "$@"
  # Each header as it stands, in C, for the part.
  for h in "$dir"/*.h; do
    [ "$h" = "$dir/drawn.h" ] && continue
    # shellcheck disable=SC2086
    if ! echo "#include \"$h\"" | avr-gcc $flags -std=c99 -x c -c -o /dev/null - 2>"$dir/c.txt"; then
      echo "FAIL: $label: $(basename "$h") does not build in C for the ATmega2560:"
      head -5 "$dir/c.txt"
      failed=1
    fi
  done
  # shellcheck disable=SC2086
  if ! avr-g++ $flags $cxxflags -I"$dir" -o "$dir/firmware.elf" "$here/firmware.cpp" "$gfx_object" "$work/uart.o" \
    2>"$dir/build.txt"; then
    echo "FAIL: $label: the firmware does not build:"
    grep -m5 -e error -e 'will not fit' "$dir/build.txt" | cut -c1-300
    failed=1
    return
  fi
  flash=$(avr-size "$dir/firmware.elf" | awk 'NR == 2 { print $1 + $2 }')
  if "$tests/avr/run_simavr.sh" atmega2560 "$dir/firmware.elf" "$dir/expected.txt" >"$dir/differences.txt"; then
    echo "PASS: $label: $(($(wc -l <"$dir/expected.txt"))) lines of pixels drawn right; flash $flash bytes"
  else
    echo "FAIL: $label: drawRGBBitmap drew other pixels than the pictures' (x, y and value, as hex):"
    cat "$dir/differences.txt"
    failed=1
  fi
}

# Stops at the header's #error: the compiler fails, and its first error is
# the header's own message, which must match CAUSE (an extended regular
# expression).
#   stops LABEL CAUSE NAME@X,Y@PICTURE...
stops() {
  label=$1 cause=$2
  shift 2
  dir="$work/$(echo "$label" | tr -c 'a-zA-Z0-9\n' -)"
  pictures "$dir" "$@"
  # shellcheck disable=SC2086
  if avr-g++ $flags $cxxflags -I"$dir" -c -o "$dir/firmware.o" "$here/firmware.cpp" 2>"$dir/build.txt"; then
    echo "FAIL: $label: the firmware builds"
    failed=1
    return
  fi
  first=$(grep -m1 'error' "$dir/build.txt" || true)
  if echo "$first" | grep -q '#error' && echo "$first" | grep -Eq "$cause"; then
    echo "PASS: $label: $(echo "$first" | grep -o '#error.*')"
  else
    echo "FAIL: $label: the build does not stop at the header's #error about /$cause/:"
    head -5 "$dir/build.txt" | cut -c1-300
    failed=1
  fi
}

# Two source files that each include pictures for near reads, each file
# within the limit, their sum past 64 KiB: the link stops, naming the
# symbol whose name says what to do.
#   splits LABEL NAME@X,Y@PICTURE (the first file's) NAME@X,Y@PICTURE (the second's)
splits() {
  label=$1
  split="$work/split"
  pictures "$split/one" "$2"
  pictures "$split/two" "$3"
  printf '#include "drawn.h"\nconst void* first_file(void) { return %s; }\n' "${2%%@*}" >"$split/one.cpp"
  # shellcheck disable=SC2086
  if avr-g++ $flags $cxxflags -I"$split/one" -c -o "$split/one.o" "$split/one.cpp" 2>"$split/build.txt" &&
    avr-g++ $flags $cxxflags -I"$split/two" -c -o "$split/firmware.o" "$here/firmware.cpp" 2>>"$split/build.txt" &&
    ! avr-g++ -mmcu=atmega2560 -Os -o "$split/firmware.elf" "$split/firmware.o" "$split/one.o" "$gfx_object" \
      "$work/uart.o" 2>>"$split/build.txt" &&
    grep -q 'multiple definition of .bmp565_pictures_for_near_reads_belong_in_one_source_file' "$split/build.txt"; then
    echo "PASS: $label: the link stops: $(grep -m1 -o 'multiple definition.*' "$split/build.txt")"
  else
    echo "FAIL: $label: the link does not stop on the second file:"
    head -5 "$split/build.txt" | cut -c1-300
    failed=1
  fi
}

#     label                                          pictures: name@x,y@picture
draws "one 127x128 and one 64x64 picture in one file" a@3,5@distinct:127:128:2 b@100,130@distinct:64:64:3
#     label                                          the #error's cause
stops "three 127x128 pictures in one file" 'more than BMP565_NEAR_FLASH_BYTES.*64 KiB' \
  a@0,0@distinct:127:128:2 b@0,0@distinct:127:128:3 c@0,0@distinct:127:128:4
stops "one 128x128 picture of 32,768 bytes" '32768 bytes.*32,?767' big@0,0@distinct:128:128:5
splits "a 127x128 picture in each of two source files" a@0,0@distinct:127:128:2 b@0,0@distinct:127:128:3
exit $failed
