#!/usr/bin/env bash
# Times a whole repair of the largest corpus file and of a generated 20 MB workbook, side by
# side with LibreOffice and Gnumeric converting the same undamaged files. Needs the
# libreoffice-calc and gnumeric packages (not installed by the setup script) and /usr/bin/time.
#   benchmarks/peers.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

largest="$(ls -S "$root"/../shared/corpus/real/*/*.xls | head -1)"
"$build/benchmarks/make-workbook" "$work/generated.xls" 85000

# seconds and peak kilobytes of one command, best of three runs
measure() {
    local best=999999 mem=0
    for _ in 1 2 3; do
        /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1 || true
        read -r s m <"$work/t"
        if awk "BEGIN{exit !($s < $best)}"; then best=$s; mem=$m; fi
    done
    echo "$best $mem"
}

printf '%-14s %10s %12s %12s %12s %10s\n' file MB ours_s libreoffice_s gnumeric_s ours_MB/s
for src in "$largest" "$work/generated.xls"; do
    mb=$(awk "BEGIN{printf \"%.1f\", $(stat -c %s "$src")/1048576}")
    read -r ours oursMem < <(measure "$build/celdrake-cli" -q --force --empty-cells -o "$work/out.xls" "$src")
    read -r lo _ < <(measure soffice --headless --convert-to xlsx --outdir "$work/lo" "$src")
    read -r gn _ < <(measure ssconvert "$src" "$work/gn.xlsx")
    printf '%-14s %10s %12s %12s %12s %10s\n' "$(basename "$src")" "$mb" "$ours" "$lo" "$gn" \
        "$(awk "BEGIN{printf \"%.1f\", $mb/$ours}")"
    echo "  ratios: LibreOffice/ours $(awk "BEGIN{printf \"%.1f\", $lo/$ours}")," \
         "Gnumeric/ours $(awk "BEGIN{printf \"%.1f\", $gn/$ours}"); ours peak memory ${oursMem} KB"
done
