#!/bin/sh
# The guards of bmp565 --for lvgl8 and lvgl9 headers, compiled only: a
# header stops at its own #error where LVGL is set up to draw it wrong, and
# builds where it is set up right.
#   guards.sh TOOL WRITE_PICTURES CC LVGL8_DIR LVGL9_DIR (either may be "")
# lvgl8 rgb565 (with --alpha too) with LV_COLOR_DEPTH 32, or
# LV_COLOR_16_SWAP not as --swap-bytes says, while lvgl8 gray8 --alpha
# (ALPHA_8BIT) builds at any depth; lvgl9 --swap-bytes
# (LV_COLOR_FORMAT_RGB565_SWAPPED) with LVGL_VERSION_MINOR made 2 and 3 by
# a lvgl.h of the test's own that includes LVGL's and changes the number.
set -eu
tool=$1 write_pictures=$2 cc=$3 lvgl8=$4 lvgl9=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'case $? in 0 | 77) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac' EXIT
"$write_pictures" "$work"
failed=0 checks=0

# check NAME WANT FLAGS...: compiles a file that includes NAME.h with
# $common and FLAGS; WANT is "builds" or a piece of the #error text the
# header must stop at.
check() {
  name=$1 want=$2
  shift 2
  checks=$((checks + 1))
  echo "#include \"$name.h\"" >"$work/use_$name.c"
  # shellcheck disable=SC2086
  if "$cc" -std=c99 -fsyntax-only -I"$work" "$@" $common "$work/use_$name.c" >"$work/out.txt" 2>&1; then
    result=builds
  else
    result=$(grep -F "error: #error \"$name: " "$work/out.txt" | head -1 || true)
  fi
  case $want:$result in
    builds:builds) echo "ok   $name builds with ${*:-$setup}" ;;
    builds:*) echo "FAIL $name does not build with ${*:-$setup}:"; head -5 "$work/out.txt"; failed=1 ;;
    *:builds) echo "FAIL $name builds with ${*:-$setup}; it should stop at \"$want\""; failed=1 ;;
    *)
      case $result in
        *"$want"*) echo "ok   $name stops with ${*:-$setup}: ${result#*error: }" ;;
        *) echo "FAIL $name with ${*:-$setup}: not the header's \"$want\":"; head -5 "$work/out.txt"; failed=1 ;;
      esac ;;
  esac
}

if [ -n "$lvgl8" ]; then
  "$tool" --for lvgl8 --name plain8 -o "$work/plain8.h" "$work/spots.bmp"
  "$tool" --for lvgl8 --swap-bytes --name swapped8 -o "$work/swapped8.h" "$work/spots.bmp"
  common="-DLV_CONF_INCLUDE_SIMPLE -DLV_LVGL_H_INCLUDE_SIMPLE -I$here/conf8 -isystem $lvgl8"
  setup="LVGL 8.4, LV_COLOR_DEPTH 16, LV_COLOR_16_SWAP 0"
  check plain8 builds
  check plain8 "LV_COLOR_DEPTH 16" -DBMP565_LV_COLOR_DEPTH=32
  check plain8 "LV_COLOR_DEPTH 16" -DBMP565_LV_COLOR_DEPTH=8
  check plain8 "LV_COLOR_16_SWAP is 1" -DBMP565_LV_COLOR_16_SWAP=1
  check swapped8 builds -DBMP565_LV_COLOR_16_SWAP=1
  check swapped8 "LV_COLOR_16_SWAP is 0"
  check swapped8 "LV_COLOR_DEPTH 16" -DBMP565_LV_COLOR_16_SWAP=1 -DBMP565_LV_COLOR_DEPTH=32
  # With --alpha: TRUE_COLOR_ALPHA holds 5-6-5 colours as plain RGB565
  # does; ALPHA_8BIT holds no colour, so LVGL 8 draws it at any depth.
  "$tool" --alpha --for lvgl8 --name alpha8 -o "$work/alpha8.h" "$work/icon.png"
  "$tool" --alpha --for lvgl8 --swap-bytes --name alpha_swapped8 -o "$work/alpha_swapped8.h" "$work/icon.png"
  "$tool" --alpha --for lvgl8 --format gray8 --name alpha_only8 -o "$work/alpha_only8.h" "$work/icon.png"
  check alpha8 builds
  check alpha8 "LV_COLOR_DEPTH 16" -DBMP565_LV_COLOR_DEPTH=32
  check alpha8 "LV_COLOR_16_SWAP is 1" -DBMP565_LV_COLOR_16_SWAP=1
  check alpha_swapped8 builds -DBMP565_LV_COLOR_16_SWAP=1
  check alpha_swapped8 "LV_COLOR_16_SWAP is 0"
  check alpha_only8 builds -DBMP565_LV_COLOR_DEPTH=32
  check alpha_only8 builds -DBMP565_LV_COLOR_DEPTH=8
  check alpha_only8 builds -DBMP565_LV_COLOR_16_SWAP=1
fi
if [ -n "$lvgl9" ]; then
  "$tool" --for lvgl9 --swap-bytes --name swapped9 -o "$work/swapped9.h" "$work/spots.bmp"
  common="-DLV_CONF_INCLUDE_SIMPLE -DLV_LVGL_H_INCLUDE_SIMPLE -I$here/conf9 -isystem $lvgl9"
  setup="LVGL 9.5"
  for minor in 2 3; do
    mkdir -p "$work/lvgl_9_$minor"  # -I$work/lvgl_9_N: LVGL made 9.N
    printf '#include "%s/lvgl.h"\n#undef LVGL_VERSION_MINOR\n#define LVGL_VERSION_MINOR %s\n' \
      "$lvgl9" $minor >"$work/lvgl_9_$minor/lvgl.h"
  done
  check swapped9 builds
  check swapped9 "LVGL 9.3 or later" -I"$work/lvgl_9_2"
  check swapped9 builds -I"$work/lvgl_9_3"
fi
[ $checks = 0 ] && { echo "skipped: neither LVGL archive is there"; exit 77; }
[ $failed = 0 ] && echo "PASS: $checks checks of the headers' guards"
exit $failed
