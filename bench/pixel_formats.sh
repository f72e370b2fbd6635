#!/bin/bash
# bmp565's pixel formats side by side on one 4096 x 4096 noise picture, all
# in one run: the text of every --format, rgb565 rounded and with each
# dither (Floyd-Steinberg also two rows at a time, as without AVX2), the
# byte formats dithered, and --raw, timed by hyperfine in
# rounds (each round runs every command in turn, so load on the machine
# falls on all alike) and compared with the default rgb565 text; then the
# peak memory of each, and of each on a picture 100,000,000 x 1.
#   bench/pixel_formats.sh BUILD_DIR [SIZE]
# BASE_TOOL=path/to/bmp565, built from an earlier commit, adds its rgb565
# text to the rounds and checks that ours is the same, byte for byte.
# BENCH_ROUNDS (3) rounds of BENCH_RUNS (5) runs at least.
set -eu
build=$(cd "$1" && pwd)
size=${2:-4096}
tool=$build/cli/bmp565
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/make_picture" "$work/big.bmp" "$size" "$size"
names=() commands=()
add() {  # NAME OPTIONS...
  names+=("$1")
  shift
  commands+=("'$tool' $* '$work/big.bmp' > /dev/null")
}
add "rgb565"
if [ -n "${BASE_TOOL:-}" ]; then
  "$tool" "$work/big.bmp" | cmp - <("$BASE_TOOL" "$work/big.bmp") && echo "rgb565: the same text as $BASE_TOOL, byte for byte"
  names+=("rgb565 (base)")
  commands+=("'$BASE_TOOL' '$work/big.bmp' > /dev/null")
fi
for f in rgb888 rgb332 gray8 gray4 mono mono-lsb mono-pages; do add "$f" --format "$f"; done
add "rgb565 --round" --round
add "rgb565 ordered" --dither ordered
add "rgb565 fs" --dither fs
# Floyd-Steinberg two rows at a time, as on a processor without AVX2.
names+=("rgb565 fs (pairs)")
commands+=("BMP565_FS_PATH=pairs '$tool' --dither fs '$work/big.bmp' > /dev/null")
for f in rgb332 gray4 mono mono-pages; do add "$f fs" --format "$f" --dither fs; done
add "mono ordered" --format mono --dither ordered
# The display libraries' own layouts (--for), beside the same formats above.
add "lvgl9 rgb888 (B, G, R)" --for lvgl9 --format rgb888
add "lvgl9 gray4 (palette)" --for lvgl9 --format gray4
add "adafruit-gfx gray4 (a byte a level)" --for adafruit-gfx --format gray4 --name p
add "tft-espi rgb565 (values)" --for tft-espi --name p
add "rgb565 --raw" --raw
add "mono --raw" --format mono --raw
add "rgb565 fs --raw" --dither fs --raw
# The preview beside the text: a piece of a row at a time, whatever the
# width (a page for mono-pages).
add "rgb565 --preview" --preview "'$work/shown.png'"
add "mono-pages --preview" --format mono-pages --preview "'$work/shown.png'"

# shellcheck source=bench/rounds.sh
. "$(dirname "$0")/rounds.sh"
hyperfine_rounds "$work"

# Peak memory: the 4096 x 4096 picture, and one 100,000,000 pixels wide and
# 1 high (286 MiB of BMP), where anything held a row at a time would show.
"$build/bench/make_picture" "$work/wide.bmp" 100000000 1
for i in "${!names[@]}"; do
  [ "${names[$i]}" = "rgb565 (base)" ] && { echo "- -" >>"$work/peaks"; continue; }
  env=
  case ${names[$i]} in *"(pairs)") env="BMP565_FS_PATH=pairs" ;; esac
  opts=${commands[$i]#"$env${env:+ }'$tool' "}
  opts=${opts%" '$work/big.bmp' > /dev/null"}
  big=$(eval "$env /usr/bin/time -f %M '$tool' $opts '$work/big.bmp'" 2>&1 >/dev/null)
  # LVGL's image header and Adafruit GFX's int16_t sizes hold no picture
  # that wide: the tool refuses it.
  case ${names[$i]} in
    lvgl* | adafruit-gfx*) wide=- ;;
    *) wide=$(eval "$env /usr/bin/time -f %M '$tool' $opts '$work/wide.bmp'" 2>&1 >/dev/null) ;;
  esac
  echo "$big $wide" >>"$work/peaks"
done

python3 - "$work" "$rounds" "$size" <<'PY'
import json, statistics, sys
work, rounds, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
runs = {}
for r in range(1, rounds + 1):
    for res in json.load(open(f"{work}/t{r}.json"))["results"]:
        entry = runs.setdefault(res["command"], {"times": [], "cpu": []})
        entry["times"] += res["times"]
        entry["cpu"].append(res["user"] + res["system"])
peaks = [line.split() for line in open(f"{work}/peaks")]
base = statistics.median(runs["rgb565"]["times"])
base_cpu = statistics.mean(runs["rgb565"]["cpu"])
print(f"{size} x {size} noise, into /dev/null; medians of {len(runs['rgb565']['times'])} runs in {rounds} rounds;")
print("peak memory for this picture and for one 100,000,000 x 1:")
print(f"  {'':18s} {'time':>9s} {'/ rgb565':>9s} {'CPU /':>6s}  {'goal':8s} {'peak':>9s} {'10^8 x 1':>9s}")
for (name, r), peak in zip(runs.items(), peaks):
    t = statistics.median(r["times"])
    ratio = t / base
    goal = ""
    if name in ("rgb888", "rgb332", "gray8", "gray4", "mono", "mono-lsb", "mono-pages"): goal = "<= 2x"
    elif name.endswith(" fs"): goal = "<= 3x"
    elif name.endswith(")") and "(" in name and "base" not in name and "pairs" not in name: goal = "<= 2x"  # --for layouts  # "(pairs)" has none: processors without AVX2
    elif name == "rgb565 (base)": goal = "= 1x"
    met = "" if not goal else (" ok" if ratio <= float(goal.strip("<=x= ")) * (1.1 if "=" in goal and "<" not in goal else 1) else " MISSED")
    mem = lambda k: "-" if k == "-" else f"{int(k) / 1024:.1f} MiB"
    print(f"  {name:18s} {t*1000:7.1f}ms {ratio:8.2f}x {statistics.mean(r['cpu'])/base_cpu:5.2f}x  {goal:5s}{met:4s}"
          f" {mem(peak[0]):>9s} {mem(peak[1]):>9s}")
PY
