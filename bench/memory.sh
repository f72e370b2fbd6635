#!/bin/bash
# Peak memory of bmp565 (maximum resident set size, from /usr/bin/time) for
# every way a picture reaches it, measured in this one run:
#   - a 4096 x 4096 picture (48 MiB, stored bottom-up) by path, from a pipe
#     (its rows spooled to a temporary file), from a pipe stored top-down
#     (converted as it arrives), and as a file on standard input (< file);
#   - a picture one row high and 10^8 pixels wide (286 MiB of pixels, a sparse
#     file), by path and from a pipe: a row is read in pieces, never whole;
#   - --check of the 4096 x 4096 text against its picture.
# The goal is at most about 8 MiB whatever the input.
#   bench/memory.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
tool=$build/cli/bmp565
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/make_picture" "$work/big.bmp" 4096 4096

# The same picture stored top-down: the height negated, the rows reversed.
python3 - "$work/big.bmp" "$work/topdown.bmp" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
offset, = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) // 4 * 4
rows = [data[offset + i * stride: offset + (i + 1) * stride] for i in range(height)]
out = bytearray(data[:offset])
struct.pack_into("<i", out, 22, -height)
out += b"".join(reversed(rows))
open(sys.argv[2], "wb").write(out)
PY

# One row of 10^8 pixels: a 54-byte header, then 300,000,000 bytes of zeros
# that take no room on disk.
wide=$work/wide.bmp
{
  printf 'BM\x36\xa3\xe1\x11\x00\x00\x00\x00\x36\x00\x00\x00'            # size, reserved, pixel offset 54
  printf '\x28\x00\x00\x00\x00\xe1\xf5\x05\x01\x00\x00\x00\x01\x00\x18\x00' # 40-byte header, 10^8 x 1, 24 bits
  printf '\x00\x00\x00\x00\x00\xa3\xe1\x11\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
} >"$wide"
truncate -s $((54 + 300000000)) "$wide"

"$tool" "$work/big.bmp" >"$work/big.txt"

# peak NAME COMMAND...: one row of the table, the command run through bash.
peak() {
  local name=$1
  shift
  # The figure covers bash and cat too, which stay far below the tool.
  /usr/bin/time -o "$work/time.txt" -f "%M %e" bash -c "$*" >/dev/null 2>"$work/err.txt" || true
  read -r kib secs <"$work/time.txt"
  awk -v n="$name" -v k="$kib" -v s="$secs" 'BEGIN { printf "  %-48s %8.1f MiB  %6.2f s\n", n, k / 1024, s }'
}

echo "bmp565 peak memory (maximum resident set size), one run each:"
peak "4096 x 4096, by path" "'$tool' '$work/big.bmp'"
peak "4096 x 4096, pipe, bottom-up (spooled)" "cat '$work/big.bmp' | '$tool' -"
peak "4096 x 4096, pipe, top-down (streamed)" "cat '$work/topdown.bmp' | '$tool' -"
peak "4096 x 4096, < file" "'$tool' - < '$work/big.bmp'"
peak "1 x 10^8 pixels in one row, by path" "'$tool' '$wide'"
peak "1 x 10^8 pixels in one row, pipe" "cat '$wide' | '$tool' -"
# --check reads its TEXT a piece at a time and the picture as a conversion does.
peak "--check of the 4096 x 4096 text" "'$tool' --check '$work/big.txt' '$work/big.bmp'"
echo "goal: at most about 8 MiB for every row"
