#!/bin/sh
# Formats each manual page given as lintian does and fails on any warning
# from man or groff (a bad macro, a line too long to break, a stray escape).
#   tests/man_lint.sh PAGE.1...
set -u
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  warnings="$warnings$(groff -k -Tutf8 -man -ww -z "$page" 2>&1 | sed '1s/^/\n/')"
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status
