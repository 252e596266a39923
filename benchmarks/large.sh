#!/usr/bin/env bash
# Times repairs of disk images: sparse files of zeros holding a real workbook's stream near
# their end (past 4 GiB in the large one), with the elapsed time, peak memory, the most disk
# the work folder took during the run and how many of the workbook's cells came back (read
# by xlrd from the source and the output); then the scan of a file of real zero bytes,
# which no hole helps, per pass.
#   benchmarks/large.sh [BUILD_DIR] [WORKBOOK]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
workbook="${2:-$root/../shared/corpus/real/extrame-xls/superstore.xls}"
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"

# The workbook stream of $1 into $2, by xlrd's compound file reader.
"$python" - "$workbook" "$work/stream" <<'EOF'
import sys, xlrd.compdoc
data = open(sys.argv[1], 'rb').read()
doc = xlrd.compdoc.CompDoc(data, logfile=open('/dev/null', 'w'))
stream = doc.get_named_stream('Workbook') or doc.get_named_stream('Book')
open(sys.argv[2], 'wb').write(stream)
EOF
printf 'workbook: %s, stream %d bytes\n' "$(basename "$workbook")" "$(stat -c %s "$work/stream")"

# A sparse file of $2 bytes with the stream at offset $3.
image() {
    "$python" -c '
import sys
with open(sys.argv[1], "wb") as f:
    f.truncate(int(sys.argv[2])); f.seek(int(sys.argv[3])); f.write(open(sys.argv[4], "rb").read())
' "$1" "$2" "$3" "$work/stream"
}

# "cells back / cells" of the output $1 against the source workbook, by value, sheet by sheet
# in order.
cells_back() {
    "$python" - "$workbook" "$1" <<'EOF'
import sys, xlrd
def cells(path):
    book = xlrd.open_workbook(path, logfile=open('/dev/null', 'w'))
    return [{(r, c): s.cell_value(r, c) for r in range(s.nrows) for c in range(s.ncols)
             if s.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)} for s in book.sheets()]
want, got = cells(sys.argv[1]), cells(sys.argv[2])
total = sum(len(s) for s in want)
back = sum(1 for i, s in enumerate(want) for k, v in s.items() if i < len(got) and got[i].get(k) == v)
print(f'{back}/{total}')
EOF
}

# Repairs $1 with the work folder $work/tmp, sampling its disk use; prints one line.
repair() {
    local source="$1" label="$2"
    rm -f "$work/out.xls" "$work/peak"
    echo 0 >"$work/peak"
    (
        peak=0
        while :; do
            used=$(du -s -B1 "$work/tmp" 2>/dev/null | cut -f1)
            ((used > peak)) && peak=$used && echo "$peak" >"$work/peak"
            sleep 0.05
        done
    ) &
    local sampler=$!
    TMPDIR="$work/tmp" /usr/bin/time -v -o "$work/time" "$build/celdrake-cli" -q --force -o "$work/out.xls" "$source" ||
        true
    kill "$sampler" 2>/dev/null
    wait "$sampler" 2>/dev/null || true
    local seconds kb
    seconds=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time")
    kb=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time")
    printf '%-34s %7.2f s  peak %5.0f MB  work folder at most %5.1f MB  cells back %s\n' "$label" "$seconds" \
        "$(awk "BEGIN{print $kb/1024}")" "$(awk "BEGIN{print $(cat "$work/peak")/1048576}")" \
        "$([ -f "$work/out.xls" ] && cells_back "$work/out.xls" || echo none)"
}

image "$work/large.img" 4600000000 $(((1 << 32) + 12345))
repair "$work/large.img" "4.6 GB image, stream past 4 GiB"
rm -f "$work/large.img"
image "$work/medium.img" 2100000000 2000000000
repair "$work/medium.img" "2.1 GB image"
rm -f "$work/medium.img"

# Real zero bytes, read from the page cache: the scan's own speed over a run of zeros, per
# pass (the sheet-list pass and the cell pass each read the whole file).
echo "scan of zero bytes, per pass:"
"$build/benchmarks/entry_bench" --benchmark_filter=BM_ScanZeros --benchmark_repetitions=3 2>/dev/null |
    awk '/^BM_ScanZeros\/real_time / {printf "  %6.0f ms  %s\n", $2, $NF}'
