# shellcheck shell=bash disable=SC2154
# Sourced by the benchmarks: runs the commands of the arrays `names` and
# `commands` (one name each) in BENCH_ROUNDS (3) rounds of hyperfine, each
# running every command in turn at least BENCH_RUNS (5) times, so that load
# on the machine falls on all alike; round R's results go to WORK/tR.json,
# and `rounds` says how many there are.
#   hyperfine_rounds WORK
hyperfine_rounds() {
  local args=() i round
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  rounds=${BENCH_ROUNDS:-3}
  for round in $(seq "$rounds"); do
    hyperfine --style basic --warmup 1 --min-runs "${BENCH_RUNS:-5}" --export-json "$1/t$round.json" "${args[@]}" >/dev/null
  done
}
