"""Prints what openpyxl reads from an .xlsx file, one line per sheet and per cell:
   sheet "<name>"
   <cell> <type> <value> [<cached value of a formula>] [array <range>] [link <target>]
          [comment <text> by <author>]
then one line per defined name, a sheet's print area among them:
   name "<name>" <sheet it belongs to, or -> <formula> [hidden]
   print area "<sheet>" <ranges>
Numbers are printed with %.17g, strings as JSON, booleans as TRUE/FALSE, nothing as -."""
import json
import sys

import openpyxl


def show(value):
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, (int, float)):
        return "%.17g" % float(value)
    if value is None:
        return "-"
    return json.dumps(str(value), ensure_ascii=False)


def main(path):
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    for sheet in formulas.worksheets:
        print("sheet " + json.dumps(sheet.title, ensure_ascii=False))
        cached = values[sheet.title]
        for (row, column), cell in sorted(sheet._cells.items()):
            line = [cell.coordinate, cell.data_type, show(cell.value)]
            if cell.data_type == "f":
                result = cached._cells.get((row, column))
                line.append(show(result.value if result is not None else None))
            attributes = sheet.formula_attributes.get(cell.coordinate, {})
            if attributes.get("t") == "array":
                line.append("array " + attributes["ref"])
            if cell.hyperlink is not None:
                target = cell.hyperlink.target or ""
                line.append("link " + target + ("#" + cell.hyperlink.location if cell.hyperlink.location else ""))
            if cell.comment is not None:
                line.append("comment " + show(cell.comment.text) + " by " + show(cell.comment.author))
            print(" ".join(line))
    for name in formulas.defined_names.definedName:
        scope = "-" if name.localSheetId is None else json.dumps(formulas.worksheets[name.localSheetId].title)
        print(" ".join(["name", json.dumps(name.name), scope, name.attr_text] + (["hidden"] if name.hidden else [])))
    # openpyxl takes a print area out of the names and gives it to its sheet.
    for sheet in formulas.worksheets:
        if sheet.print_area:
            print("print area " + json.dumps(sheet.title, ensure_ascii=False) + " " + ",".join(sheet.print_area))


if __name__ == "__main__":
    main(sys.argv[1])
