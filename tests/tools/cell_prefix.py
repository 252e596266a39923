"""Checks that workbooks saved part way hold a prefix of a complete one's cells.

usage: cell_prefix.py COMPLETE PART...
Reads every workbook with xlrd (.xls) or openpyxl (.xlsx) as its cells in order: sheet by
sheet, row by row, each with its sheet name, place and value (a formula as its text where
the reader gives it). For each PART prints "<PART> <N>" when its cells are the first N
cells of COMPLETE, else "<PART> error: <why>"; exits 1 when any PART fails."""
import sys


def xls_cells(path):
    import xlrd

    book = xlrd.open_workbook(path, ragged_rows=True)
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                if cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    yield (sheet.name, r, c, cell.ctype, cell.value)


def xlsx_cells(path):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True)
    try:
        for sheet in book.worksheets:
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.value is not None:
                        yield (sheet.title, cell.row, cell.column, cell.data_type, cell.value)
    finally:
        book.close()


def cells(path):
    return list(xlsx_cells(path) if path.lower().endswith(".xlsx") else xls_cells(path))


def main(complete, parts):
    whole = cells(complete)
    failed = False
    for part in parts:
        try:
            got = cells(part)
            if got != whole[: len(got)]:
                first = next((i for i, (a, b) in enumerate(zip(got, whole)) if a != b), len(whole))
                raise ValueError("cell %d is %r, not %r" % (first, got[first:first + 1], whole[first:first + 1]))
            print("%s %d" % (part, len(got)))
        except Exception as e:  # any refusal fails the part
            print("%s error: %r" % (part, e))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
