# Sourced by the window's end-to-end scripts. Makes a temporary folder
# ($work), starts Xvfb on a free display and exports DISPLAY; processes whose
# ids are added to `pids` are ended at exit, and `cleanups` (commands) run
# then too. start_wm starts a real window manager (openbox) on the display.
# Exits 77 (skipped) only when no X server can be started here.
work=$(mktemp -d)
pids=()
cleanups=()
cleanup() {
  for c in "${cleanups[@]}"; do eval "$c"; done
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

# Starts openbox and waits until it manages the screen.
start_wm() {
  command -v openbox >/dev/null || fail "openbox is not installed (make test installs it)"
  for _ in $(seq 3); do
    HOME=$work openbox --sm-disable >"$work/wm.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return
      kill -0 "${pids[-1]}" 2>/dev/null || break  # it gave up: try again
      sleep 0.1
    done
  done
  fail "openbox did not start: $(cat "$work/wm.log")"
}

# Starts the window (GUI), sets `gui_pid` and `wid`, and gives the window
# the keyboard focus, as a window manager would when it maps it.
start_window() {
  "$gui" >"$work/gui.log" 2>&1 &
  gui_pid=$!
  pids+=("$gui_pid")
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Nokia 1616" | head -1)
  [ -n "$wid" ] || fail "the window did not appear: $(cat "$work/gui.log")"
  xdotool windowfocus --sync "$wid"
  sleep 0.3
}
