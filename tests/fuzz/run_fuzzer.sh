#!/usr/bin/env bash
# Fuzzes one target for a while from seeds made out of the real workbooks.
#
# usage: run_fuzzer.sh FUZZER TARGET SECONDS [libFuzzer options...]
#
# CELDRAKE_CORPUS_DIR  the real workbooks (seeds for every target but formula_parser)
# CELDRAKE_PYTHON3     a python3 with olefile (Debian's python3-olefile)
# FUZZ_CORPUS          a directory that keeps the inputs found, for runs that build on
#                      earlier ones; without it they go to a temporary directory
# FUZZ_FINDINGS        where an input that fails is kept (default: ./fuzz-findings)
set -euo pipefail
fuzzer=$1 target=$2 seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

# Each input is written to a file, repaired through work files and saved: in memory-backed
# storage they cost far less than on a disk's file system.
scratch=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
work=$(mktemp -d "$scratch/celdrake-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${FUZZ_CORPUS:-$work/corpus}
findings=${FUZZ_FINDINGS:-$PWD/fuzz-findings}/$target
mkdir -p "$corpus" "$findings" "$work/seeds"
"${CELDRAKE_PYTHON3:-python3}" "$here/make_seeds.py" "$target" "${CELDRAKE_CORPUS_DIR:-}" "$work/seeds"

# Inputs larger than a small workbook only slow each run down. A whole repair tries every
# byte offset several times over, so its inputs are kept to the size of a small workbook's
# stream; larger seeds are cut there, and a cut workbook is a damage the repair is for.
case $target in
    repair)         max_len=16384  dict=biff.dict ;;
    stg)            max_len=131072 dict=biff.dict ;;
    cell_record)    max_len=16384  dict=biff.dict ;;
    formula_render) max_len=2048   dict=biff.dict ;;
    formula_parser) max_len=2048   dict=formula.dict ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
esac

# A leak, an allocation beyond the limit, a run of over a minute and any sanitizer report
# end the run with a failure and leave the input in $findings. No input of these sizes needs
# a block of more than a few megabytes: the cells and text it holds, and a copy of a stream
# at most a few times the input. The resident limit leaves room for the sanitizer's
# quarantine and the inputs kept in memory, which are most of a run's size.
#
# The sanitizer's allocator keeps the memory it frees instead of giving it back to the system
# every few seconds, and its quarantine of freed blocks is smaller: a repair makes many small
# blocks, and giving pages back only to fault them in again cost a long run more than half of
# its speed (libFuzzer purges every second once the resident size passes half its limit).
# Each allocation records its caller's stack for the reports; eight frames (thirty by default)
# still name the place that allocated or freed a block, and save a few percent of each input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=16:malloc_context_size=8}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets' scratch directories go under $work too, so even a crash leaves nothing behind.
TMPDIR=$work "$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=1024 \
    -malloc_limit_mb=64 -purge_allocator_interval=-1 -dict="$here/$dict" -artifact_prefix="$findings/" \
    -print_final_stats=1 "$@" "$corpus" "$work/seeds"
