#!/bin/sh
# A header of bmp565 --target avr or arm never builds wrong in silence: the
# first error of a build that cannot work is the header's own #error, saying
# what to do, for every compiler of both targets, in C and C++:
# - a compiler of the other target (the arm header on AVR would put the
#   picture in RAM; the avr header needs avr-libc);
# - a name the header declares that is a macro already (one of the
#   program's own, or a register of <avr/io.h>);
# - another picture of the same name, or its guard defined elsewhere;
# while the same header included twice builds.
#   header_errors.sh TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
tests=$here
. "$tests/firmware_setup.sh"
"$work/make_picture" 5 3 top-down plain "$work/one.bmp" "$work/one.txt"
"$work/make_picture" 3 5 top-down plain "$work/other.bmp" "$work/other.txt"
"$work/make_picture" 200 100 top-down plain "$work/split.bmp" "$work/split.txt"
"$work/make_picture" 200 200 top-down plain "$work/bytes.bmp" "$work/bytes.txt"
for target in avr arm; do
  mkdir -p "$work/$target/a" "$work/$target/b" "$work/$target/c"
  "$tool" --target $target --name logo -o "$work/$target/a/logo.h" "$work/one.bmp"
  # Other values of the same size, and another size.
  "$tool" --target $target --name logo --swap-bytes -o "$work/$target/b/logo.h" "$work/one.bmp"
  "$tool" --target $target --name logo -o "$work/$target/c/logo.h" "$work/other.bmp"
  "$tool" --target $target --name logo -o "$work/$target/split.h" "$work/split.bmp"
  # A byte format: the same picture in mono (another picture for the guard),
  # and gray8 split on AVR (more than 32,767 bytes).
  mkdir -p "$work/$target/d"
  "$tool" --target $target --format mono --name logo -o "$work/$target/d/logo.h" "$work/one.bmp"
  "$tool" --target $target --format gray8 --name logo -o "$work/$target/gray.h" "$work/bytes.bmp"
  # A header renamed by hand to a register's name: the tool refuses to make it.
  sed 's/logo/PORTB/g' "$work/$target/a/logo.h" >"$work/$target/portb.h"
done

failed=0
# check TARGET COMPILER WANTED SOURCE
# WANTED: "builds", or text that the build's first error must hold.
check() {
  target=$1 compiler=$2 wanted=$3 source=$4
  for language in c c++; do
    printf '%s\nconst void* use(void);\nconst void* use(void) { return 0; }\n' "$source" >"$work/test.c"
    # shellcheck disable=SC2086
    if $compiler -x $language -Wall -Wextra -Werror -I"$work/$target" -c -o "$work/test.o" "$work/test.c" \
      >"$work/errors.txt" 2>&1; then
      result=builds
    else
      result=$(grep -m1 'error' "$work/errors.txt" || echo "no error line")
    fi
    case $result in
      *"$wanted"*) ;;
      *)
        echo "FAIL: --target $target, $compiler ($language), source: $(echo "$source" | tr '\n' ' ')"
        echo "  wanted: $wanted"
        echo "  got:    $result"
        failed=1
        ;;
    esac
  done
}

avr="avr-gcc -mmcu=atmega2560" small="avr-gcc -mmcu=atmega328p" cortex="arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb"
for target in avr arm; do
  if [ $target = avr ]; then compilers="$avr|$small"; else compilers="$cortex|cc"; fi
  IFS='|'
  for compiler in $compilers; do
    unset IFS
    check $target "$compiler" builds '#include "a/logo.h"
#include "a/logo.h"'
    check $target "$compiler" '"logo: another picture named logo is included before this one' '#include "a/logo.h"
#include "b/logo.h"'
    check $target "$compiler" '"logo: another picture named logo is included before this one' '#include "c/logo.h"
#include "a/logo.h"'
    check $target "$compiler" '"logo: another picture named logo is included before this one (or BMP565_logo_H is defined elsewhere)' '#define BMP565_logo_H
#include "a/logo.h"'
    check $target "$compiler" '"logo: logo_HEIGHT is already a macro, defined before this header; convert the picture with another name (bmp565 --name NAME)"' '#define logo_HEIGHT 5
#include "a/logo.h"'
    check $target "$compiler" '"logo: logo is already a macro' '#define logo "logo.bmp"
#include "a/logo.h"'
    check $target "$compiler" '"logo: logo_pixel is already a macro' '#define logo_pixel(x, y) 0
#include "a/logo.h"'
  done
done
check avr "$avr" '"logo: logo_1 is already a macro' '#define logo_1 1
#include "split.h"'
check avr "$avr" '"PORTB: PORTB is already a macro' '#include "portb.h"'
# The byte formats' headers check as the 5-6-5 ones do.
for target in avr arm; do
  if [ $target = avr ]; then compiler=$avr; else compiler=$cortex; fi
  check $target "$compiler" builds '#include "d/logo.h"
#include "d/logo.h"'
  check $target "$compiler" '"logo: another picture named logo is included before this one' '#include "a/logo.h"
#include "d/logo.h"'
  check $target "$compiler" '"logo: logo_pixel is already a macro' '#define logo_pixel(x, y) 0
#include "d/logo.h"'
  check $target "$compiler" builds '#include "gray.h"'
done
check avr "$avr" '"logo: logo_2 is already a macro' '#define logo_2 1
#include "gray.h"'
check avr "$small" '"logo: 200 x 200 pixels need far reads from flash beyond 64 KiB' '#include "gray.h"'
check arm "$avr" 'convert it with bmp565 --target avr' '#include "d/logo.h"'
check avr cc 'convert the picture with bmp565 --target arm' '#include "gray.h"'
check avr "$small" '"PORTB: PORTB is already a macro' '#include "portb.h"'
check arm "$cortex" builds '#include "split.h"'
# The other target's compilers.
check arm "$avr" '"logo: this header puts the picture in RAM on AVR; convert it with bmp565 --target avr"' '#include "a/logo.h"'
check arm "$small" 'convert it with bmp565 --target avr' '#include "a/logo.h"'
check avr "$cortex" '"logo: this header is for AVR; for this processor convert the picture with bmp565 --target arm"' '#include "a/logo.h"'
check avr cc 'convert the picture with bmp565 --target arm' '#include "a/logo.h"'
check avr cc 'convert the picture with bmp565 --target arm' '#include "split.h"'
[ $failed -eq 0 ] && echo "PASS: every faulty build of a header stops at the header's own #error; the same header twice builds"
exit $failed
