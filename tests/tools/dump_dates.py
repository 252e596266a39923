"""Prints the date system of a workbook and the date each of its number cells stands for, as
a reader that honours the workbook's date system sees them: xlrd for .xls, openpyxl for .xlsx.

usage: dump_dates.py FILE
   epoch <1900|1904>
   <sheet>!R<row>C<col> <YYYY-MM-DD>        (1-based row and column)
Exits 1 with a message when the reader refuses the file."""
import sys


def xls_dates(path):
    import xlrd

    book = xlrd.open_workbook(path)
    yield "epoch %d" % (1904 if book.datemode == 1 else 1900)
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    y, m, d = xlrd.xldate_as_tuple(cell.value, book.datemode)[:3]
                    yield "%s!R%dC%d %04d-%02d-%02d" % (sheet.name, r + 1, c + 1, y, m, d)


def xlsx_dates(path):
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904, from_excel

    book = openpyxl.load_workbook(path)
    yield "epoch %d" % (1904 if book.epoch == CALENDAR_MAC_1904 else 1900)
    for sheet in book.worksheets:
        for (r, c), cell in sorted(sheet._cells.items()):
            if cell.data_type == "n" and cell.value is not None:
                date = from_excel(cell.value, book.epoch)
                yield "%s!R%dC%d %s" % (sheet.title, r, c, date.strftime("%Y-%m-%d"))


def main(path):
    lines = xlsx_dates(path) if path.lower().endswith(".xlsx") else xls_dates(path)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as e:  # any refusal fails the file
        print("error: %r" % e)
        sys.exit(1)
