#!/bin/bash
# The real bmp565-gui under Xvfb and openbox converts a file whose reads
# stall after its first megabyte (a FUSE file system, as a hung share or a
# failing stick behaves): the window must keep answering, showing in its
# title that it is reading, and a close request (WM_DELETE_WINDOW with
# timestamp 0, as python-xlib or xdotool send it) must end the program
# within a few seconds although a read is still waiting.
#   e2e_window_stalled.sh GUI CLOSE_REQUEST
# Exit 77 (skipped) when no X server can be started or FUSE cannot mount.
set -u
gui=$1 close_request=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_xvfb.sh"
limit_ms=5000

mkdir "$work/mnt"
/usr/bin/python3 "$here/stalled_fs.py" "$work/mnt" 4096 4096 >"$work/fs.log" 2>&1 &
fs_pid=$!
pids+=("$fs_pid")
cleanups+=("fusermount3 -uz '$work/mnt' 2>/dev/null")
for _ in $(seq 50); do [ -e "$work/mnt/stalled.bmp" ] && break; sleep 0.1; done
if [ ! -e "$work/mnt/stalled.bmp" ]; then
  echo "SKIP: cannot mount a FUSE file system here: $(tail -2 "$work/fs.log")"
  exit 77
fi

start_wm
start_window
xdotool type --delay 5 "$work/mnt/stalled.bmp"
xdotool key Tab Tab Return                     # Convert
title() { xprop -id "$wid" _NET_WM_NAME 2>/dev/null; }
for _ in $(seq 50); do
  title | grep -q -e "чтение" -e "%\"" && break
  sleep 0.1
done
shown=$(title)
grep -q -e "чтение" -e "%\"" <<<"$shown" || fail "the title shows no progress while the file stalls: $shown"

close_and_expect_exit "$limit_ms" "while a read stalled"
echo "PASS: the window answered while the read stalled (${shown#*= }) and ended ${elapsed_ms} ms after the close request"
