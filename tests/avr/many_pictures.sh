#!/bin/sh
# Firmwares with many pictures on an ATmega2560, run in simavr: every pixel
# of every picture must read back as make_picture.c works it out, and every
# one of the firmware's own PROGMEM strings must read back with near reads.
# - three pictures of 127 x 128 (95 KiB, small enough each for one array)
#   beside 24 KiB of the firmware's own strings: the pictures must not push
#   the strings beyond 64 KiB, nor lie beyond 64 KiB themselves for near
#   reads;
# - two pictures (one split, one not) included from two files, at -O0 and
#   -Os, in C and C++: they must be stored once (nm shows one symbol, size
#   one copy) or the firmware no longer fits.
#   many_pictures.sh TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$here/.." && pwd)
. "$tests/firmware_setup.sh"
failed=0

# strings.c: COUNT PROGMEM strings of 120 characters and their table, and
# the lines the firmware must send for them.
#   makeStrings COUNT DIR
makeStrings() {
  awk -v count="$1" -v c="$2/strings.c" -v txt="$2/strings.txt" 'BEGIN {
    print "#include <avr/pgmspace.h>\n#include <stdint.h>" > c
    for (i = 0; i < count; ++i) {
      s = sprintf("string %04d of the firmware, in its own PROGMEM data: ", i)
      while (length(s) < 120) s = s sprintf("%c", 97 + (i * 7 + length(s)) % 26)
      printf "static const char s%d[] PROGMEM = \"%s\";\n", i, s > c
      print s > txt
    }
    printf "extern const char* const kStrings[] PROGMEM;\nconst char* const kStrings[] PROGMEM = {\n" > c
    for (i = 0; i < count; ++i) printf "s%d,\n", i > c
    printf "};\nextern const uint16_t kStringCount;\nconst uint16_t kStringCount = %d;\n", count > c
  }'
}

# One firmware: pictures NAME:WIDTHxHEIGHT..., built and run, compared.
#   run LABEL LANGUAGE OPTIMISE FILES STRINGS PICTURE...
# FILES: one, or two (other.c includes the pictures too and sends them again).
run() {
  label=$1 language=$2 optimise=$3 files=$4 strings=$5
  shift 5
  dir="$work/$(echo "$label" | tr -c 'a-zA-Z0-9\n' -)"
  mkdir -p "$dir"
  : >"$dir/pictures.h"
  list="" names=""
  for picture in "$@"; do
    name=${picture%%:*} size=${picture#*:}
    "$work/make_picture" "${size%x*}" "${size#*x}" bottom-up plain "$dir/$name.bmp" "$dir/$name.txt"
    "$tool" --target avr --name "$name" -o "$dir/$name.h" "$dir/$name.bmp"
    echo "#include \"$name.h\"" >>"$dir/pictures.h"
    list="$list SHOW(${name})" names="$names $name"
  done
  echo "#define PICTURES$list" >>"$dir/pictures.h"
  : >"$dir/expected.txt"
  copies=1 sources="$here/many_pictures.c" define=""
  [ "$files" = two ] && copies=2 sources="$sources $here/other.c" define=-DTWO_FILES
  for _ in $(seq $copies); do
    for name in $names; do cat "$dir/$name.txt" >>"$dir/expected.txt"; done
  done
  makeStrings "$strings" "$dir"
  cat "$dir/strings.txt" >>"$dir/expected.txt"
  # shellcheck disable=SC2086
  if ! avr-gcc -mmcu=atmega2560 "$optimise" -Wall -Wextra -Wconversion -Werror $define -x "$language" -I"$dir" -I"$here" \
    -o "$dir/firmware.elf" $sources -x c "$here/uart.c" "$dir/strings.c" 2>"$dir/build.txt"; then
    echo "FAIL: $label: the firmware does not build:"
    grep -m3 -e error -e 'will not fit' "$dir/build.txt" | cut -c1-200
    failed=1
    return
  fi
  # One symbol, and one copy of the bytes, for every array.
  for name in $names; do
    symbols=$(avr-nm "$dir/firmware.elf" | grep -c -E " ${name}(_[0-9]+)?\$" || true)
    arrays=$(grep -c -E "uint16_t ${name}(_[0-9]+)?\[\] .*= \$" "$dir/$name.h" || true)
    if [ "$symbols" -ne "$arrays" ]; then
      echo "FAIL: $label: $symbols symbols for the $arrays arrays of $name"
      failed=1
    fi
  done
  # Flash: code and constant data (text), and the initial values of data;
  # RAM: data and bss.
  figures=$(avr-size "$dir/firmware.elf" | awk 'NR == 2 { printf "flash %d bytes, RAM %d bytes", $1 + $2, $2 + $3 }')
  if "$here/run_simavr.sh" atmega2560 "$dir/firmware.elf" "$dir/expected.txt" >"$dir/differences.txt"; then
    echo "PASS: $label: $(wc -l <"$dir/expected.txt") lines read back; $figures"
  else
    echo "FAIL: $label: what the firmware sends differs from the pictures and its strings:"
    cat "$dir/differences.txt"
    failed=1
  fi
}

#   label                                        language optimise files strings pictures
run "three 127x128 pictures and 24 KiB of strings" c   -Os one 200 a:127x128 b:127x128 c:127x128
run "two files, a split and a small picture, C -O0" c  -O0 two 8   big:320x240 small:127x128
run "two files, a split and a small picture, C++ -Os" c++ -Os two 8 big:320x240 small:127x128
exit $failed
