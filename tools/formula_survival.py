#!/usr/bin/python3
"""Counts, per corpus workbook, the original's formula cells that come back as formulas.

    python3 tools/formula_survival.py CLI [-j 2] [--limit N] [--json FILE]

Every workbook of the real corpus that xlrd opens and that holds formulas is repaired
undamaged into .xlsx and into .xls. A formula cell of the original (FORMULA records, the
cells of shared and array formulas included, as the benchmark's biff module finds them)
counts as surviving in an output when the same cell of the same sheet holds a formula there:
read with openpyxl for .xlsx (a cell of an array formula's range counts), and with the same
record reader for .xls. Prints one line per workbook whose formulas do not all survive,
then the totals for each output.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("cli", help="the celdrake-cli to measure")
    p.add_argument("-j", "--jobs", type=int, default=2)
    p.add_argument("--corpus", default=os.path.join(PROJECT, "..", "shared", "corpus", "real"))
    p.add_argument("--bench", default=os.path.join(PROJECT, "..", "shared", "bench"),
                   help="the recovery benchmark's folder, for its biff module")
    p.add_argument("--limit", type=int, default=0, help="measure only the first N workbooks")
    p.add_argument("--json", help="also write the per-workbook counts to this file")
    return p.parse_args()


def corpus_workbooks(root, biff, xlrd):
    """(path, {sheet index: formula cells}) of every workbook xlrd opens that holds formulas."""
    for path in sorted(glob.glob(os.path.join(root, "**", "*"), recursive=True)):
        if not os.path.isfile(path) or not path.lower().endswith((".xls", ".xlw")):
            continue
        try:
            xlrd.open_workbook(path, on_demand=True).release_resources()
            cells = biff.formula_cells(biff.workbook_stream(path))
        except Exception:
            continue
        if any(cells.values()):
            yield path, cells


def array_ranges(sheet):
    """The ranges of a sheet's array formulas: openpyxl 3.1 lists them, 3.0 keeps them among
    the attributes of the formula cells."""
    if hasattr(sheet, "array_formulae"):
        return list(sheet.array_formulae.values())
    return [a["ref"] for a in getattr(sheet, "formula_attributes", {}).values() if a.get("t") == "array" and "ref" in a]


def xlsx_formula_cells(path, openpyxl):
    found = {}
    for index, sheet in enumerate(openpyxl.load_workbook(path).worksheets):
        cells = found.setdefault(index, set())
        for row in sheet.iter_rows():
            for cell in row:
                value = cell.value
                if (isinstance(value, str) and value.startswith("=")) or type(value).__name__ == "ArrayFormula":
                    cells.add((cell.row - 1, cell.column - 1))
        # The other cells of an array formula's range hold no formula of their own in the file.
        for ref in array_ranges(sheet):
            first, _, last = ref.partition(":")
            top_left, bottom_right = sheet[first], sheet[last or first]
            for r in range(top_left.row - 1, bottom_right.row):
                for c in range(top_left.column - 1, bottom_right.column):
                    cells.add((r, c))
    return found


def xls_formula_cells(path, biff):
    return {sheet: set(cells) for sheet, cells in biff.formula_cells(biff.workbook_stream(path)).items()}


def surviving(original, output):
    return sum(len(set(cells) & output.get(sheet, set())) for sheet, cells in original.items())


def measure(cli, corpus, item, outdir, biff, openpyxl):
    path, original = item
    result = {"file": os.path.relpath(path, corpus), "total": sum(len(c) for c in original.values())}
    readers = {"xlsx": lambda p: xlsx_formula_cells(p, openpyxl), "xls": lambda p: xls_formula_cells(p, biff)}
    for ext, read in readers.items():
        out = os.path.join(outdir, result["file"].replace(os.sep, "__") + "." + ext)
        subprocess.run([cli, "-f", "-o", out, path], capture_output=True, timeout=600)
        try:
            result[ext] = surviving(original, read(out))
        except Exception as e:  # no output, or one the reader cannot open
            result[ext] = 0
            result[ext + "_error"] = str(e)[:100]
        if os.path.exists(out):
            os.remove(out)
    return result


def main():
    args = parse_args()
    sys.path.insert(0, os.path.abspath(args.bench))
    import biff
    import openpyxl
    import xlrd

    items = list(corpus_workbooks(args.corpus, biff, xlrd))
    if args.limit:
        items = items[: args.limit]
    with tempfile.TemporaryDirectory(prefix="formula-survival-") as outdir:
        with ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda item: measure(args.cli, args.corpus, item, outdir, biff, openpyxl), items))
    for r in results:
        if r["xlsx"] < r["total"] or r["xls"] < r["total"]:
            print(f'{r["file"]}: {r["total"]} formula cells, xlsx {r["xlsx"]}, xls {r["xls"]}')
    total = sum(r["total"] for r in results)
    for ext in ("xlsx", "xls"):
        got = sum(r[ext] for r in results)
        print(f"{ext}: {got} of {total} formula cells come back as formulas "
              f"({100 * got / max(total, 1):.1f}%) over {len(results)} workbooks")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
