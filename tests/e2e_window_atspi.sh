#!/bin/bash
# What a screen reader finds in the real bmp565-gui, under Xvfb with a D-Bus
# session and the AT-SPI bus (tests/atspi_dump.py is the client): the path
# field named by its label; the text area as editable multi-line text with
# its name, the array text, the caret and, after "Выбрать всё", the whole
# text selected; and an insertion made through AT-SPI reaching the text.
#   e2e_window_atspi.sh GUI PICTURE
# Exit 77 (skipped) only when no X server can be started here.
set -u
gui=$1 picture=$2
. "$(dirname "$0")/e2e_xvfb.sh"
for cmd in dbus-launch /usr/libexec/at-spi-bus-launcher; do
  command -v "$cmd" >/dev/null || fail "$cmd is not installed (make test installs it)"
done

eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }

start_window
click 150 50                                   # Edit1
xdotool type --delay 5 "$picture"
click 408 50                                   # Button3, "Конвертировать"
sleep 1
click 754 565                                  # Button2, "Выбрать всё"
/usr/bin/python3 "$(dirname "$0")/atspi_dump.py" --edit $'// logo\n' >"$work/dump.txt" 2>&1 ||
  fail "$(cat "$work/dump.txt")"
cat "$work/dump.txt"
expect() { grep -qF -- "$2" <<<"$(grep "^$1" "$work/dump.txt")" || fail "$1 lacks $2"; }
expect "path field:" "'role': 'text', 'name': 'Введите путь к BMP (ТОЛЬКО 24бит)'"
expect "path field:" "'text': '$picture'"
expect "text area:" "'role': 'text', 'name': 'Конвертация JPEG в 16 bit HEX для Nokia 1616'"
expect "text area:" "'text': '// Image 127px * 64px.\\n// \\nstatic unsigned int [] PROGMEM = '"
expect "text area:" "'editable': True, 'states': ['editable', 'multi-line', 'focusable']"
count=$(sed -n "s/^text area:.*'characters': \([0-9]*\).*/\1/p" "$work/dump.txt")
(( count > 60000 )) || fail "the text area has $count characters"
expect "text area:" "'caret': $count, 'selection': (0, $count)"
expect "after editing:" "'// logo\\n// Image 127px"
echo "PASS: the path field and the text area reach AT-SPI with their names, text, caret and selection; an AT-SPI edit reached the text"
