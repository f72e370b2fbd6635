#!/bin/sh
# Remakes the README's gradient pictures: smooth ramps as a display shows
# them through bmp565 --preview, in rgb565 truncated (the classic text),
# rounded, ordered and Floyd-Steinberg, and in mono, thresholded, ordered
# and Floyd-Steinberg.
#   scripts/gradient-previews.sh BMP565 [OUT_DIR]   (OUT_DIR: docs/)
set -eu
tool=$1
out=${2:-$(dirname "$0")/../docs}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two 256 x 32 ramps, stored top-down: a slate blue brightening a little,
# whose 40 levels of red fall into 5 bands of 5-bit red (and its green and
# blue into 12 and 8 bands), the steps dithering is for; and from black to
# white, for mono.
python3 - "$work" <<'PY'
import struct, sys
def ramp(path, left, right):  # blue, green, red at each end
    w, h = 256, 32
    row = b"".join(bytes(a + (b - a) * x // (w - 1) for a, b in zip(left, right)) for x in range(w))
    header = b"BM" + struct.pack("<IHHI", 54 + len(row) * h, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h, 1, 24, 0, len(row) * h, 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + row * h)
ramp(sys.argv[1] + "/slate.bmp", (96, 72, 48), (160, 120, 88))
ramp(sys.argv[1] + "/grey.bmp", (0, 0, 0), (255, 255, 255))
PY

preview() {  # RAMP NAME OPTIONS...
  ramp=$1
  name=$2
  shift 2
  "$tool" "$@" --preview "$out/gradient-$name.png" "$work/$ramp.bmp" >/dev/null
}
preview slate rgb565-truncated
preview slate rgb565-rounded --round
preview slate rgb565-ordered --dither ordered
preview slate rgb565-fs --dither fs
preview grey mono-threshold --format mono
preview grey mono-ordered --format mono --dither ordered
preview grey mono-fs --format mono --dither fs
ls -l "$out"/gradient-*.png
