#!/bin/sh
# What bmp565 writes compiles where it is meant to:
# - the classic text with --name, for pasting into code that defines
#   PROGMEM itself, as C and as C++ on a PC with PROGMEM defined empty;
# - the --target arm header as it stands: on a PC a program including it
#   (C and C++) reads back the picture's values through logo_pixel, and for
#   a Cortex-M3 its data is const data in .rodata, 2 bytes a pixel, nothing
#   in RAM; and included from two files it is stored once.
# - the --target arm header of every other pixel format on a PC (C and C++):
#   NAME_pixel reads back the values avr/make_picture.c works out on its own;
# (The --target avr header runs in a simulator: avr/simulate.sh.)
#   compile_test.sh TOOL PICTURE
set -eu
tool=$1 picture=$2
work=$(mktemp -d)
# Kept for a look when the test fails.
trap 'case $? in 0 | 77) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT
strict="-Wall -Wextra -Wconversion -Werror"

"$tool" --name logo "$picture" >"$work/logo.h"
cc -std=c99 -Wall -Werror -fsyntax-only -DPROGMEM= -x c "$work/logo.h"
c++ -std=c++17 -Wall -Werror -Wno-unused-variable -fsyntax-only -DPROGMEM= -x c++ "$work/logo.h"

cat >"$work/classic.c" <<'C'
#include <stdio.h>
#define PROGMEM
#include "logo.h"
int main(void) {
  size_t n = sizeof logo / sizeof logo[0];
  for (size_t i = 0; i < n; ++i) printf("0x%04X, %s", logo[i], (i + 1) % 14 == 0 || i + 1 == n ? "\n" : "");
  return 0;
}
C
cc -std=c99 -Wall -Werror -I"$work" -o "$work/classic" "$work/classic.c"
"$work/classic" >"$work/classic.txt"
# The values the program sees are the value lines of the default text.
"$tool" "$picture" | sed -e '1,4d' -e '$d' >"$work/expected.txt"
cmp "$work/classic.txt" "$work/expected.txt"

# The default text is the window's: nameless, and not valid C on purpose.
"$tool" "$picture" | sed -n 3p | grep -qx 'static unsigned int \[\] PROGMEM = '

# --target arm on the PC, read pixel by pixel through logo_pixel(x, y).
"$tool" --target arm --name logo -o "$work/arm.h" "$picture"
cat >"$work/arm.c" <<'C'
#include <stdio.h>
#include "arm.h"
#include "arm.h" /* twice: the include guard */
int main(void) {
  unsigned long n = 0, total = (unsigned long)logo_WIDTH * logo_HEIGHT;
  for (uint16_t y = 0; y < logo_HEIGHT; ++y)
    for (uint16_t x = 0; x < logo_WIDTH; ++x) {
      ++n;
      printf("0x%04X, %s", logo_pixel(x, y), n % 14 == 0 || n == total ? "\n" : "");
    }
  return 0;
}
C
for language in "c -std=c99" "c++ -std=c++17"; do
  # shellcheck disable=SC2086
  cc -x $language $strict -I"$work" -o "$work/arm" "$work/arm.c" -lstdc++
  "$work/arm" >"$work/arm.txt"
  cmp "$work/arm.txt" "$work/expected.txt"
done

# --target arm for a Cortex-M3: the array is read-only data of 2 bytes a
# pixel (in a section the linker scripts read with .rodata), also unoptimised,
# nothing in RAM.
cat >"$work/cortex.c" <<'C'
#include "arm.h"
uint16_t pixel(uint16_t x, uint16_t y) { return logo_pixel(x, y); }
C
size=$(sed -n '1s|^// Image \([0-9]*\)px \* \([0-9]*\)px\.$|\1 * \2 * 2|p' "$work/arm.h")
bytes=$(($size))
for build in "c -O0" "c++ -O0" "c -Os" "c++ -Os"; do
  language=${build% *} optimise=${build#* }
  arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb "$optimise" $strict -x "$language" -I"$work" -c -o "$work/cortex.o" "$work/cortex.c"
  # "00000000  w    O .rodata.bmp565.logo	00003f80 logo"
  placed=$(arm-none-eabi-objdump -t "$work/cortex.o" | awk '$NF == "logo" && $3 == "O" { print $4, $5 }')
  [ "$placed" = ".rodata.bmp565.logo $(printf '%08x' "$bytes")" ] || { echo "FAIL ($build): logo is '$placed', not $bytes bytes of .rodata"; exit 1; }
  ram=$(arm-none-eabi-size "$work/cortex.o" | awk 'NR == 2 { print $2 + $3 }')
  [ "$ram" -eq 0 ] || { echo "FAIL ($build): $ram bytes of RAM"; exit 1; }
done

# Two files that include the header make a program with one copy of the
# picture: on the PC, and linked for a Cortex-M3 at -O0 and -Os, in C and C++.
cat >"$work/other.c" <<'C'
#include "arm.h"
#include "arm.h"
uint16_t other(uint16_t x, uint16_t y);
uint16_t other(uint16_t x, uint16_t y) { return logo_pixel(x, y); }
C
cat >"$work/main2.c" <<'C'
#include <stdio.h>
#include "arm.h"
uint16_t other(uint16_t x, uint16_t y);
int main(void) {
  unsigned long n = 0, total = (unsigned long)logo_WIDTH * logo_HEIGHT;
  for (uint16_t y = 0; y < logo_HEIGHT; ++y)
    for (uint16_t x = 0; x < logo_WIDTH; ++x) {
      ++n;
      printf("0x%04X, %s", y % 2 ? other(x, y) : logo_pixel(x, y), n % 14 == 0 || n == total ? "\n" : "");
    }
  return 0;
}
C
for build in "c -O0" "c++ -O0" "c -Os" "c++ -Os"; do
  language=${build% *} optimise=${build#* }
  # shellcheck disable=SC2086
  cc -x $language $optimise $strict -I"$work" -o "$work/two" "$work/main2.c" "$work/other.c" -lstdc++
  "$work/two" >"$work/two.txt"
  cmp "$work/two.txt" "$work/expected.txt"
  copies=$(nm "$work/two" | grep -c ' logo$' || true)
  [ "$copies" -eq 1 ] || { echo "FAIL (PC, $build): $copies symbols logo"; exit 1; }
  cat >"$work/start.c" <<'C'
#ifdef __cplusplus
extern "C"
#endif
void _start(void);
uint16_t other(uint16_t x, uint16_t y);
void _start(void) { for (;;) (void)(logo_pixel(1, 0) + other(0, 1)); }
C
  # shellcheck disable=SC2086
  arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb $optimise $strict -fno-exceptions -x $language -nostdlib -I"$work" -include arm.h \
    -o "$work/two.elf" "$work/start.c" "$work/other.c"
  data=$(arm-none-eabi-size -A "$work/two.elf" | awk '$1 ~ /^\.rodata/ { s += $2 } END { print s + 0 }')
  [ "$data" -ge "$bytes" ] && [ "$data" -lt $((2 * bytes)) ] || { echo "FAIL (Cortex-M3, $build): $data bytes of .rodata for a $bytes-byte picture in two files"; exit 1; }
done
# Every byte format on the PC, through logo_pixel, against the model: a
# picture of odd width and a height that is not a whole number of pages.
here=$(cd "$(dirname "$0")" && pwd)
cc -std=c99 -O2 -Wall -Wextra -Werror -o "$work/make_picture" "$here/avr/make_picture.c"
cat >"$work/format.c" <<'C'
#include <stdio.h>
#include "format.h"
#include "format.h"
int main(void) {
  unsigned long n = 0;
  for (uint16_t y = 0; y < logo_HEIGHT; ++y)
    for (uint16_t x = 0; x < logo_WIDTH; ++x) {
      printf("%0*lX", (int)(2 * sizeof logo_pixel(x, y)), (unsigned long)logo_pixel(x, y));
      if (++n % 16 == 0) putchar('\n');
    }
  if (n % 16) putchar('\n');
  return 0;
}
C
for format in rgb888 rgb332 gray8 gray4 mono mono-lsb mono-pages; do
  "$work/make_picture" 29 13 bottom-up plain "$work/format.bmp" "$work/format-expected.txt" $format
  "$tool" --target arm --format $format --name logo -o "$work/format.h" "$work/format.bmp"
  for language in "c -std=c99" "c++ -std=c++17"; do
    # shellcheck disable=SC2086
    cc -x $language $strict -I"$work" -o "$work/format" "$work/format.c" -lstdc++
    "$work/format" >"$work/format.txt"
    cmp "$work/format.txt" "$work/format-expected.txt" || { echo "FAIL: --format $format --target arm ($language) on the PC"; exit 1; }
  done
done
echo "PASS: --name text compiles with PROGMEM defined; --target arm reads back $(wc -l <"$work/expected.txt") lines of values on the PC (C, C++), as does every byte format's header, and is $bytes bytes of .rodata for a Cortex-M3, once for two files"
