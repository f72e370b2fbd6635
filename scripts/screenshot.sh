#!/bin/bash
# Makes docs/screenshot.png, the README's picture of the window: starts
# bmp565-gui on a private Xvfb display in a scratch folder holding logo.bmp,
# types "logo.bmp", clicks "Конвертировать", scrolls to the start of the text
# and takes the window with ImageMagick's import. Rerun it when the window changes
# (make screenshot builds the window and installs what this needs).
#   scripts/screenshot.sh [GUI [PICTURE]]
# GUI defaults to build/release/window/bmp565-gui, PICTURE to the suite's
# 24-bit test picture.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
gui=$(realpath "${1:-$repo/build/release/window/bmp565-gui}")
picture=$(realpath "${2:-$repo/tests/data/bmpsuite/g/rgb24.bmp}")
out=$repo/docs/screenshot.png

for cmd in Xvfb xdotool import; do
  command -v "$cmd" >/dev/null || { echo "screenshot.sh: $cmd is not installed (make screenshot installs it)" >&2; exit 1; }
done
[ -x "$gui" ] || { echo "screenshot.sh: no window program at $gui; build it first (make screenshot does)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshot.sh: Xvfb did not start: $(tail -1 "$work/xvfb.log")" >&2; exit 1; }
display=$(cat "$work/display")
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$work"

# The path in the field is relative, as a user would type it in their own
# folder, so the picture shows no build machine's folders.
mkdir "$work/pictures"
cp "$picture" "$work/pictures/logo.bmp"
(cd "$work/pictures" && exec "$gui") >"$work/gui.log" 2>&1 &
pids+=($!)
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Nokia 1616" | head -1) || true
[ -n "$wid" ] || { echo "screenshot.sh: the window did not appear: $(cat "$work/gui.log")" >&2; exit 1; }

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
# Places in the window's client area, from the window's design.
click 150 50                                   # the path field
xdotool type --delay 5 "logo.bmp"
click 408 50                                   # "Конвертировать"
# Back to the text's first line with the mouse wheel, which leaves the focus
# (and so no blinking text cursor) out of the text area.
xdotool mousemove --window "$wid" 500 300 click --repeat 250 --delay 2 4
xdotool mousemove 0 0
sleep 0.5

# No time stamps in the file, so that an unchanged window gives the same bytes.
import -window "$wid" -strip -define png:exclude-chunks=date,time "png:$work/screenshot.png"
mv "$work/screenshot.png" "$out"
echo "wrote $out"
