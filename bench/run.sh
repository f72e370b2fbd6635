#!/bin/bash
# Figures for bmp565 on a 4096 x 4096 picture (48 MiB in, about 134 MiB of
# text out), all measured in this one run:
#   - the value-line writer alone, nanoseconds a pixel for each path (table,
#     SSE2, AVX2), against cat's cost a pixel of passing the finished text;
#   - bmp565 FILE against cat passing the same text, into /dev/null (with each
#     value-line path) and into a pipe; bmp565 reading standard input from a
#     file and from a pipe (hyperfine, side by side, ratios of medians);
#   - bmp565's peak memory against the input's size;
#   - bmp565 against the same conversion in Python + Pillow;
#   - peak memory for a genuine 8192 x 8192 picture;
#   - the window's fill and copy figures (under Xvfb when there is no display).
#   bench/run.sh BUILD_DIR [SIZE]
# BENCH_QUICK=1 measures only the speed against cat; BENCH_ROUNDS (5) rounds
# of hyperfine run every command at least BENCH_RUNS (10) times each.
set -eu
build=$(cd "$1" && pwd)
size=${2:-4096}
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/cli/bmp565
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python=""
[ -n "${BENCH_QUICK:-}" ] || for p in /usr/bin/python3 python3; do
  if "$p" -c "import PIL" 2>/dev/null; then python=$p; break; fi
done

"$build/bench/make_picture" "$work/big.bmp" "$size" "$size"
"$tool" "$work/big.bmp" >"$work/big.txt"
in_bytes=$(stat -c %s "$work/big.bmp")
out_bytes=$(stat -c %s "$work/big.txt")
echo "picture: ${size} x ${size}, $((in_bytes / 1048576)) MiB in, $((out_bytes / 1048576)) MiB of text out"

if [ -n "$python" ]; then
  "$python" "$here/convert_pillow.py" "$work/big.bmp" | cmp - "$work/big.txt" && echo "Python + Pillow baseline gives the same text"
fi

"$build/bench/value_lines_bench" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/writer.json" --benchmark_out_format=json >/dev/null

# Several rounds of hyperfine, each running every command in turn: when
# other work comes and goes on the machine, it falls on all the commands
# alike, and the medians are taken over every round's runs.
runs=${BENCH_RUNS:-10}
rounds=${BENCH_ROUNDS:-5}
for round in $(seq "$rounds"); do
hyperfine --style basic --warmup 2 --min-runs "$runs" --export-json "$work/io$round.json" \
  -n "cat > /dev/null" "cat '$work/big.txt' > /dev/null" \
  -n "bmp565 > /dev/null" "'$tool' '$work/big.bmp' > /dev/null" \
  -n "bmp565 (sse2) > /dev/null" "BMP565_VALUE_PATH=sse2 '$tool' '$work/big.bmp' > /dev/null" \
  -n "bmp565 (table) > /dev/null" "BMP565_VALUE_PATH=table '$tool' '$work/big.bmp' > /dev/null" \
  -n "cat | wc -c" "cat '$work/big.txt' | wc -c" \
  -n "bmp565 | wc -c" "'$tool' '$work/big.bmp' | wc -c" \
  -n "bmp565 - < file | wc -c" "'$tool' - < '$work/big.bmp' | wc -c" \
  -n "cat file | bmp565 - | wc -c" "cat '$work/big.bmp' | '$tool' - | wc -c" >/dev/null
done

python_json=""
if [ -n "$python" ]; then
  hyperfine --style basic --runs 2 --export-json "$work/py.json" \
    -n "bmp565 > /dev/null" "'$tool' '$work/big.bmp' > /dev/null" \
    -n "python+pillow > /dev/null" "'$python' '$here/convert_pillow.py' '$work/big.bmp' > /dev/null" >/dev/null
  python_json=$work/py.json
fi

peak_kib=$(/usr/bin/time -f %M "$tool" "$work/big.bmp" 2>&1 >/dev/null)

python3 - "$work" "$python_json" "$peak_kib" "$in_bytes" "$work/writer.json" "$size" "$rounds" <<'PY'
import json, statistics, sys
io = {}
for round in range(1, int(sys.argv[7]) + 1):
    for r in json.load(open(f"{sys.argv[1]}/io{round}.json"))["results"]:
        all = io.setdefault(r["command"], {"times": [], "user": [], "system": []})
        all["times"] += r["times"]
        all["user"].append(r["user"])
        all["system"].append(r["system"])
for r in io.values():
    r["median"] = statistics.median(r["times"])
    r["stddev"] = statistics.stdev(r["times"])
    r["user"] = statistics.mean(r["user"])
    r["system"] = statistics.mean(r["system"])
def t(r): return r["median"]
def cpu(r): return r["user"] + r["system"]
def ratio(a, b):
    # Medians of wall time, as the goals are set; the mean CPU time's ratio
    # beside it, steadier when other work shares the machine.
    return f"{t(io[a]) / t(io[b]):.2f}x (CPU time: {cpu(io[a]) / cpu(io[b]):.2f}x)"
pixels = int(sys.argv[6]) ** 2
# CPU time against CPU time: on a shared machine the wall time of cat also
# holds the waits for a core.
cat = io["cat > /dev/null"]
cat_ns = cpu(cat) * 1e9 / pixels
print("the value-line writer alone, 1 MiB of pixels in the cache (median of 5, CPU time):")
print(f"  {'path':18s} {'ns/pixel':>8s}  {'/ cat':>6s}")
for b in json.load(open(sys.argv[5]))["benchmarks"]:
    if b.get("aggregate_name") != "median": continue
    name = b["run_name"].removeprefix("value_lines/")
    if "error_occurred" in b:
        print(f"  {name:18s} {'-':>8s}  (not on this processor)")
        continue
    ns = 1e9 / b["items_per_second"]
    print(f"  {name:18s} {ns:8.3f}  {ns / cat_ns:5.2f}x")
print(f"  (cat > /dev/null passes the same picture's text at {cat_ns:.3f} ns of CPU time a pixel, user + system)")
print(f"median times of {len(io['cat > /dev/null']['times'])} runs each, side by side in {sys.argv[7]} rounds of hyperfine:")
for name, r in io.items():
    print(f"  {name:28s} {t(r)*1000:8.1f} ms  (± {r['stddev']*1000:.1f}; CPU {cpu(r)*1000:.1f} ms)")
print(f"bmp565 / cat, into /dev/null:          {ratio('bmp565 > /dev/null', 'cat > /dev/null')}  (goal: at most 1.2x, aiming at 1.0x)")
print(f"  with the sse2 path:                  {ratio('bmp565 (sse2) > /dev/null', 'cat > /dev/null')}")
print(f"  with the table path:                 {ratio('bmp565 (table) > /dev/null', 'cat > /dev/null')}")
print(f"bmp565 / cat, into a pipe:             {ratio('bmp565 | wc -c', 'cat | wc -c')}  (goal: at most 0.7x)")
print(f"bmp565 - < file / cat, into a pipe:    {ratio('bmp565 - < file | wc -c', 'cat | wc -c')}  (goal: at most 1.0x)")
print(f"cat file | bmp565 - / cat, into a pipe: {ratio('cat file | bmp565 - | wc -c', 'cat | wc -c')}  (goal: at most 1.0x)")
if sys.argv[2]:
    py = {r["command"]: r for r in json.load(open(sys.argv[2]))["results"]}
    print(f"python+pillow / bmp565:       {t(py['python+pillow > /dev/null']) / t(py['bmp565 > /dev/null']):.0f}x  "
          f"({t(py['python+pillow > /dev/null']):.1f} s against {t(py['bmp565 > /dev/null'])*1000:.0f} ms; goal: at least 100x)")
else:
    print("python+pillow: not measured (no Python with PIL; make bench installs python3-pil)")
peak = int(sys.argv[3]) * 1024
size = int(sys.argv[4])
print(f"peak memory: {peak / 2**20:.1f} MiB for an input of {size / 2**20:.1f} MiB  (goal: at most input + 32 MiB = {size / 2**20 + 32:.0f} MiB)")
PY

[ -z "${BENCH_QUICK:-}" ] || exit 0

# A genuine large picture: memory stays the input plus a small fixed amount.
"$build/bench/make_picture" "$work/huge.bmp" 8192 8192
rm -f "$work/big.txt"
huge_bytes=$(stat -c %s "$work/huge.bmp")
read -r huge_secs huge_kib < <(/usr/bin/time -f "%e %M" "$tool" "$work/huge.bmp" 2>&1 >/dev/null)
echo "8192 x 8192 ($((huge_bytes / 1048576)) MiB in): ${huge_secs} s, peak memory $((huge_kib / 1024)) MiB"
rm -f "$work/huge.bmp"

echo "window:"
"$here/window_compare.sh" "$build/bench/window_bench" "" 1024 "$size"
