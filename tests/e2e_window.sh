#!/bin/bash
# Drives the real bmp565-gui under Xvfb as a user would: types a path, clicks
# Convert, "select all" and "copy", then reads the X clipboard with xclip and
# compares it with what bmp565 writes for the same file. Also checks that the
# window asks the window manager for a fixed size and no minimise/maximise.
#   e2e_window.sh GUI TOOL PICTURE
# Exit 77 (skipped) only when no X server can be started here.
set -u
gui=$1 tool=$2 picture=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

for cmd in Xvfb xdotool xclip xprop; do
  command -v "$cmd" >/dev/null || fail "$cmd is not installed (make test installs it)"
done

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "SKIP: Xvfb could not start here: $(tail -1 "$work/xvfb.log")"
  exit 77
fi
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work"

"$gui" >"$work/gui.log" 2>&1 &
pids+=($!)
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Nokia 1616" | head -1)
[ -n "$wid" ] || fail "the window did not appear: $(cat "$work/gui.log")"

hints=$(xprop -id "$wid" WM_NORMAL_HINTS _MOTIF_WM_HINTS)
grep -q "minimum size: 1051 by 603" <<<"$hints" || fail "no fixed minimum size: $hints"
grep -q "maximum size: 1051 by 603" <<<"$hints" || fail "no fixed maximum size: $hints"
# Motif hints: functions and decorations must leave out minimise (0x8 / 0x20)
# and maximise (0x10 / 0x40).
read -r functions decorations < <(sed -n 's/.*= 0x[0-9a-f]*, \(0x[0-9a-f]*\), \(0x[0-9a-f]*\),.*/\1 \2/p' <<<"$hints")
[ -n "$functions" ] || fail "no _MOTIF_WM_HINTS: $hints"
(( (functions & 0x18) == 0 && (decorations & 0x60) == 0 )) || fail "minimise or maximise offered: $hints"

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
# Places in the window's client area, from the window's design.
click 150 50                                   # Edit1
xdotool type --delay 5 "$picture"
click 408 50                                   # Button3, "Конвертировать"
click 754 565                                  # Button2, "Выбрать всё"
click 924 565                                  # Button4, "Скопировать в буфер обмена"

"$tool" "$picture" >"$work/expected.txt" || fail "bmp565 failed on $picture"
timeout 10 xclip -o -selection clipboard >"$work/clipboard.txt" || fail "nothing on the clipboard"
if ! cmp -s "$work/expected.txt" "$work/clipboard.txt"; then
  diff "$work/expected.txt" "$work/clipboard.txt" | head -5
  fail "the clipboard does not hold the array text"
fi
echo "PASS: $(wc -l <"$work/clipboard.txt") lines copied through the X clipboard match bmp565"
