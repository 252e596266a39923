#!/usr/bin/python3
"""Runs two builds of celdrake-cli over the same workbooks and reports where their outputs differ.

    python3 tools/compare_outputs.py OLD NEW [-j 2] [--limit N] [--kinds none,truncate60]

OLD and NEW are celdrake-cli programs, or whole commands ("env LD_LIBRARY_PATH=... cli").
Every workbook of the real corpus is repaired undamaged and under every damage kind of the
recovery benchmark (one seed), into .xls and into .xlsx, by both commands. An .xls output
must be equal byte for byte. An .xlsx output must hold equal parts, the document properties
aside (they carry the time of the save); where a part differs, the two workbooks must still
hold the same sheets and cells, by name, value and formula, as openpyxl reads them. Both runs
must also end with the same exit status. Prints the counts and every mismatch; the exit
status is 0 when everything matched.
"""
import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VARYING_XLSX_PARTS = {"docProps/core.xml"}
TIMEOUT_SECONDS = 120


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("old", help="the reference celdrake-cli, or a command")
    p.add_argument("new", help="the celdrake-cli under test, or a command")
    p.add_argument("-j", "--jobs", type=int, default=2, help="repairs run at once [2]")
    p.add_argument("--corpus", default=os.path.join(PROJECT, "..", "shared", "corpus", "real"))
    p.add_argument("--bench", default=os.path.join(PROJECT, "..", "shared", "bench"),
                   help="the recovery benchmark's folder, for damage.py")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--kinds", help="comma-separated damage kinds, 'none' for the original [all]")
    p.add_argument("--formats", default="xls,xlsx")
    p.add_argument("--cli-args", default="--empty-cells", help="options given to both commands")
    p.add_argument("--limit", type=int, help="only the first N workbooks")
    p.add_argument("--keep", action="store_true", help="keep the work folder, with the outputs that differ")
    return p.parse_args()


def corpus_files(root, limit):
    files = sorted(os.path.relpath(os.path.join(d, f), root)
                   for d, _, names in os.walk(root) for f in names if f.lower().endswith(".xls"))
    return files[:limit] if limit else files


def make_inputs(args, work):
    """Writes every damaged copy; returns (label, path) pairs and the count of kinds that do
    not apply to a file."""
    sys.path.insert(0, os.path.abspath(args.bench))
    import damage  # the benchmark's own damage maker, so that both agree on what a kind does
    kinds = args.kinds.split(",") if args.kinds else ["none"] + damage.KINDS
    inputs, skipped = [], 0
    for n, rel in enumerate(corpus_files(args.corpus, args.limit)):
        src = os.path.join(args.corpus, rel)
        for kind in kinds:
            label = "%s [%s]" % (rel, kind)
            if kind == "none":
                inputs.append((label, src))
                continue
            try:
                blob, _ = damage.damage(src, kind, args.seed)
            except Exception:  # damage.py refuses a kind, or olefile a file it cannot read
                skipped += 1
                continue
            path = os.path.join(work, "in", "%03d-%s.xls" % (n, kind))
            with open(path, "wb") as f:
                f.write(blob)
            inputs.append((label, path))
    return inputs, skipped


def run(command, cli_args, src, out):
    """The exit status of one repair; 'timeout' when it did not end in time."""
    try:
        return subprocess.run(command + cli_args + ["-q", src, "-o", out], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=TIMEOUT_SECONDS).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def xlsx_parts(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist() if name not in VARYING_XLSX_PARTS}


def xlsx_cells(path):
    """Sheet names in order, and every cell's value or formula with its cached value."""
    import openpyxl
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    return [(ws.title, sorted((pos, repr(c.value), repr(values[ws.title]._cells[pos].value))
                              for pos, c in ws._cells.items()))
            for ws in formulas.worksheets]


def same_output(fmt, old, new):
    """'equal', 'equal cells' (an .xlsx whose parts differ but not its cells) or why not."""
    if not os.path.exists(old) or not os.path.exists(new):
        return "equal" if os.path.exists(old) == os.path.exists(new) else "output only from one"
    with open(old, "rb") as a, open(new, "rb") as b:
        if a.read() == b.read():
            return "equal"
    if fmt == "xls":
        return "bytes differ"
    try:
        if xlsx_parts(old) == xlsx_parts(new):
            return "equal"
        return "equal cells" if xlsx_cells(old) == xlsx_cells(new) else "cells differ"
    except Exception as e:  # an output that cannot be read is a finding, not a crash
        return "unreadable: %s" % e


def compare_one(args, commands, work, job):
    n, (label, src), fmt = job
    outs = [os.path.join(work, side, "%05d.%s" % (n, fmt)) for side in ("old", "new")]
    codes = [run(cmd, shlex.split(args.cli_args), src, out) for cmd, out in zip(commands, outs)]
    verdict = same_output(fmt, *outs)
    if codes[0] != codes[1]:
        verdict = "exit status %s vs %s" % tuple(codes)
    # Equal outputs go at once (the corpus makes a few GB of them); different ones stay for --keep.
    for out in outs:
        if verdict.startswith("equal") and os.path.exists(out):
            os.remove(out)
    return label, fmt, verdict


def main():
    args = parse_args()
    commands = [shlex.split(c) for c in (args.old, args.new)]
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="compare-outputs-")
    try:
        for sub in ("in", "old", "new"):
            os.makedirs(os.path.join(work, sub))
        inputs, skipped = make_inputs(args, work)
        jobs = [(n, inp, fmt) for n, inp in enumerate(inputs) for fmt in args.formats.split(",")]
        counts, mismatches = {}, []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for label, fmt, verdict in pool.map(lambda j: compare_one(args, commands, work, j), jobs):
                counts[(fmt, verdict)] = counts.get((fmt, verdict), 0) + 1
                if not verdict.startswith("equal"):
                    mismatches.append("%s -> .%s: %s" % (label, fmt, verdict))
    finally:
        if args.keep:
            print("work folder: " + work)
        else:
            shutil.rmtree(work)
    print("%d inputs (%d damage kinds not applicable to their file), %d repairs per command, %.0f s"
          % (len(inputs), skipped, len(jobs), time.monotonic() - started))
    for (fmt, verdict), count in sorted(counts.items()):
        print("  .%-4s %-22s %d" % (fmt, verdict, count))
    for line in mismatches:
        print("MISMATCH " + line)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
