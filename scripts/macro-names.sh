#!/bin/sh
# Makes the tables of macro names that bmp565 refuses as array names, from
# the headers themselves:
#   convert/write/avr_macro_names.inc      every macro <avr/io.h> and
#       <avr/pgmspace.h> define, for every part avr-gcc knows (registers,
#       bits, fuses, vectors, avr-libc's own);
#   convert/write/arduino_macro_names.inc  the further macros of the Arduino
#       AVR core's Arduino.h, and its pin names, for each board variant.
# Names the tool refuses anyway (starting with __ or _ and a capital) and the
# compiler's own are left out. Needs gcc-avr, avr-libc and arduino-core-avr.
#   scripts/macro-names.sh           writes the tables
#   scripts/macro-names.sh --check   exits 1 if they differ from the headers
set -eu
export LC_ALL=C  # sorted byte by byte, as the tool looks names up
here=$(cd "$(dirname "$0")/.." && pwd)
arduino=/usr/share/arduino/hardware/arduino/avr
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every part with an <avr/io.h> of its own: avr-gcc's MCU names, without
# the architecture names (avr2, avrxmega6, avrtiny...).
avr-gcc --target-help | sed -n '/^Known MCU names:/,/^$/p' | tail -n +2 | tr ' ' '\n' |
  grep -v -e '^$' -e '^avr[0-9]*$' -e '^avrxmega[0-9]*$' -e '^avrtiny$' >"$work/parts"
[ -s "$work/parts" ] || { echo "macro-names.sh: avr-gcc names no parts" >&2; exit 2; }

printf '#include <avr/io.h>\n#include <avr/pgmspace.h>\n' >"$work/avr.c"
# Two at a time: one avr-gcc run a part, and nothing else (no shell, no awk:
# a run is short, and starting programs is most of its time).
mkdir "$work/defines"
xargs -P 2 -I PART avr-gcc -mmcu=PART -dM -E "$work/avr.c" -o "$work/defines/PART" <"$work/parts" 2>/dev/null || true
# A part avr-gcc knows but this avr-libc has no header for stops <avr/io.h>
# with an #error and gives nothing: left out.
for part in $(cat "$work/parts"); do
  [ -s "$work/defines/$part" ] && echo "$part"
done >"$work/supported"
(cd "$work/defines" && awk '$1 == "#define" { sub(/\(.*/, "", $2); print $2 }' $(cat "$work/supported")) >"$work/all.names"
[ "$(wc -l <"$work/supported")" -gt 100 ] || { echo "macro-names.sh: avr-libc's headers are missing" >&2; exit 2; }

# The compiler's own macros: the tool knows those it must refuse.
avr-gcc -mmcu=atmega2560 -dM -E - </dev/null | awk '$1 == "#define" { sub(/\(.*/, "", $2); print $2 }' >"$work/compiler"

# Reserved names and the compiler's are left out; what is left, sorted.
keep() {
  grep -v -e '^__' -e '^_[A-Z]' | sort -u | comm -23 - "$1"
}
sort -u "$work/compiler" >"$work/compiler.sorted"
keep "$work/compiler.sorted" <"$work/all.names" >"$work/avr"

# The Arduino core, for each board variant on its board's part.
for board in standard:atmega328p mega:atmega2560 leonardo:atmega32u4 micro:atmega32u4 eightanaloginputs:atmega328p \
  ethernet:atmega328p yun:atmega32u4 gemma:attiny85 circuitplay32u4:atmega32u4; do
  variant=${board%:*} part=${board#*:}
  echo '#include <Arduino.h>' | avr-gcc -mmcu="$part" -x c++ -DF_CPU=16000000L -DARDUINO=10807 -DARDUINO_ARCH_AVR \
    -I"$arduino/cores/arduino" -I"$arduino/variants/$variant" -dM -E - |
    awk '$1 == "#define" { sub(/\(.*/, "", $2); print $2 }' >"$work/arduino-$variant.names"
  [ -s "$work/arduino-$variant.names" ] || { echo "macro-names.sh: no macros for Arduino's $variant" >&2; exit 2; }
  # Its pin names (A0, SS, LED1...) are constants, not macros, but an array
  # of the same name breaks a sketch just as well.
  sed -n 's/^ *static const uint8_t \([A-Za-z_][A-Za-z0-9_]*\) *=.*/\1/p' "$arduino/variants/$variant/pins_arduino.h" \
    >>"$work/arduino-$variant.names"
done
sort -u "$work/compiler.sorted" "$work/avr" >"$work/known"
cat "$work"/arduino-*.names | grep -v -e '^ARDUINO$' -e '^F_CPU$' | keep "$work/known" >"$work/arduino"

# One quoted name a line, each ended by a line break: one string literal.
table() {
  echo "// Made by scripts/macro-names.sh from $2; do not edit."
  sed 's/.*/"&\\n"/' "$1"
}
table "$work/avr" "avr-libc's <avr/io.h> and <avr/pgmspace.h> for $(wc -l <"$work/supported") parts" >"$work/avr.inc"
table "$work/arduino" "the Arduino AVR core's Arduino.h and the pin names of its board variants" >"$work/arduino.inc"

avrTable="$here/convert/write/avr_macro_names.inc"
arduinoTable="$here/convert/write/arduino_macro_names.inc"
if [ "${1:-}" = --check ]; then
  status=0
  for pair in "$work/avr.inc:$avrTable" "$work/arduino.inc:$arduinoTable"; do
    if ! diff -u "${pair#*:}" "${pair%%:*}" >"$work/diff"; then
      echo "FAIL: ${pair#*:} differs from the installed headers (scripts/macro-names.sh remakes it):"
      head -20 "$work/diff"
      status=1
    fi
  done
  [ $status -eq 0 ] && echo "PASS: $(($(wc -l <"$work/avr.inc") - 1)) avr-libc and $(($(wc -l <"$work/arduino.inc") - 1)) Arduino macro names, as the installed headers define them"
  exit $status
fi
cp "$work/avr.inc" "$avrTable"
cp "$work/arduino.inc" "$arduinoTable"
