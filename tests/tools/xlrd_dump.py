"""Reads an Excel 97-2003 file with xlrd and prints its sheets and cells as JSON lines.

usage: xlrd_dump.py FILE
For each sheet in order: {"sheet": NAME, "rows": N, "cols": N}, then one line per cell that
is not empty, row by row: [ROW, COL, TYPE, VALUE], with TYPE one of "number", "text",
"boolean", "error", "blank". Numbers are written with 17 significant digits ("%.17g"),
errors by their text (#DIV/0!). After a sheet's cells, one line per cell with a hyperlink:
{"link": [ROW, COL], "target": URL OR PATH, "place": PLACE, "text": DESCRIPTION}, then one per cell
with a comment: {"note": [ROW, COL], "author": AUTHOR, "text": TEXT}. Exits 1 with a message
when xlrd refuses the file.
"""
import json
import sys

import xlrd

TYPES = {
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "number",
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_ERROR: "error",
    xlrd.XL_CELL_BLANK: "blank",
}


def value_text(cell):
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return "%.17g" % cell.value
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return json.dumps(cell.value)
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "true" if cell.value else "false"
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return json.dumps(xlrd.error_text_from_code[cell.value])
    return "null"


def main():
    # formatting_info reads the fonts, formats and XF records too, and keeps blank cells;
    # ragged rows keep a sheet with a far corner cell from filling a whole grid.
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True, ragged_rows=True)
    out = []
    for sheet in book.sheets():
        out.append(json.dumps({"sheet": sheet.name, "rows": sheet.nrows, "cols": sheet.ncols}))
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                out.append('[%d, %d, "%s", %s]' % (r, c, TYPES[cell.ctype], value_text(cell)))
        for (r, c), link in sorted(sheet.hyperlink_map.items()):
            # xlrd leaves a file's path in bytes when the link has no Unicode path.
            target = link.url_or_path
            if isinstance(target, bytes):
                target = target.decode("latin-1")
            out.append(json.dumps({"link": [r, c], "target": target, "place": link.textmark,
                                   "text": link.desc}))
        for (r, c), note in sorted(sheet.cell_note_map.items()):
            out.append(json.dumps({"note": [r, c], "author": note.author, "text": note.text}))
    sys.stdout.write("\n".join(out) + "\n")


def run(entry):
    """Runs entry; any refusal fails the file with its message and exit status 1."""
    try:
        entry()
    except Exception as e:
        print("error: %r" % e)
        sys.exit(1)


if __name__ == "__main__":
    run(main)
