#!/usr/bin/env python3
"""Makes the starting inputs of one fuzz target out of the real workbooks.

usage: make_seeds.py TARGET CORPUS_DIR OUT_DIR

repair, stg     the smaller workbooks themselves
cell_record     the globals records cell text depends on, and each worksheet's cell
                records, as they stand in the workbook stream
formula_render  each distinct stored formula, from its cce field on, behind the prefix the
                target reads (layout byte, base row, base column)
formula_parser  the lines of formulas.txt beside this script
"""
import hashlib
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
LARGEST_FILE = 128 * 1024
LARGEST_RECORD_SEED = 8 * 1024
FORMULAS_PER_FILE = 40

BOF_TYPES = {0x0809: None, 0x0409: 40, 0x0209: 30}
FORMULA_TYPES = {0x0006, 0x0206, 0x0406}
GLOBALS_TYPES = {0x00FC, 0x003C, 0x0042, 0x0085, 0x0022}
CELL_TYPES = FORMULA_TYPES | {0x00BC, 0x04BC, 0x0221, 0x00BD, 0x00BE, 0x00D6, 0x00FD,
                              0x0201, 0x0203, 0x0204, 0x0205, 0x027E, 0x003C, 0x0207}
LAYOUT_BYTE = {30: 0, 40: 1, 50: 2, 80: 3}


def workbooks(corpus):
    for root, _, names in sorted(os.walk(corpus)):
        for name in sorted(names):
            path = os.path.join(root, name)
            if name.lower().endswith(".xls") and os.path.getsize(path) <= LARGEST_FILE:
                yield path


def workbook_stream(path):
    try:
        with olefile.OleFileIO(path) as ole:
            for name in ("Workbook", "Book"):
                if ole.exists(name):
                    return ole.openstream(name).read()
    except Exception:  # damaged or not a compound file: scanned as it stands
        pass
    with open(path, "rb") as f:
        return f.read()


def records(stream):
    at = 0
    while at + 4 <= len(stream):
        rtype, length = struct.unpack_from("<HH", stream, at)
        yield rtype, stream[at:at + 4 + length]
        at += 4 + length


def bof_version(record):
    rtype = struct.unpack_from("<H", record)[0]
    if BOF_TYPES[rtype] is not None:
        return BOF_TYPES[rtype]
    version = struct.unpack_from("<H", record, 4)[0] if len(record) >= 6 else 0x0600
    return 80 if version == 0x0600 else 50


def record_seeds(stream):
    """The globals seed, then one seed per worksheet."""
    seeds, current, in_sheet = [b""], None, False
    for rtype, record in records(stream):
        if rtype in BOF_TYPES:
            in_sheet = len(record) >= 8 and struct.unpack_from("<H", record, 6)[0] == 0x0010
            if in_sheet:
                current = bytearray(record)
                seeds.append(current)
            continue
        if in_sheet and rtype in CELL_TYPES and len(current) + len(record) <= LARGEST_RECORD_SEED:
            current += record
        elif not in_sheet and rtype in GLOBALS_TYPES and len(seeds[0]) + len(record) <= LARGEST_RECORD_SEED:
            seeds[0] += record
    return [bytes(s) for s in seeds if s]


def formula_seeds(stream):
    version, seeds = 80, []
    for rtype, record in records(stream):
        if rtype in BOF_TYPES:
            version = bof_version(record)
        elif rtype in FORMULA_TYPES and len(seeds) < FORMULAS_PER_FILE:
            cce_at = 4 + (20 if version >= 50 else 16)
            if len(record) > cce_at:
                row, column = struct.unpack_from("<HH", record, 4)
                seeds.append(struct.pack("<BHH", LAYOUT_BYTE[version], row, column) + record[cce_at:])
    return seeds


def write(out_dir, seed):
    name = hashlib.sha1(seed).hexdigest()
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(seed)


def main():
    target, corpus, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    if target == "formula_parser":
        with open(os.path.join(HERE, "formulas.txt"), encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    write(out_dir, line.rstrip("\n").encode("utf-8"))
        return
    sources = list(workbooks(corpus)) if os.path.isdir(corpus) else []
    sources.append(os.path.join(HERE, "..", "..", "examples", "damaged.xls"))
    for path in sources:
        if target in ("repair", "stg"):
            with open(path, "rb") as f:
                write(out_dir, f.read())
        elif target == "cell_record":
            for seed in record_seeds(workbook_stream(path)):
                write(out_dir, seed)
        elif target == "formula_render":
            for seed in formula_seeds(workbook_stream(path)):
                write(out_dir, seed)
        else:
            sys.exit("unknown target " + target)


if __name__ == "__main__":
    main()
