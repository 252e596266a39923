#!/usr/bin/python3
"""Reads every .xls file under a folder with olefile and writes out each root-level stream
named exactly "Workbook" or "Book", so that the tests can compare our extraction with an
independent reader.

Usage: olefile_streams.py CORPUS_DIR DUMP_DIR
Prints one tab-separated line per file:
  STREAM <relative path> <stream name> <dump file name>   (once per stream found)
  NONE <relative path>                                     (olefile read it; no such stream)
  REFUSED <relative path> <reason>                         (olefile could not read it)
"""
import os
import sys

import olefile

NAMES = ("Workbook", "Book")


def corpus_files(root):
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(".xls"):
                yield os.path.relpath(os.path.join(folder, name), root)


def streams_of(path):
    """The (name, bytes) of each wanted stream that olefile reads whole."""
    # Files with defects that olefile would silently work around are refused: there the two
    # readers may rightly disagree about a damaged container.
    with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
        # listdir keeps the stored letter case, so an exact match here is an exact name.
        present = {tuple(p) for p in ole.listdir(streams=True, storages=False)}
        return [(name, ole.openstream(name).read()) for name in NAMES if (name,) in present]


def main():
    root, dump = sys.argv[1], sys.argv[2]
    for index, rel in enumerate(sorted(corpus_files(root))):
        try:
            found = streams_of(os.path.join(root, rel))
        except Exception as error:  # olefile refuses damaged files in many ways
            print("REFUSED\t%s\t%s" % (rel, type(error).__name__))
            continue
        if not found:
            print("NONE\t%s" % rel)
        for name, data in found:
            dump_name = "%d-%s.bin" % (index, name)
            with open(os.path.join(dump, dump_name), "wb") as out:
                out.write(data)
            print("STREAM\t%s\t%s\t%s" % (rel, name, dump_name))


if __name__ == "__main__":
    main()
