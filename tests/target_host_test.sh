#!/bin/bash
# Quick checks of the --target headers on this machine, for what otherwise
# only the firmware runs in simulators would catch:
# - the avr header's NAME_pixel built for the PC, over avr-libc's flash reads
#   made plain memory reads (near for a small picture, far for one split in
#   parts), reads every pixel of every format as avr/make_picture.c works
#   it out;
# - the arm header's NAME_pixel reads every pixel of a picture of more than
#   65,535 pixels, where a 16-bit index would wrap;
# - compiled by avr-gcc, the picture lies in the header's .text section, all
#   of it, and nothing of it in RAM (.data, .bss);
# - the header guard's hash follows the values: two pictures of one size
#   that differ in one pixel get different guards, one picture the same.
#   target_host_test.sh TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'case $? in 0) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT
fail() { echo "FAIL: $*"; exit 1; }
strict="-Wall -Wextra -Werror"

cc -std=c99 -O2 -Wall -Wextra -Werror -o "$work/make_picture" "$here/avr/make_picture.c"

# avr-libc's flash reads as plain reads: a far address is an offset from a
# byte of this program, which lies near the arrays.
mkdir -p "$work/stub/avr"
cat >"$work/stub/avr/pgmspace.h" <<'C'
#include <stdint.h>
extern const char flash_base[];
#define PROGMEM
#define pgm_read_byte(p) (*(const uint8_t *)(p))
#define pgm_read_word(p) (*(const uint16_t *)(p))
#define pgm_get_far_address(v) ((uint32_t)(int32_t)((const char *)(v) - flash_base))
#define pgm_read_byte_far(a) (*(const uint8_t *)(flash_base + (int32_t)(a)))
#define pgm_read_word_far(a) (*(const uint16_t *)(flash_base + (int32_t)(a)))
C
cat >"$work/read.c" <<'C'
#include <stdio.h>
#include <stdint.h>
/* The sections avr-gcc's assembler takes are no concern on the PC. */
#define __attribute__(x)
#include "picture.h"
const char flash_base[1] = {0};
int main(void) {
  unsigned long n = 0;
  for (uint32_t y = 0; y < logo_HEIGHT; ++y)
    for (uint32_t x = 0; x < logo_WIDTH; ++x) {
      printf("%0*lX", (int)(2 * sizeof logo_pixel(0, 0)), (unsigned long)logo_pixel((uint16_t)x, (uint16_t)y));
      if (++n % 16 == 0) putchar('\n');
    }
  if (n % 16) putchar('\n');
  return 0;
}
C

# reads TARGET DEFINES FORMAT WIDTH HEIGHT: the header built and run on the
# PC, compared with the model.
reads() {
  local target=$1 defines=$2 format=$3 width=$4 height=$5
  "$work/make_picture" "$width" "$height" bottom-up plain "$work/picture.bmp" "$work/expected.txt" "$format"
  "$tool" --target "$target" --format "$format" --name logo -o "$work/picture.h" "$work/picture.bmp"
  # shellcheck disable=SC2086
  cc -std=c99 -O1 $strict $defines -I"$work/stub" -I"$work" -o "$work/read" "$work/read.c" ||
    fail "the $target header of $format, $width x $height, does not build on the PC"
  "$work/read" >"$work/read.txt"
  cmp -s "$work/read.txt" "$work/expected.txt" ||
    fail "the $target header's logo_pixel of $format, $width x $height, reads other values than the picture's"
}

for format in rgb565 rgb888 rgb332 gray8 gray4 mono mono-lsb mono-pages; do
  reads avr "-D__AVR__ -DFLASHEND=0x7FFF" $format 29 13
done
# Split in parts of 8192 pixels (16 KiB of a byte format), read far.
for format in rgb565 rgb888 gray8 gray4; do
  reads avr "-D__AVR__ -DFLASHEND=0x3FFFF" $format 301 139
done
# 65,792 pixels: indexes past 65,535.
for format in rgb565 gray8 gray4 mono; do
  reads arm "" $format 257 256
done

# avr-gcc: the array in flash, after the program's code, nothing in RAM.
cat >"$work/avr.c" <<'C'
#include "picture.h"
uint32_t sum(void);
uint32_t sum(void) {
  uint32_t s = 0;
  for (uint16_t y = 0; y < logo_HEIGHT; ++y)
    for (uint16_t x = 0; x < logo_WIDTH; ++x) s += logo_pixel(x, y);
  return s;
}
C
for build in "atmega328p rgb565 40 30" "atmega328p mono 61 20" "atmega2560 rgb565 181 100" "atmega2560 gray8 301 139"; do
  read -r mcu format width height <<<"$build"
  "$work/make_picture" "$width" "$height" bottom-up plain "$work/picture.bmp" /dev/null "$format"
  "$tool" --target avr --format "$format" --name logo -o "$work/picture.h" "$work/picture.bmp"
  for language in c c++; do
    avr-gcc -mmcu="$mcu" -Os $strict -x $language -I"$work" -c -o "$work/avr.o" "$work/avr.c"
    bytes=0
    for size in $(avr-objdump -t "$work/avr.o" | awk '$NF ~ /^logo(_[0-9]+)?$/ && $(NF - 2) != "*UND*" { print $(NF - 1) }'); do
      bytes=$((bytes + 16#$size))
    done
    sections=$(avr-objdump -t "$work/avr.o" | awk '$NF ~ /^logo(_[0-9]+)?$/ { print $(NF - 2) }' | sort -u | tr '\n' ' ')
    [ "$sections" = ".text.bmp565.logo " ] || fail "$mcu $format ($language): the picture lies in '$sections', not .text.bmp565.logo"
    expected=$("$tool" --format "$format" --raw "$work/picture.bmp" | wc -c)
    [ "$bytes" -eq "$expected" ] || fail "$mcu $format ($language): $bytes bytes of the picture in flash, not $expected"
    ram=$(avr-size "$work/avr.o" | awk 'NR == 2 { print $2 + $3 }')
    [ "$ram" -eq 0 ] || fail "$mcu $format ($language): $ram bytes of RAM"
  done
done

# The guard's hash: of the size and of every value.
guard() { sed -n 's/^#define BMP565_logo_H //p' "$1"; }
"$work/make_picture" 16 9 bottom-up plain "$work/a.bmp" /dev/null
cp "$work/a.bmp" "$work/b.bmp"
printf '\x01' | dd of="$work/b.bmp" bs=1 seek=$((54 + 3 * 16 * 9 - 1)) conv=notrunc status=none
for target in avr arm; do
  "$tool" --target $target --name logo -o "$work/a.h" "$work/a.bmp"
  "$tool" --target $target --name logo -o "$work/a2.h" "$work/a.bmp"
  "$tool" --target $target --name logo -o "$work/b.h" "$work/b.bmp"
  cmp -s <("$tool" --raw "$work/a.bmp") <("$tool" --raw "$work/b.bmp") && fail "the two pictures have the same values"
  [ -n "$(guard "$work/a.h")" ] && [ "$(guard "$work/a.h")" = "$(guard "$work/a2.h")" ] || fail "$target: one picture, two guards"
  [ "$(guard "$work/a.h")" != "$(guard "$work/b.h")" ] || fail "$target: pictures of other values share the guard $(guard "$work/a.h")"
done
echo "PASS: avr headers read back every format on the PC (near and far), arm past index 65,535; avr pictures in .text, none in RAM; guards follow the values"
