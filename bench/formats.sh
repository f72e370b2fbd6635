#!/bin/bash
# bmp565 on the same 4096 x 4096 picture as BMP, PNG and JPEG, all measured
# in this one run: time (hyperfine, side by side) and peak memory
# (/usr/bin/time). The PNG and JPEG files are made from the BMP by Pillow:
# a PNG (RGB), the same with an alpha channel that is opaque everywhere
# (decoded twice: once to find no transparency, once to convert), a
# baseline JPEG (quality 90, 4:2:0) and a progressive one (held whole by
# libjpeg while it decodes).
#   bench/formats.sh BUILD_DIR [SIZE]
set -eu
build=$(cd "$1" && pwd)
size=${2:-4096}
tool=$build/cli/bmp565
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python=""
for p in /usr/bin/python3 python3; do
  if "$p" -c "import PIL" 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || { echo "formats: needs Python with PIL (make bench installs python3-pil)"; exit 1; }

"$build/bench/make_picture" "$work/big.bmp" "$size" "$size"
"$python" - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
im = Image.open(f"{work}/big.bmp")
im.save(f"{work}/big.png")
im.convert("RGBA").save(f"{work}/big-rgba.png")
im.save(f"{work}/big.jpg", quality=90)
im.save(f"{work}/big-progressive.jpg", quality=90, progressive=True)
PY

"$tool" "$work/big.bmp" >"$work/bmp.txt"
"$tool" "$work/big.png" | cmp - "$work/bmp.txt" && echo "the PNG gives the BMP's text, byte for byte"
"$tool" "$work/big-rgba.png" | cmp - "$work/bmp.txt" && echo "the opaque RGBA PNG gives the BMP's text, byte for byte"
rm -f "$work/bmp.txt"

names=(big.bmp big.png big-rgba.png big.jpg big-progressive.jpg)
echo "picture: ${size} x ${size}; files:"
for n in "${names[@]}"; do awk -v n="$n" -v b="$(stat -c %s "$work/$n")" 'BEGIN { printf "  %-20s %6.1f MiB\n", n, b / 1048576 }'; done

args=()
for n in "${names[@]}"; do args+=(-n "$n" "'$tool' '$work/$n' > /dev/null"); done
hyperfine --style basic --warmup 1 --min-runs 5 --export-json "$work/times.json" "${args[@]}" >/dev/null

peaks=()
for n in "${names[@]}"; do peaks+=("$(/usr/bin/time -f %M "$tool" "$work/$n" 2>&1 >/dev/null)"); done

python3 - "$work/times.json" "${peaks[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
peaks = [int(k) for k in sys.argv[2:]]
base = results[0]["median"]
print("bmp565 FILE > /dev/null, median of one hyperfine run, and peak memory:")
for r, kib in zip(results, peaks):
    print(f"  {r['command']:20s} {r['median']*1000:8.1f} ms (± {r['stddev']*1000:.1f})  {r['median']/base:5.1f}x the BMP"
          f"   peak {kib/1024:6.1f} MiB")
PY
