"""Decrypts an encrypted Excel 97-2003 file with msoffcrypto-tool and prints it as xlrd_dump.py does.

usage: decrypted_dump.py FILE PASSWORD
An independent decryption to compare the engine's with. Exits 1 with a message when the
password is wrong or the file cannot be read.
"""
import io
import os
import sys
import tempfile

import msoffcrypto

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlrd_dump  # noqa: E402


def main():
    with open(sys.argv[1], "rb") as source:
        office = msoffcrypto.OfficeFile(source)
        office.load_key(password=sys.argv[2])
        plain = io.BytesIO()
        office.decrypt(plain)
    with tempfile.NamedTemporaryFile(suffix=".xls") as out:
        out.write(plain.getvalue())
        out.flush()
        sys.argv = [sys.argv[0], out.name]
        xlrd_dump.main()


if __name__ == "__main__":
    xlrd_dump.run(main)
