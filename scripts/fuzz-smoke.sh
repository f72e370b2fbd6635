#!/bin/sh
# A short libFuzzer session as part of `make test`, with the fuzz targets of
# a clang build with BMP565_FUZZ=ON (the asan-ubsan preset builds them; the
# `fuzz` preset too, for longer sessions): fuzzes the BMP reader for
# FUZZ_SECONDS (10) from the saved corpus and the BMP suite and, at the same
# time, the PNG and JPEG decoders for IMAGE_FUZZ_SECONDS (10) from theirs and
# the format fixtures, with tight memory and time limits. Anything it finds
# fails the run and is left in BUILD_DIR/fuzz/findings/.
#   scripts/fuzz-smoke.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
for fuzzer in bmp_fuzzer image_fuzzer; do
  [ -x "$build/fuzz/$fuzzer" ] || { echo "fuzz: $build/fuzz/$fuzzer is not built (BMP565_FUZZ=ON, with clang)"; exit 1; }
done
findings=$build/fuzz/findings
mkdir -p "$findings"

# fuzz NAME SECONDS RSS_LIMIT_MB SEED_FOLDERS...: one session in the
# background, its corpus in BUILD_DIR/fuzz/NAME-work (kept from run to run, so
# that it grows), its log in BUILD_DIR/fuzz/NAME.log.
fuzz() {
  name=$1 limit=$2 rss=$3
  shift 3
  mkdir -p "$build/fuzz/$name-work"
  echo "fuzz: ${limit}s of $name (corpus in $build/fuzz/$name-work)"
  "$build/fuzz/$name" "$build/fuzz/$name-work" "$@" \
    -max_total_time="$limit" -rss_limit_mb="$rss" -malloc_limit_mb=32 -timeout=5 -max_len=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/fuzz/$name.log" &
}
# The two fuzzers take a core each, side by side.
fuzz bmp_fuzzer "$seconds" 256 fuzz/corpus fuzz/regressions tests/data/bmpsuite
bmp=$!
fuzz image_fuzzer "${IMAGE_FUZZ_SECONDS:-10}" 512 fuzz/image_corpus tests/data/formats
image=$!

failed=0
for run in "bmp_fuzzer $bmp" "image_fuzzer $image"; do
  name=${run% *}
  if wait "${run#* }"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz/$name.log")
    echo "fuzz: no findings in $runs runs of $name"
  else
    tail -40 "$build/fuzz/$name.log"
    echo "fuzz: $name FAILED, inputs kept in $findings/"
    failed=1
  fi
done
exit $failed
