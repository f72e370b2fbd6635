#!/bin/sh
# Opens the window, or says in one line why it cannot.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "make run: no display to open the window on (DISPLAY is not set); run it in a desktop session" >&2
  exit 1
fi
exec "$@"
