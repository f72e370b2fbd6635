#!/bin/bash
# The real bmp565-gui under Xvfb and openbox with a large picture, 8192 x
# 8192 (about 540 MB of text): converted, "Выбрать всё" and "Скопировать в
# буфер обмена" clicked, and the clipboard read by another program (xclip)
# must give exactly what bmp565 writes for the picture. The window owns the
# clipboard within a minute of the click on Convert, and answers meanwhile:
# its title shows how far the fill is. (An earlier window took minutes and
# froze for half a minute on the copy alone.)
#   e2e_window_large.sh GUI TOOL
# Exit 77 (skipped) only when no X server can be started here.
set -u
gui=$1 tool=$2
. "$(dirname "$0")/e2e_xvfb.sh"
limit_s=60

# A 24-bit picture of 8192 x 8192 pixels: 16 rows of noise, the rest black.
picture=$work/large.bmp
make_sparse_bmp "$picture" 8192 8192 $((8192 * 3 * 16))
expected=$("$tool" "$picture" | sha256sum)

# Whether the clipboard's owner is a window of the program (X gives each
# client's windows ids from one range).
owns_clipboard() {
  /usr/bin/python3 - "$wid" <<'PY'
import sys
from Xlib import display
d = display.Display()
owner = d.get_selection_owner(d.intern_atom("CLIPBOARD"))
window = int(sys.argv[1], 0)
mask = d.display.info.resource_id_mask
sys.exit(0 if owner and (owner.id & ~mask) == (window & ~mask) else 1)
PY
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
title() { xprop -id "$wid" _NET_WM_NAME 2>/dev/null; }

start_wm
start_window
xdotool type --delay 5 "$picture"
click 408 50                                   # Button3, "Конвертировать"
start=$SECONDS
answered=""
until owns_clipboard; do
  (( SECONDS - start < limit_s )) || fail "the window did not own the clipboard ${limit_s} s after Convert"
  kill -0 "$gui_pid" 2>/dev/null || fail "the window ended: $(cat "$work/gui.log")"
  title | grep -q '%"' && answered=yes
  click 754 565                                # Button2, "Выбрать всё"
  click 924 565                                # Button4, "Скопировать в буфер обмена"
  sleep 0.5
done
copied=$((SECONDS - start))
[ -n "$answered" ] || echo "note: the fill ended before its progress could be seen"
got=$(timeout 120 xclip -o -selection clipboard | sha256sum)
[ "$got" = "$expected" ] || fail "the clipboard does not hold bmp565's text for the picture"
echo "PASS: 8192 x 8192 converted, selected and copied within ${copied} s; the clipboard held bmp565's text"
