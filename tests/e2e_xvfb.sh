# Sourced by the window's end-to-end scripts. Makes a temporary folder
# ($work, kept when the test fails), starts Xvfb on a free display (the
# server picks it: -displayfd) and exports DISPLAY; processes whose ids are
# added to `pids` are ended at exit, and `cleanups` (commands) run then too.
# start_wm starts a real window manager (openbox) on the display. Exits 77
# (skipped) only when no X server can be started here, and never under
# ctest --preset release (BMP565_E2E_REQUIRED=1), which make test runs.
work=$(mktemp -d)
pids=()
cleanups=()
cleanup() {
  local status=$?
  for c in "${cleanups[@]}"; do eval "$c"; done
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
  # ctest --preset release (make test, which installs Xvfb, openbox and
  # xclip) sets BMP565_E2E_REQUIRED: there the test runs or fails.
  [ "${BMP565_E2E_REQUIRED:-}" = 1 ] && fail "Xvfb could not start: $(tail -1 "$work/xvfb.log")"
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

# Sends the window the close request a window manager sends (needs
# $close_request) and waits up to LIMIT_MS for the program to end with
# status 0; sets `elapsed_ms`. WHEN says in the failure when it was sent.
close_and_expect_exit() {
  local limit_ms=$1 when=$2 start status
  "$close_request" "$wid" || fail "could not send WM_DELETE_WINDOW"
  start=${EPOCHREALTIME/./}
  while kill -0 "$gui_pid" 2>/dev/null && (( (${EPOCHREALTIME/./} - start) / 1000 < limit_ms )); do sleep 0.05; done
  elapsed_ms=$(( (${EPOCHREALTIME/./} - start) / 1000 ))
  if kill -0 "$gui_pid" 2>/dev/null; then
    kill -9 "$gui_pid"
    fail "still running ${limit_ms} ms after a close request sent $when"
  fi
  wait "$gui_pid"
  status=$?
  (( status == 0 )) || fail "ended with status $status after a close request sent $when: $(cat "$work/gui.log")"
}

# Writes a 24-bit BMP header for WIDTH x HEIGHT pixels to PATH, then the
# pixels: FIRST_BYTES random bytes, the rest a sparse run of zeros that
# costs no disk space.
make_sparse_bmp() {
  local path=$1 width=$2 height=$3 first_bytes=${4:-0}
  local pixels=$((width * 3 * height))
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
  printf "BM$(le32 $((54 + pixels)))$(le32 0)$(le32 54)$(le32 40)$(le32 "$width")$(le32 "$height")\\x01\\x00\\x18\\x00$(le32 0)$(le32 $pixels)$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)" >"$path"
  (( first_bytes > 0 )) && head -c "$first_bytes" /dev/urandom >>"$path"
  truncate -s $((54 + pixels)) "$path"
}
