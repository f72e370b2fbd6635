#!/bin/bash
# The window's figures for several picture sizes, one fresh process each
# (peak memory is per process), and, given a second build of window_bench
# (an earlier version of the window, built from the same bench source),
# both side by side in this one run. Runs under Xvfb when there is no
# display, so the paste by xclip is measured too.
#   bench/window_compare.sh WINDOW_BENCH [EARLIER_WINDOW_BENCH] [SIZES...]
# Sizes default to 1024 4096 8192.
set -eu
new=$1
old=${2:-}
shift $(( $# > 1 ? 2 : 1 ))
sizes=${*:-1024 4096 8192}

run() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x800x24" "$@"; fi 2>/dev/null | grep '^size='
}
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

printf '%-6s %-8s %9s %9s %12s %9s %9s %11s %11s %9s %9s %9s %9s %9s %9s %7s\n' size version text_MiB fill_ms \
  fill_cpu_ms copy_ms paste_ms B/B_filled B/B_peak key1_ms keymax_ms B/B_typed B/B_tpeak shiftup_ms undo_ms undone
for size in $sizes; do
  for version in new old; do
    bench=${!version}
    [ -n "$bench" ] || continue
    line=$(run "$bench" "$size") || line=""
    if [ -z "$line" ]; then
      printf '%-6s %-8s %s\n' "$size" "$version" "(no figures: the run failed)"
    elif grep -q refused_ms <<<"$line"; then
      printf '%-6s %-8s refused in %s ms: %s\n' "$size" "$version" "$(field refused_ms "$line")" "${line#*message=}"
    else
      printf '%-6s %-8s %9s %9s %12s %9s %9s %11s %11s %9s %9s %9s %9s %9s %9s %7s\n' "$size" "$version" \
        "$(field text_mib "$line")" "$(field fill_ms "$line")" "$(field fill_cpu_ms "$line")" "$(field copy_ms "$line")" \
        "$(field paste_ms "$line")" "$(field bytes_per_text_byte "$line")" "$(field peak_per_text_byte "$line")" \
        "$(field first_key_ms "$line")" "$(field slowest_key_ms "$line")" "$(field typed_per_text_byte "$line")" \
        "$(field typed_peak_per_text_byte "$line")" "$(field shift_up_ms "$line")" "$(field undo_ms "$line")" \
        "$(field undone "$line")"
    fi
  done
done
