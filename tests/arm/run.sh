#!/bin/sh
# The headers of bmp565 --target arm run on a Cortex-M3: QEMU's lm3s6965evb
# board runs firmware.c (our own startup and linker script, no C library),
# which sends every pixel read through picture_pixel over UART0; that must
# be the picture's values (in the pixel format of the table, rgb565 where it
# names none) as ../avr/make_picture.c works them out on its own. The
# picture must be flash data: its symbol in flash, nothing of it in .data. 320 x 240 has 76,800 pixels, so an index cut to 16 bits fails.
#   run.sh TOOL
set -eu
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$here/.." && pwd)
. "$tests/firmware_setup.sh"
flags="-mcpu=cortex-m3 -mthumb -Wall -Wextra -Wconversion -Werror -ffreestanding -fno-exceptions -nostdlib"
failed=0

# Runs $dir/firmware.elf on the emulated Cortex-M3 and compares what it
# sends over its UART with $dir/expected.txt, for $case.
#   emulate WHERE WHAT: WHERE said on a pass, WHAT the lines on a failure
emulate() {
  timeout 120 qemu-system-arm -M lm3s6965evb -display none -monitor none -serial stdio \
    -semihosting-config enable=on,target=native -kernel "$dir/firmware.elf" >"$dir/uart.txt" 2>"$dir/qemu.txt" || true
  tr -d '\r' <"$dir/uart.txt" >"$dir/read.txt"
  if cmp -s "$dir/read.txt" "$dir/expected.txt"; then
    echo "PASS: $case: $(($(wc -l <"$dir/expected.txt") - 1)) lines read back; $1"
  else
    echo "FAIL: $case: the $2 read on the emulated Cortex-M3 differ from the picture's:"
    diff "$dir/expected.txt" "$dir/read.txt" | head -5 | cut -c1-100 | cat -v
    head -3 "$dir/qemu.txt"
    failed=1
  fi
}

#   run WIDTH HEIGHT ORDER SWAP LANGUAGE OPTIMISE [FORMAT]
run() {
  width=$1 height=$2 order=$3 swap=$4 language=$5 optimise=$6 format=${7:-rgb565}
  case="$width x $height $format $order $swap $language $optimise"
  dir="$work/$width-$height-$format-$order-$swap-$language$optimise"
  mkdir -p "$dir"
  "$work/make_picture" "$width" "$height" "$order" "$swap" "$dir/picture.bmp" "$dir/expected.txt" "$format"
  echo end >>"$dir/expected.txt"
  swapOption=""
  [ "$swap" = swap ] && swapOption=--swap-bytes
  "$tool" --target arm --format "$format" --name picture $swapOption -o "$dir/picture.h" "$dir/picture.bmp"
  # shellcheck disable=SC2086
  arm-none-eabi-gcc $flags $optimise -T "$here/lm3s6965.ld" -I"$dir" -o "$dir/firmware.elf" \
    -x "$language" "$here/firmware.c" -x c "$here/startup.c" -lgcc
  # The picture's symbol lies in flash (below 0x20000000), in .text's part
  # of the image; RAM holds no more than the firmware's few bytes.
  address=$(arm-none-eabi-nm "$dir/firmware.elf" | awk '$3 == "picture" { print $1 }')
  ram=$(arm-none-eabi-size "$dir/firmware.elf" | awk 'NR == 2 { print $2 + $3 }')
  if [ -z "$address" ] || [ $((0x$address)) -ge $((0x20000000)) ] || [ "$ram" -ge 64 ]; then
    echo "FAIL: $case: picture at '0x$address', $ram bytes of RAM"
    failed=1
    return
  fi
  flash=$(arm-none-eabi-size "$dir/firmware.elf" | awk 'NR == 2 { print $1 + $2 }')
  emulate "picture at 0x$address; flash $flash bytes, RAM $ram bytes" "values"
}

#   width height order     swap  language optimise
run 320   240    bottom-up plain c        -Os     # 76,800 pixels: indexes past 65,535
run 320   240    top-down  swap  c++      -O0
run 128   160    top-down  swap  c        -O0     # the display's full screen
run 33    21     bottom-up plain c++      -Os     # odd width
run 300   240    top-down  plain c        -Os  rgb888      # 216,000 bytes: byte indexes past 65,535
run 45    27     bottom-up plain c++      -O0  gray4       # odd width
run 37    19     top-down  plain c        -Os  mono        # rows of 5 bytes, the last padded
run 37    19     bottom-up plain c++      -O0  mono-pages  # 3 pages, the last of 3 rows

# The alpha of a --alpha header: an RGBA PNG, or a 24-bit BMP with
# --transparent 3A7F10; the firmware sends every pixel's value and then its
# alpha, which must be what ../avr/make_alpha_picture.c works out (0 for the
# value where the alpha is 0). Both arrays must be flash data.
#   alpha WIDTH HEIGHT INPUT LANGUAGE OPTIMISE
alpha() {
  width=$1 height=$2 input=$3 language=$4 optimise=$5
  case="$width x $height --alpha $input $language $optimise"
  dir="$work/alpha-$width-$height-$input-$language$optimise"
  mkdir -p "$dir"
  "$work/make_alpha_picture" "$width" "$height" "$input" "$dir/picture.$input" "$dir/expected.txt"
  echo end >>"$dir/expected.txt"
  key=""
  [ "$input" = bmp ] && key=--transparent=3A7F10
  "$tool" --target arm --alpha $key --name picture -o "$dir/picture.h" "$dir/picture.$input"
  # shellcheck disable=SC2086
  arm-none-eabi-gcc $flags $optimise -DALPHA -T "$here/lm3s6965.ld" -I"$dir" -o "$dir/firmware.elf" \
    -x "$language" "$here/firmware.c" -x c "$here/startup.c" -lgcc
  address=$(arm-none-eabi-nm "$dir/firmware.elf" | awk '$3 == "picture" { print $1 }')
  at=$(arm-none-eabi-nm "$dir/firmware.elf" | awk '$3 == "picture_alpha" { print $1 }')
  ram=$(arm-none-eabi-size "$dir/firmware.elf" | awk 'NR == 2 { print $2 + $3 }')
  if [ -z "$address" ] || [ -z "$at" ] || [ $((0x$address)) -ge $((0x20000000)) ] || [ $((0x$at)) -ge $((0x20000000)) ] ||
    [ "$ram" -ge 64 ]; then
    echo "FAIL: $case: picture at '0x$address', its alpha at '0x$at', $ram bytes of RAM"
    failed=1
    return
  fi
  emulate "picture at 0x$address, its alpha at 0x$at; RAM $ram bytes" "values or alphas"
}

cc -std=c99 -O2 -Wall -Wextra -Werror -o "$work/make_alpha_picture" "$tests/avr/make_alpha_picture.c" -lz
#     width height input language optimise
alpha 23    7      png   c        -Os
alpha 23    7      bmp   c++      -O0
alpha 320   240    png   c        -Os  # 76,800 pixels: indexes past 65,535
exit $failed
