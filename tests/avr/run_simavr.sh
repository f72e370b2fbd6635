#!/bin/sh
# Runs a test firmware in simavr at 16 MHz and compares what it sends over
# UART0 with EXPECTED: exit 0 when they are the same, else 1 with the first
# differences shown. A firmware gone wrong may never stop: it gets two
# minutes.
#   run_simavr.sh MCU ELF EXPECTED
set -eu
mcu=$1 elf=$2 expected=$3
read="$elf.uart"
# simavr shows UART0's lines on standard error, coloured, each line break as
# a '.'; it ends when the firmware sleeps with interrupts off.
timeout 120 simavr -m "$mcu" -f 16000000 "$elf" 2>"$read.raw" >/dev/null || true
sed -e 's/\x1b\[[0-9;]*m//g' -e '/^Loaded /d' -e 's/\.$//' "$read.raw" >"$read"
cmp -s "$read" "$expected" && exit 0
diff "$expected" "$read" | head -5 | cut -c1-100 | cat -v
echo "  (lines differing: $(diff "$expected" "$read" | grep -c '^>' || true))"
exit 1
