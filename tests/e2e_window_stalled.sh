#!/bin/bash
# The real bmp565-gui under Xvfb and openbox converts files whose reads
# stall (a FUSE file system, as a hung share or a failing stick behaves):
# first one that stalls at once, in its header, then, with "Конвертировать"
# clicked again while that read still waits, one that stalls after its
# first megabyte. The window must keep answering, its title showing that it
# reads and then how far the fill is, and a close request (WM_DELETE_WINDOW
# with timestamp 0, as python-xlib or xdotool send it) must end the program
# within a few seconds although two reads are still waiting.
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
# Its stalled reads never end on their own: the file system is killed,
# which fails them, then unmounted.
cleanups+=("kill -9 $fs_pid 2>/dev/null; wait $fs_pid 2>/dev/null; fusermount3 -uz '$work/mnt' 2>/dev/null")
for _ in $(seq 50); do [ -e "$work/mnt/pixels.bmp" ] && break; sleep 0.1; done
if [ ! -e "$work/mnt/pixels.bmp" ]; then
  echo "SKIP: cannot mount a FUSE file system here: $(tail -2 "$work/fs.log")"
  exit 77
fi

start_wm
start_window
title() { xprop -id "$wid" _NET_WM_NAME 2>/dev/null; }
# Waits until the title matches PATTERN, up to 30 s (a machine busy
# building may keep the window from its first megabyte for seconds); fails
# naming WHAT otherwise.
expect_title() {
  for _ in $(seq 300); do
    title | grep -q -e "$1" && return
    sleep 0.1
  done
  fail "the title shows no $2: $(title)"
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

click 150 50                                   # Edit1
xdotool type --delay 5 "$work/mnt/header.bmp"
click 408 50                                   # Button3, "Конвертировать"
expect_title "чтение файла" "reading while the header stalls"
click 150 50                                   # the window answers: a new path, a new Convert
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "$work/mnt/pixels.bmp"
click 408 50
expect_title '%"' "progress while the pixels stall"
shown=$(title)
close_and_expect_exit "$limit_ms" "while a read stalled"
echo "PASS: the window answered while reads stalled (${shown#*= }) and ended ${elapsed_ms} ms after the close request"
