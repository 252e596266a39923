#!/usr/bin/python3
"""What xlrd reads as the sheet list and the shared-string table of each workbook.

Usage: xlrd_model.py CORPUS_DIR OUT_DIR FILE...

For each FILE (relative to CORPUS_DIR) prints one JSON object per line:
  {"file": ..., "compare": true, "stream": path, "sheets": [...], "sst": [...]}
where stream is a copy of the workbook stream (the whole file for a bare BIFF stream)
written into OUT_DIR for the engine to scan, or
  {"file": ..., "compare": false, "why": ...}
for a file that is not compared: one MANIFEST.tsv marks as damaged, one xlrd cannot
open, or a BIFF2-BIFF4 file, which has no sheet list or shared strings.
"""
import csv
import json
import os
import sys

import olefile
import xlrd

DAMAGE_WORDS = ("corrupt", "fuzz", "broken", "truncated", "not an xls")


def damaged_files(corpus):
    """Files whose MANIFEST.tsv row says they are damaged."""
    out = set()
    path = os.path.join(corpus, "MANIFEST.tsv")
    if not os.path.exists(path):
        return out
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            notes = row.get("notes", "").lower()
            walk = row.get("walk", "")
            if any(w in notes for w in DAMAGE_WORDS) or walk.startswith("stop@"):
                out.add(row["path"])
    return out


def workbook_stream(path):
    """The bytes of the stream xlrd reads: Workbook, else Book (names compared without case)."""
    if not olefile.isOleFile(path):
        with open(path, "rb") as f:
            return f.read()
    with olefile.OleFileIO(path) as ole:
        streams = {"/".join(e).lower(): e for e in ole.listdir(streams=True, storages=False)}
        for name in ("workbook", "book"):
            if name in streams:
                return ole.openstream(streams[name]).read()
    return None


def describe(corpus, out_dir, index, rel, damaged):
    if rel in damaged:
        return {"file": rel, "compare": False, "why": "damaged"}
    path = os.path.join(corpus, rel)
    try:
        with open(os.devnull, "w") as quiet:
            book = xlrd.open_workbook(path, on_demand=True, logfile=quiet)
        if book.biff_version < 50:
            return {"file": rel, "compare": False, "why": "BIFF%d" % (book.biff_version // 10)}
        sheets, sst = book.sheet_names(), list(book._sharedstrings)
        stream = workbook_stream(path)
    except Exception as e:  # xlrd and olefile raise many kinds for broken files
        return {"file": rel, "compare": False, "why": "%s: %s" % (type(e).__name__, e)}
    if stream is None:
        return {"file": rel, "compare": False, "why": "no workbook stream"}
    stream_path = os.path.join(out_dir, "stream%d.bin" % index)
    with open(stream_path, "wb") as f:
        f.write(stream)
    return {"file": rel, "compare": True, "stream": stream_path, "sheets": sheets, "sst": sst}


def main():
    corpus, out_dir, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    damaged = damaged_files(corpus)
    for index, rel in enumerate(files):
        print(json.dumps(describe(corpus, out_dir, index, rel, damaged), ensure_ascii=True))


if __name__ == "__main__":
    main()
