#!/bin/bash
# The real bmp565-gui under Xvfb with a real window manager (openbox), as a
# desktop user meets it:
#   - its icon (_NET_WM_ICON) and its class, which the desktop entry names;
#   - Return held on "Конвертировать" with no path: one message box, which
#     the key's auto-repeat neither closes nor opens again;
#   - "Выбрать всё" offers the text as the X primary selection;
#   - after "Скопировать в буфер обмена" and closing the window (a
#     WM_DELETE_WINDOW with timestamp 0), the text can still be pasted:
#     there is no clipboard manager here; also a text over a megabyte,
#     which X hands over in pieces (INCR);
#   - in a second window, a middle-click in the text area pastes the
#     primary selection there; after the copy and the close, the process
#     that keeps the clipboard ends when the X server does.
#   e2e_window_desktop.sh GUI TOOL CLOSE_REQUEST PICTURE DESKTOP_ENTRY
# Exit 77 (skipped) only when no X server can be started here.
set -u
gui=$1 tool=$2 close_request=$3 picture=$4 entry=$5
. "$(dirname "$0")/e2e_xvfb.sh"

"$tool" "$picture" >"$work/expected.txt" || fail "bmp565 failed on $picture"
# A failed check is reported and the others still run.
failures=0
check_failed() { echo "FAIL: $*"; failures=$((failures + 1)); }
key() { xdotool key --delay 80 "$@"; sleep 0.3; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
boxes() { xdotool search --onlyvisible --name '^bmp565$' 2>/dev/null | wc -l; }

start_wm
start_window

props=$(xprop -id "$wid" WM_CLASS)
grep -q '^WM_CLASS(STRING) = "bmp565-gui", ' <<<"$props" || check_failed "unexpected class: $props"
# Drawn from the package's SVG: every size the window system asks for.
grep -q "Icon (128 x 128)" <<<"$(xprop -id "$wid" _NET_WM_ICON | grep "Icon (")" ||
  check_failed "the window has no icon of its own"
class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$class" ] && grep -q "\"$class\"" <<<"$(xprop -id "$wid" WM_CLASS)" ||
  check_failed "the desktop entry's StartupWMClass ($class) does not match the window's class"

# Return held for two seconds on "Конвертировать", the path empty.
key Tab Tab                                    # Button3
: >"$work/boxes"
( while :; do boxes >>"$work/boxes"; sleep 0.03; done ) &
watcher=$!
pids+=("$watcher")
xdotool keydown Return
sleep 2
xdotool keyup Return
sleep 0.5
kill "$watcher"
wait "$watcher" 2>/dev/null
# How often the box closed while the key was held: a 1 after a 0 is an
# opening, a 0 after a 1 a closing.
openings=$(uniq "$work/boxes" | grep -c '^1$')
closings=$(uniq "$work/boxes" | sed '1{/^0$/d}' | grep -c '^0$')
(( openings == 1 && closings == 0 )) ||
  check_failed "holding Return opened the message box $openings times and closed it $closings times"
(( $(boxes) == 0 )) || key Return              # pressed anew: closes it
(( $(boxes) == 0 )) || fail "a new press of Return did not close the message box"

# The picture, converted, all selected: the primary selection holds it.
click 150 50                                   # Edit1
xdotool type --delay 5 "$picture"
click 408 50                                   # Button3, "Конвертировать"
sleep 1
click 754 565                                  # Button2, "Выбрать всё"
timeout 10 xclip -o -selection primary >"$work/primary.txt" 2>/dev/null
cmp -s "$work/expected.txt" "$work/primary.txt" || check_failed "the primary selection does not hold the array text"
click 924 565                                  # Button4, "Скопировать в буфер обмена"

close_and_expect_exit 10000 "after the copy"
timeout 10 xclip -o -selection clipboard >"$work/clipboard.txt" 2>/dev/null
cmp -s "$work/expected.txt" "$work/clipboard.txt" || check_failed "the clipboard does not hold the array text after the program ended"
# Another program takes the clipboard: the keeper steps down.
printf 'other' | xclip -selection clipboard -i 2>/dev/null
sleep 0.3
[ "$(timeout 5 xclip -o -selection clipboard)" = other ] || check_failed "another program could not take the clipboard"

# A text over a megabyte (400 x 400 pixels, 1.3 MB) crosses X in pieces
# (INCR): after the copy and the close, xclip gets it whole from the
# program that keeps the clipboard.
make_sparse_bmp "$work/large.bmp" 400 400 $((400 * 400 * 3))
"$tool" "$work/large.bmp" >"$work/large-expected.txt" || fail "bmp565 failed on the 400 x 400 picture"
start_window
click 150 50                                   # Edit1
xdotool type --delay 5 "$work/large.bmp"
click 408 50                                   # "Конвертировать"
sleep 2
click 754 565                                  # "Выбрать всё"
click 924 565                                  # "Скопировать в буфер обмена"
close_and_expect_exit 10000 "after copying the 400 x 400 text"
timeout 20 xclip -o -selection clipboard >"$work/large.txt" 2>/dev/null
cmp -s "$work/large-expected.txt" "$work/large.txt" ||
  check_failed "the kept clipboard gave $(wc -c <"$work/large.txt") bytes of the 400 x 400 text's $(wc -c <"$work/large-expected.txt")"

# A second window: the primary selection pasted by a middle-click.
start_window
click 150 50                                   # Edit1
xdotool type --delay 5 "$picture"
click 408 50                                   # Button3, "Конвертировать"
sleep 1
printf 'PRIMARY-PASTE' | xclip -selection primary -i 2>/dev/null
sleep 0.3
xdotool mousemove --window "$wid" 40 160 click 2  # inside Memo1
sleep 0.3
click 754 565                                  # Button2, "Выбрать всё"
click 924 565                                  # Button4, "Скопировать в буфер обмена"
timeout 10 xclip -o -selection clipboard >"$work/pasted.txt" 2>/dev/null
grep -q PRIMARY-PASTE "$work/pasted.txt" && sed 's/PRIMARY-PASTE//' "$work/pasted.txt" | cmp -s - "$work/expected.txt" ||
  check_failed "a middle-click did not paste the primary selection into the text"

# The X server ends (a logout): the keeper of the clipboard goes with it.
close_and_expect_exit 10000 "after the second copy"
keeper=""
for p in /proc/[0-9]*; do
  [ "$(readlink "$p/exe" 2>/dev/null)" = "$(readlink -f "$gui")" ] || continue
  tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "DISPLAY=$DISPLAY" && keeper=${p#/proc/}
done
if [ -z "$keeper" ]; then
  check_failed "no process keeps the clipboard after the program ended"
else
  kill "${pids[0]}"                            # Xvfb, started first
  for _ in $(seq 50); do kill -0 "$keeper" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$keeper" 2>/dev/null; then
    check_failed "the clipboard's keeper (process $keeper) outlived its X server by 5 s"
    kill -9 "$keeper"
  fi
fi
(( failures == 0 )) || exit 1
echo "PASS: icon and class, one message box for a held Return, primary selection, clipboard kept after exit ($(wc -l <"$work/clipboard.txt") lines, and $(wc -c <"$work/large.txt") bytes in pieces), middle-click paste, the keeper ends with the X server"
