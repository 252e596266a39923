#!/usr/bin/env bash
# Compares a repair in the desktop program's window (offscreen) with celdrake-cli on the same
# large workbook: benchmarks/desktop/window_vs_cli.sh [ROWS] [RUNS]
# Prints, for each program, the seconds of its engine call (wall clock) and the processor
# seconds of the whole process (user + system, which a busy machine disturbs far less), each
# as the median of the runs, and the ratios window / cli.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/release"
rows="${1:-300000}"
runs="${2:-3}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/benchmarks/make-workbook" "$work/large.xls" "$rows"
echo "workbook: $rows rows, $(stat -c %s "$work/large.xls") bytes" >&2

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Runs a command; prints its last output line, then its processor seconds.
timed() {
  local cpu="$work/cpu"
  local last
  last="$(/usr/bin/time -f "%U %S" -o "$cpu" "$@" | tail -n 1)"
  echo "$last $(awk '{ print $1 + $2 }' "$cpu")"
}

cli_wall=() cli_cpu=() window_wall=() window_cpu=()
for ((i = 0; i < runs; i++)); do
  read -r json cpu < <(timed "$build/celdrake-cli" -q --force --json "$work/large.xls" -o "$work/cli.xls")
  cli_wall+=("$(sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p' <<<"$json")")
  cli_cpu+=("$cpu")
  read -r wall cpu < <(QT_QPA_PLATFORM=offscreen timed "$build/benchmarks/window-repair" "$work/large.xls" "$work/window.xls" 2>/dev/null)
  window_wall+=("$wall")
  window_cpu+=("$cpu")
  rm -f "$work/window.xls"
done
report() {
  local name="$1" wall cpu
  shift
  wall=$(printf '%s\n' "${@:1:runs}" | median)
  cpu=$(printf '%s\n' "${@:runs+1}" | median)
  echo "$name engine call: ${*:1:runs} s (median $wall); process cpu: ${*:runs+1} s (median $cpu)"
}
report "celdrake-cli" "${cli_wall[@]}" "${cli_cpu[@]}"
report "window      " "${window_wall[@]}" "${window_cpu[@]}"
ratio() { awk -v w="$1" -v c="$2" 'BEGIN { printf "%.3f", w / c }'; }
cw=$(printf '%s\n' "${cli_wall[@]}" | median) cc=$(printf '%s\n' "${cli_cpu[@]}" | median)
ww=$(printf '%s\n' "${window_wall[@]}" | median) wc=$(printf '%s\n' "${window_cpu[@]}" | median)
echo "window / cli: engine call $(ratio "$ww" "$cw"), process cpu $(ratio "$wc" "$cc")"
