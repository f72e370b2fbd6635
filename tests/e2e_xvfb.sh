# Sourced by the window's end-to-end scripts. Makes a temporary folder
# ($work, kept when the test fails), starts Xvfb on a free display (the
# server picks it: -displayfd) and exports DISPLAY; processes whose ids are
# added to `pids` are ended at exit. Exits 77 (skipped) only when no X server
# can be started here.
work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # Kept for a look when the test fails.
  case $status in 0 | 77) rm -rf "$work" ;; *) echo "files kept in $work" ;; esac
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
