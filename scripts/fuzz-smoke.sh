#!/bin/sh
# A short libFuzzer session as part of `make test`, when clang is there:
# builds the `fuzz` preset and fuzzes the BMP reader for FUZZ_SECONDS (60)
# from the saved corpus and the BMP suite, then the PNG and JPEG decoders
# for IMAGE_FUZZ_SECONDS (30) from theirs and the format fixtures, with
# tight memory and time limits. Anything it finds fails the run and is left
# in build/fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
if ! command -v clang++-14 >/dev/null || [ ! -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ]; then
  echo "fuzz: skipped, clang 14 with libFuzzer is not installed"
  exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=build/fuzz/corpus-work
findings=build/fuzz/findings
mkdir -p "$work" "$findings"
echo "fuzz: ${seconds}s of bmp_fuzzer (corpus in $work)"
build/fuzz/fuzz/bmp_fuzzer "$work" fuzz/corpus fuzz/regressions tests/data/bmpsuite \
  -max_total_time="$seconds" -rss_limit_mb=256 -malloc_limit_mb=32 -timeout=5 -max_len=4096 \
  -artifact_prefix="$findings/" -print_final_stats=1 2>build/fuzz/fuzz.log || {
  tail -40 build/fuzz/fuzz.log
  echo "fuzz: FAILED, inputs kept in $findings/"
  exit 1
}
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build/fuzz/fuzz.log)
echo "fuzz: no findings in $runs runs"

image_seconds=${IMAGE_FUZZ_SECONDS:-30}
work=build/fuzz/image-corpus-work
mkdir -p "$work"
echo "fuzz: ${image_seconds}s of image_fuzzer (corpus in $work)"
build/fuzz/fuzz/image_fuzzer "$work" fuzz/image_corpus tests/data/formats \
  -max_total_time="$image_seconds" -rss_limit_mb=512 -malloc_limit_mb=32 -timeout=5 -max_len=4096 \
  -artifact_prefix="$findings/" -print_final_stats=1 2>build/fuzz/image-fuzz.log || {
  tail -40 build/fuzz/image-fuzz.log
  echo "fuzz: FAILED, inputs kept in $findings/"
  exit 1
}
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build/fuzz/image-fuzz.log)
echo "fuzz: no findings in $runs runs of image_fuzzer"
