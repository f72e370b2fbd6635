#!/bin/sh
# The headers of bmp565 --target avr run on a simulated microcontroller: for
# every picture of the table, firmware.c is built with the header (as C or
# as C++) for an ATmega2560 or an ATmega328P and run in simavr; what it sends
# over UART0 must be the picture's values (in the pixel format of the
# table, rgb565 where it names none) as make_picture.c works them out on its
# own, followed by the firmware's own PROGMEM string, which must still
# read right with near reads however large the picture.
#   simulate.sh TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$here/.." && pwd)
. "$tests/firmware_setup.sh"
flags="-Os -Wall -Wextra -Wconversion -Werror"
end="end: the firmware's own PROGMEM string"
failed=0

# One picture: make it, convert it, build the firmware, run it, compare.
#   run WIDTH HEIGHT ORDER SWAP LANGUAGE MCU BUILD [FORMAT]
# BUILD: plain; near-reads (the firmware reads the array once more itself);
# arduino (the Arduino IDE's flags: link-time optimisation, a section for
# every function and object, unused ones dropped).
run() {
  width=$1 height=$2 order=$3 swap=$4 language=$5 mcu=$6 build=$7 format=${8:-rgb565}
  case="$width x $height $format $order $swap $language $mcu $build"
  near="" extra=""
  case $build in
    near-reads) near=1 extra=-DNEAR_READS ;;
    arduino) extra="-flto -fuse-linker-plugin -ffunction-sections -fdata-sections -Wl,--gc-sections" ;;
  esac
  dir="$work/$width-$height-$format-$order-$swap-$language-$mcu-$build"
  mkdir -p "$dir"
  "$work/make_picture" "$width" "$height" "$order" "$swap" "$dir/picture.bmp" "$dir/expected.txt" "$format"
  if [ "$near" ]; then cat "$dir/expected.txt" "$dir/expected.txt" >"$dir/expected2.txt"; mv "$dir/expected2.txt" "$dir/expected.txt"; fi
  echo "$end" >>"$dir/expected.txt"
  swapOption=""
  [ "$swap" = swap ] && swapOption=--swap-bytes
  "$tool" --target avr --format "$format" --name picture $swapOption -o "$dir/picture.h" "$dir/picture.bmp"
  # shellcheck disable=SC2086
  avr-gcc -mmcu="$mcu" $flags $extra -x "$language" -I"$dir" -o "$dir/firmware.elf" "$here/firmware.c" "$here/end_string.c" "$here/uart.c"
  start=$(date +%s%N)
  if "$here/run_simavr.sh" "$mcu" "$dir/firmware.elf" "$dir/expected.txt" >"$dir/differences.txt"; then
    seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
    flash=$(avr-size "$dir/firmware.elf" | awk 'NR == 2 { print $1 + $2 }')
    echo "PASS: $case: $(($(wc -l <"$dir/expected.txt") - 1)) lines read back; flash $flash bytes; simulated in ${seconds}s"
  else
    echo "FAIL: $case: the values read on the simulated part differ from the picture's:"
    cat "$dir/differences.txt"
    failed=1
  fi
}

#   width height order     swap  language mcu        build
run 128   160    bottom-up plain c        atmega2560 plain       # the display's full screen, 40,960 bytes
run 320   240    top-down  swap  c++      atmega2560 arduino     # 153,600 bytes: data beyond 128 KiB
run 320   240    bottom-up plain c        atmega2560 plain
run 127   129    top-down  plain c++      atmega2560 plain       # 16,383 pixels: the largest single array
run 128   128    bottom-up swap  c        atmega2560 plain       # 16,384 pixels: the smallest split one
run 91    181    bottom-up plain c++      atmega2560 arduino     # odd width, a short last part
run 33    21     bottom-up swap  c        atmega328p near-reads  # odd width, 2,772 bytes
run 33    21     top-down  plain c++      atmega328p near-reads
# The byte formats: far reads from a split picture (rgb888's three bytes a
# pixel in parts of 24 KiB; gray8 beyond 64 KiB), a single array read far
# on the ATmega2560 and near on the ATmega328P, odd widths for the packed
# rows, a height that is not a whole number of pages.
#   width height order     swap  language mcu        build   format
run 150   110    top-down  plain c++      atmega2560 arduino rgb888     # 49,500 bytes, 3 arrays
run 300   240    bottom-up plain c        atmega2560 plain   gray8      # 72,000 bytes, 5 arrays
run 91    61     top-down  plain c++      atmega2560 plain   mono-pages # 8 pages, the last of 5 rows
run 33    21     bottom-up plain c        atmega328p plain   rgb332
run 33    21     top-down  plain c++      atmega328p plain   gray4
run 37    19     bottom-up plain c        atmega328p plain   mono
run 37    19     top-down  plain c++      atmega328p plain   mono-lsb

# The alpha of a --alpha header: an RGBA PNG, or a 24-bit BMP with
# --transparent 3A7F10; firmware.c sends every pixel's value and then its
# alpha, which must be what make_alpha_picture works out (0 for the value
# where the alpha is 0). On the ATmega2560 far_filler.S, linked first, puts
# the alpha array across the first 64 KiB's end (the picture's colours
# beyond it), so that near reads, or far ones with an address cut to 16
# bits, read wrong bytes: a first build finds where the array lies, the
# second moves it.
#   alpha WIDTH HEIGHT INPUT LANGUAGE MCU
alphaBuild() {
  # shellcheck disable=SC2086
  avr-gcc -mmcu="$mcu" $flags -DALPHA -I"$dir" -o "$dir/firmware.elf" "$@" \
    -x "$language" "$here/firmware.c" "$here/end_string.c" "$here/uart.c"
}
alpha() {
  width=$1 height=$2 input=$3 language=$4 mcu=$5
  case="$width x $height --alpha $input $language $mcu"
  dir="$work/alpha-$width-$height-$input-$language-$mcu"
  mkdir -p "$dir"
  "$work/make_alpha_picture" "$width" "$height" "$input" "$dir/picture.$input" "$dir/expected.txt"
  echo "$end" >>"$dir/expected.txt"
  key=""
  [ "$input" = bmp ] && key=--transparent=3A7F10
  "$tool" --target avr --alpha $key --name picture -o "$dir/picture.h" "$dir/picture.$input"
  pixels=$((width * height))
  if [ "$mcu" = atmega2560 ]; then
    alphaBuild -DFILLER_BYTES=65536 "$here/far_filler.S"
    at=$(avr-nm "$dir/firmware.elf" | awk '$3 == "picture_alpha" { print $1 }')
    half=$((pixels / 2 - pixels / 2 % 2))  # even: the filler's size stays even
    alphaBuild -DFILLER_BYTES=$((65536 - (0x$at - (0x10000 - half)))) "$here/far_filler.S"
  else
    alphaBuild
  fi
  at=$(avr-nm "$dir/firmware.elf" | awk '$3 == "picture_alpha" { print $1 }')
  colours=$(avr-nm -n "$dir/firmware.elf" | awk '$3 ~ /^picture(_[0-9]+)?$/ { print $1; exit }')
  where="alpha at 0x$at, colours at 0x$colours"
  if [ "$mcu" = atmega2560 ] && ! { [ $((0x$at)) -lt $((0x10000)) ] && [ $((0x$at + pixels)) -gt $((0x10000)) ] &&
    [ $((0x$colours)) -ge $((0x10000)) ]; }; then
    echo "FAIL: $case: the filler did not put the alpha across 64 KiB: $where"
    failed=1
    return
  fi
  start=$(date +%s%N)
  if "$here/run_simavr.sh" "$mcu" "$dir/firmware.elf" "$dir/expected.txt" >"$dir/differences.txt"; then
    seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
    echo "PASS: $case: $(($(wc -l <"$dir/expected.txt") - 1)) lines read back; $where; simulated in ${seconds}s"
  else
    echo "FAIL: $case: the values or alphas read on the simulated part differ from the picture's ($where):"
    cat "$dir/differences.txt"
    failed=1
  fi
}

cc -std=c99 -O2 -Wall -Wextra -Werror -o "$work/make_alpha_picture" "$here/make_alpha_picture.c" -lz
#     width height input language mcu
alpha 23    7      png   c        atmega328p
alpha 23    7      bmp   c++      atmega328p
alpha 23    7      png   c++      atmega2560
alpha 23    7      bmp   c        atmega2560
alpha 217   151    png   c++      atmega2560 # 32,767 pixels: the most, the colours in 4 arrays
# One pixel more takes an alpha array of more than 32,767 bytes, which
# avr-gcc cannot make: the tool refuses it (exit 2) and writes nothing.
"$work/make_alpha_picture" 256 128 png "$work/too_big.png" "$work/too_big.txt"
status=0
"$tool" --target avr --alpha --name picture -o "$work/too_big.h" "$work/too_big.png" 2>"$work/too_big.err" || status=$?
if [ $status = 2 ] && [ ! -e "$work/too_big.h" ]; then
  echo "PASS: 256 x 128 --alpha for AVR refused: $(cat "$work/too_big.err")"
else
  echo "FAIL: 256 x 128 --alpha for AVR: exit $status (2 expected), header written: $([ -e "$work/too_big.h" ] && echo yes || echo no)"
  failed=1
fi

# A picture that needs far reads stops the build for a part with 64 KiB of
# flash or less: the first error is the header's own message.
# (gray8: 40,000 bytes, one byte a pixel.)
for build in "128 160 rgb565 c" "128 160 rgb565 c++" "200 200 gray8 c"; do
  set -- $build
  size="$1 x $2" format=$3 language=$4
  "$work/make_picture" "$1" "$2" top-down plain "$work/big.bmp" "$work/big.txt"
  "$tool" --target avr --format "$format" --name picture -o "$work/picture.h" "$work/big.bmp"
  if avr-gcc -mmcu=atmega328p $flags -x $language -I"$work" -o "$work/small.elf" "$here/firmware.c" "$here/end_string.c" "$here/uart.c" 2>"$work/errors.txt"; then
    echo "FAIL: a $size $format picture built for the ATmega328P"
    failed=1
  elif ! grep -m1 'error' "$work/errors.txt" | grep -q "#error \"picture: $size pixels need far reads"; then
    echo "FAIL: a $size $format picture for the ATmega328P ($language) does not stop at the header's #error:"
    cat "$work/errors.txt"
    failed=1
  else
    echo "PASS: $size $format for the ATmega328P ($language): $(grep -o '#error.*' "$work/errors.txt" | head -1)"
  fi
done
exit $failed
