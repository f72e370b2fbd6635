#!/bin/sh
# The text bmp565 writes with --name compiles as C and as C++, and a host
# program that includes it reads back the values of the picture.
#   compile_test.sh TOOL PICTURE
set -eu
tool=$1 picture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" --name logo "$picture" >"$work/logo.h"
"$tool" --name logo --swap-bytes "$picture" >"$work/logo_swapped.h"

# PROGMEM is avr-libc's; on the host it means nothing.
cc -std=c99 -Wall -Werror -fsyntax-only -DPROGMEM= -x c "$work/logo.h"
c++ -std=c++17 -Wall -Werror -Wno-unused-variable -fsyntax-only -DPROGMEM= -x c++ "$work/logo.h"

cat >"$work/host.c" <<'C'
#include <stdio.h>
#define PROGMEM
#include "logo.h"
int main(void) {
  size_t n = sizeof logo / sizeof logo[0];
  for (size_t i = 0; i < n; ++i) printf("0x%04X, %s", logo[i], (i + 1) % 14 == 0 || i + 1 == n ? "\n" : "");
  return 0;
}
C
cc -std=c99 -Wall -Werror -I"$work" -o "$work/host" "$work/host.c"
"$work/host" >"$work/values.txt"
# The values the program sees are the value lines of the default text.
"$tool" "$picture" | sed -e '1,4d' -e '$d' >"$work/expected.txt"
cmp "$work/values.txt" "$work/expected.txt"

# The default text is the window's: nameless, and not valid C on purpose.
"$tool" "$picture" | sed -n 3p | grep -qx 'static unsigned int \[\] PROGMEM = '
echo "PASS: --name output compiles as C and C++ and holds $(wc -l <"$work/values.txt") lines of the picture's values"
