#!/bin/bash
# Drives the real bmp565-gui under Xvfb as a user would and compares what
# reaches the X clipboard (read with xclip) with what bmp565 writes for the
# same file:
#   - by mouse: types a path, clicks Convert, "select all" and "copy"; also
#     checks that the window asks for a fixed size and no minimise/maximise;
#   - by keyboard alone: types the path, Alt+X (nothing), Tab to Convert and
#     Enter, Tab and Enter on "select all" and "copy", then Tab through the
#     text area and back with Shift+Tab, and copies again: the text is intact;
#     then a key typed over the whole text and Ctrl+Z: the copy is intact.
#   e2e_window.sh GUI TOOL PICTURE
# Exit 77 (skipped) only when no X server can be started here.
set -u
gui=$1 tool=$2 picture=$3
. "$(dirname "$0")/e2e_xvfb.sh"

"$tool" "$picture" >"$work/expected.txt" || fail "bmp565 failed on $picture"
# The tool still reads a pipe named by a path (process substitution).
"$tool" <(cat "$picture") | cmp -s - "$work/expected.txt" || fail "bmp565 <(cat PICTURE) differs from bmp565 PICTURE"

# The clipboard must hold the array text; $1 says after what.
expect_clipboard() {
  timeout 10 xclip -o -selection clipboard >"$work/clipboard.txt" || fail "$1: nothing on the clipboard"
  if ! cmp -s "$work/expected.txt" "$work/clipboard.txt"; then
    diff "$work/expected.txt" "$work/clipboard.txt" | head -5
    fail "$1: the clipboard does not hold the array text"
  fi
}
# Puts other text on the clipboard, so that a copy that does not happen shows.
stale_clipboard() {
  printf 'stale' | xclip -quiet -selection clipboard -i 2>/dev/null &
  pids+=($!)
  sleep 0.3
}
key() { xdotool key --delay 80 "$@"; sleep 0.3; }

start_window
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
sleep 1                                        # the conversion runs apart from the window
click 754 565                                  # Button2, "Выбрать всё"
click 924 565                                  # Button4, "Скопировать в буфер обмена"
expect_clipboard "by mouse"
kill "$gui_pid"
wait "$gui_pid" 2>/dev/null

# Keyboard alone, in a new window: the path field has the focus at first.
stale_clipboard
start_window
xdotool type --delay 5 "$picture"
key alt+x                                      # no access keys: types nothing
key Tab Tab Return                             # Button3: convert
sleep 1
key Tab Return                                 # Button2: select all
key Tab Return                                 # Button4: copy
expect_clipboard "by keyboard"

# Through the text area, whose whole text is selected, and back: Tab must
# move on, not type a tab over the selection.
stale_clipboard
key Tab Tab                                    # Memo1, then round to Edit1
key shift+Tab shift+Tab Return                 # back through Memo1 to Button4: copy
expect_clipboard "after Tab and Shift+Tab passed through the text area"

# In the text area, its whole text still selected: one key replaces it all,
# Ctrl+Z brings it back, selected, and the copy is the array text again.
stale_clipboard
key Tab                                        # Memo1
key x ctrl+z
key shift+Tab Return                           # Button4: copy
expect_clipboard "after a key replaced the whole text and Ctrl+Z undid it"
echo "PASS: $(wc -l <"$work/clipboard.txt") lines reached the X clipboard by mouse and by keyboard, equal to bmp565's"
