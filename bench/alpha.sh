#!/bin/bash
# Transparency kept (--alpha) against the same output flattened over a
# background, on one 4096 x 4096 RGBA PNG of noise (red below 0xF8, so that
# a key colour is free) whose alpha runs from 0
# to 255 across every row (so a third of it is hidden from a mask or a
# key, and a pixel in 256 fully transparent), all in one run: each layout
# the alpha takes (the second array, RGB565A8's plane after the colour,
# ARGB8888 between the colours, LVGL's A4, Adafruit GFX's mask, TFT_eSPI's
# key colour, --raw, a --target header, Floyd-Steinberg among the drawn
# pixels), each beside the same command with --background 000000 instead,
# timed by hyperfine in rounds; then the peak memory of each.
#   bench/alpha.sh BUILD_DIR [SIZE]
# BENCH_ROUNDS (3) rounds of BENCH_RUNS (5) runs at least.
set -eu
build=$(cd "$1" && pwd)
size=${2:-4096}
tool=$build/cli/bmp565
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Written here with zlib alone: noise, and an alpha from 0 at the left to
# 255 at the right of every row.
python3 - "$work/big.png" "$size" <<'PY'
import random, struct, sys, zlib
path, size = sys.argv[1], int(sys.argv[2])
random.seed(565)
alpha = bytes(x * 256 // size for x in range(size))
# Red below 0xF8: noise this large has every 5-6-5 value otherwise, and
# TFT_eSPI's key colour needs one free.
red = bytes(min(v, 0xF7) for v in range(256))
z = zlib.compressobj(1)
data = bytearray()
for y in range(size):
    row = bytearray(random.randbytes(4 * size))
    row[3::4] = alpha
    row[0::4] = row[0::4].translate(red)
    data += z.compress(b"\0" + bytes(row))
data += z.flush()
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
              chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))
PY

names=() commands=()
add() {  # NAME OPTIONS...: the command with --alpha, then flattened
  local name=$1
  shift
  names+=("$name --alpha" "$name flat")
  commands+=("'$tool' $* --alpha '$work/big.png' > /dev/null" "'$tool' $* --background 000000 '$work/big.png' > /dev/null")
}
add "rgb565 text" --name p
add "gray4 text" --format gray4 --name p
add "rgb565 --raw" --raw
add "target arm" --target arm --name p
add "lvgl9 rgb565" --for lvgl9 --name p
add "lvgl9 rgb888" --for lvgl9 --format rgb888 --name p
add "lvgl9 gray4" --for lvgl9 --format gray4 --name p
add "adafruit-gfx" --for adafruit-gfx --name p
add "tft-espi" --for tft-espi --name p
add "rgb565 fs" --dither fs --name p
add "lvgl9 fs" --for lvgl9 --dither fs --name p

# shellcheck source=bench/rounds.sh
. "$(dirname "$0")/rounds.sh"
hyperfine_rounds "$work"

for i in "${!names[@]}"; do
  opts=${commands[$i]#"'$tool' "}
  opts=${opts%" '$work/big.png' > /dev/null"}
  eval "/usr/bin/time -f %M '$tool' $opts '$work/big.png'" 2>&1 >/dev/null | tail -1 >>"$work/peaks"
done

python3 - "$work" "$rounds" "$size" <<'PY'
import json, statistics, sys
work, rounds, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
runs = {}
for r in range(1, rounds + 1):
    for res in json.load(open(f"{work}/t{r}.json"))["results"]:
        runs.setdefault(res["command"], []).extend(res["times"])
peaks = [int(line) for line in open(f"{work}/peaks")]
names = list(runs)
print(f"{size} x {size} RGBA PNG of noise, into /dev/null; medians of {len(runs[names[0]])} runs in {rounds} rounds;")
print("--alpha against the same command with --background 000000 (goal: within 2x), and peak memory:")
print(f"  {'':22s} {'--alpha':>9s} {'flat':>9s} {'ratio':>6s}  {'goal':4s} {'peak':>9s} {'flat':>9s}")
for k in range(0, len(names), 2):
    a, f = statistics.median(runs[names[k]]), statistics.median(runs[names[k + 1]])
    ratio = a / f
    print(f"  {names[k][:-len(' --alpha')]:22s} {a*1000:7.1f}ms {f*1000:7.1f}ms {ratio:5.2f}x  {'ok' if ratio <= 2 else 'MISSED':4s}"
          f" {peaks[k]/1024:7.1f}MiB {peaks[k+1]/1024:7.1f}MiB")
PY
