#!/bin/bash
# Closes the real bmp565-gui under Xvfb and openbox while it converts a
# large picture (about 270 MB of text), the way a window manager passes on a
# click on the close button or Alt+F4 (WM_DELETE_WINDOW), first at several
# moments of the conversion, then once the fill is well under way. The program must end within a few seconds of the
# request, normally (status 0: no crash, no core), long before the fill
# could have ended.
#   e2e_window_close.sh GUI CLOSE_REQUEST
# Exit 77 (skipped) only when no X server can be started here.
set -u
gui=$1 close_request=$2
. "$(dirname "$0")/e2e_xvfb.sh"
limit_ms=4000

# A 24-bit picture of 8192 x 4096 black pixels.
picture=$work/big.bmp
make_sparse_bmp "$picture" 8192 4096

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$gui_pid/status" 2>/dev/null || echo 0; }

# Under a real window manager, at several moments: at once (the file is
# still being opened), early in the fill and well into it. The request
# carries timestamp 0, as python-xlib and xdotool send it.
start_wm
for delay in 0 0.3 1.5; do
  start_window
  xdotool type --delay 5 "$picture"
  idle=$(rss_kib)
  xdotool key Tab Tab Return                  # Convert
  sleep "$delay"
  close_and_expect_exit "$limit_ms" "${delay} s into the conversion"
  echo "closed ${delay} s into the conversion: the program ended ${elapsed_ms} ms after the request"
done

start_window
xdotool type --delay 5 "$picture"
idle=$(rss_kib)
xdotool key Tab Tab Return                    # Convert
# The fill is under way once the text has taken 50 MB.
for _ in $(seq 200); do
  (( $(rss_kib) > idle + 50000 )) && break
  kill -0 "$gui_pid" 2>/dev/null || fail "the window ended before it was closed: $(cat "$work/gui.log")"
  sleep 0.1
done
(( $(rss_kib) > idle + 50000 )) || fail "the fill did not start within 20 s"
close_and_expect_exit "$limit_ms" "during the fill"
echo "PASS: the window closed during the fill and the program ended ${elapsed_ms} ms after the request, status 0"
