"""Reads a compound file strictly with olefile and writes one stream's bytes to a file.

usage: olefile_extract.py FILE STREAM OUT
Prints the file's stream names, one a line; exits 1 when olefile finds any defect.
"""
import sys

import olefile


def main():
    path, stream, out = sys.argv[1:4]
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    for entry in ole.listdir():
        print("/".join(entry))
    with open(out, "wb") as f:
        f.write(ole.openstream(stream).read())


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # report any defect as a failure of the file
        print("error:", e)
        sys.exit(1)
