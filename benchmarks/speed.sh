#!/usr/bin/env bash
# Times whole repairs of a generated 28 MB workbook into .xls and .xlsx, interleaved with
# LibreOffice and Gnumeric converting the same file to the same format when they are
# installed, and prints the medians, peak memory and ratios; then runs the byte-search
# benchmark (a repair of random bytes through the library's entry point, per pass).
#   benchmarks/speed.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
rounds="${2:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/benchmarks/make-workbook" "$work/big.xls" 106000 >/dev/null
printf 'workbook: %.1f MB\n' "$(awk "BEGIN{print $(stat -c %s "$work/big.xls")/1048576}")"

# Each tool that is present, by name, with the command that converts $work/big.xls to $1.
tools=(ours)
command -v soffice >/dev/null && tools+=(libreoffice)
command -v ssconvert >/dev/null && tools+=(gnumeric)

convert() {  # tool, format
    case "$1" in
        ours) "$build/celdrake-cli" -q --force -o "$work/out.$2" "$work/big.xls" ;;
        libreoffice) soffice --headless --convert-to "$2" --outdir "$work/lo" "$work/big.xls" ;;
        gnumeric) ssconvert "$work/big.xls" "$work/gn.$2" ;;
    esac
}

# Appends "seconds kilobytes" of one conversion to $work/FORMAT.TOOL.
measure() {  # tool, format
    /usr/bin/time -f '%e %M' -o "$work/t" bash -c "$(declare -f convert); build='$build' work='$work' convert $1 $2" \
        >/dev/null 2>&1 || echo "  $1 -> .$2 failed" >&2
    cat "$work/t" >>"$work/$2.$1"
}

median() { sort -n | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for format in xls xlsx; do
    for _ in $(seq "$rounds"); do
        for tool in "${tools[@]}"; do measure "$tool" "$format"; done
    done
    ours=$(cut -d' ' -f1 "$work/$format.ours" | median)
    for tool in "${tools[@]}"; do
        s=$(cut -d' ' -f1 "$work/$format.$tool" | median)
        kb=$(cut -d' ' -f2 "$work/$format.$tool" | median)
        printf '.%-5s %-12s median %7.2f s  peak %6.0f MB  ratio to ours %5.1f\n' \
            "$format" "$tool" "$s" "$(awk "BEGIN{print $kb/1024}")" "$(awk "BEGIN{print $s/$ours}")"
    done
done

# Each iteration repairs 50 MiB in two passes; on a busy machine the rate by CPU time says more
# than the one by the clock.
echo "byte search on random bytes, MiB/s per pass:"
"$build/benchmarks/repair_bench" --benchmark_repetitions="$rounds" 2>/dev/null |
    awk '/^BM_RepairRandomBytes\/real_time / {
        printf "  %6.0f ms %6.0f ms CPU   %6.1f by the clock %6.1f by CPU time\n", $2, $4, 100 / ($2 / 1000), 100 / ($4 / 1000)
    }'
