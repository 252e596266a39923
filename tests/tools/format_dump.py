"""Prints the look of a workbook's cells and sheets as an independent reader sees it.

usage: format_dump.py FILE.xls|FILE.xlsx
.xls is read with xlrd (formatting_info), .xlsx with openpyxl; both print the same lines:
  cell ROW,COL fmt=CODE font=NAME/SIZE b=0|1 i=0|1 u=0|1 colour=RRGGBB fill=PATTERN/RRGGBB
               align=H/V wrap=0|1 border=LEFT/RIGHT/TOP/BOTTOM
  width COL CHARS        (columns with a width of their own, to 2 decimals)
  hidden COL
  height ROW POINTS      (rows with a height of their own, to 2 decimals)
  hidden row ROW
  base width CHARS       (columns without a width of their own, padding left out)
  standard width CHARS   (the same with the padding, to 2 decimals, where recorded)
  default height POINTS  (rows without a height of their own, to 2 decimals)
  unused rows hidden
  merge R1,C1:R2,C2      (0-based, corners included)
  freeze ROWS,COLS
  date1904 0|1
  state NAME visible|hidden|veryHidden   (every sheet)
  tab NAME RRGGBB        (sheets with a coloured tab)
  opens NAME             (the sheet the workbook opens on)
for the first sheet; the cells a merged rectangle covers, but for its first, are left out.
Line styles and alignments by the names .xlsx uses.
"""
import sys

BORDER_NAMES = ["none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed",
                "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]
HALIGN_NAMES = ["general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"]
VALIGN_NAMES = ["top", "center", "bottom", "justify", "distributed"]
PATTERN_NAMES = ["none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal", "darkVertical",
                 "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical", "lightDown",
                 "lightUp", "lightGrid", "lightTrellis", "gray125", "gray0625"]


def rgb_text(rgb):
    return "%02X%02X%02X" % tuple(rgb) if rgb else "000000"


def dump_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True, ragged_rows=True)
    sheet = book.sheet_by_index(0)
    lines = []
    covered = {(r, c) for rlo, rhi, clo, chi in sheet.merged_cells for r in range(rlo, rhi) for c in range(clo, chi)
               if (r, c) != (rlo, clo)}
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            if (r, c) in covered:
                continue
            xf = book.xf_list[sheet.cell_xf_index(r, c)]
            font = book.font_list[xf.font_index]
            fill = xf.background
            b = xf.border
            lines.append("cell %d,%d fmt=%s font=%s/%g b=%d i=%d u=%d colour=%s fill=%s/%s align=%s/%s wrap=%d "
                         "border=%s/%s/%s/%s" % (
                             r, c, book.format_map[xf.format_key].format_str, font.name, font.height / 20,
                             font.bold, font.italic, font.underline_type != 0,
                             rgb_text(book.colour_map.get(font.colour_index)),
                             PATTERN_NAMES[fill.fill_pattern],
                             rgb_text(book.colour_map.get(fill.pattern_colour_index)) if fill.fill_pattern else "-",
                             HALIGN_NAMES[xf.alignment.hor_align], VALIGN_NAMES[xf.alignment.vert_align],
                             xf.alignment.text_wrapped, BORDER_NAMES[b.left_line_style],
                             BORDER_NAMES[b.right_line_style], BORDER_NAMES[b.top_line_style],
                             BORDER_NAMES[b.bottom_line_style]))
    for c, info in sorted(sheet.colinfo_map.items()):
        lines.append("width %d %.2f" % (c, info.width / 256))
        if info.hidden:
            lines.append("hidden %d" % c)
    for r, info in sorted(sheet.rowinfo_map.items()):
        if info.height_mismatch and not info.hidden:
            lines.append("height %d %.2f" % (r, info.height / 20))
        if info.hidden:
            lines.append("hidden row %d" % r)
    lines += default_sizes(sheet.defcolwidth, sheet.standardwidth and sheet.standardwidth / 256,
                           sheet.default_row_height / 20, sheet.default_row_hidden)
    for rlo, rhi, clo, chi in sorted(sheet.merged_cells):
        lines.append("merge %d,%d:%d,%d" % (rlo, clo, rhi - 1, chi - 1))
    if sheet.panes_are_frozen:
        lines.append("freeze %d,%d" % (sheet.horz_split_pos, sheet.vert_split_pos))
    lines.append("date1904 %d" % book.datemode)
    states = ["visible", "hidden", "veryHidden"]
    lines += ["state %s %s" % (s.name, states[s.visibility]) for s in book.sheets()]
    tabs = xls_tab_colours(path)
    lines += ["tab %s %s" % (s.name, rgb_text(book.colour_map.get(tabs[i])))
              for i, s in enumerate(book.sheets()) if i in tabs]
    lines += ["opens %s" % s.name for s in book.sheets() if s.sheet_visible]
    return lines


def default_sizes(base, standard, height, unused_hidden):
    lines = ["base width %d" % base]
    if standard:
        lines.append("standard width %.2f" % standard)
    lines.append("default height %.2f" % height)
    if unused_hidden:
        lines.append("unused rows hidden")
    return lines


def xls_tab_colours(path):
    """The colour index of each worksheet's tab, by sheet number, from its SHEETEXT record
    (xlrd does not read them)."""
    import struct
    from xlrd import compdoc
    stream = compdoc.CompDoc(open(path, "rb").read()).get_named_stream("Workbook")
    colours, sheet, at = {}, -1, 0
    while at + 4 <= len(stream):
        rtype, length = struct.unpack_from("<HH", stream, at)
        if rtype == 0x0809 and struct.unpack_from("<H", stream, at + 6)[0] == 0x0010:
            sheet += 1
        elif rtype == 0x0862 and length >= 20:
            colour = struct.unpack_from("<I", stream, at + 4 + 16)[0] & 0x7F
            if colour != 0x7F:
                colours[sheet] = colour
        at += 4 + length
    return colours


def colour_of(colour):
    if colour is None or colour.type != "rgb" or not isinstance(colour.rgb, str):
        return "000000"
    return colour.rgb[-6:]


def dump_xlsx(path):
    import openpyxl
    from openpyxl.utils import column_index_from_string
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    lines = []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            f, fill, a, b = cell.font, cell.fill, cell.alignment, cell.border
            pattern = fill.fill_type or "none"
            lines.append("cell %d,%d fmt=%s font=%s/%g b=%d i=%d u=%d colour=%s fill=%s/%s align=%s/%s wrap=%d "
                         "border=%s/%s/%s/%s" % (
                             cell.row - 1, cell.column - 1, cell.number_format, f.name, f.sz, bool(f.b),
                             bool(f.i), f.u is not None, colour_of(f.color), pattern,
                             colour_of(fill.fgColor) if pattern != "none" else "-", a.horizontal or "general",
                             a.vertical or "bottom", bool(a.wrap_text), b.left.style or "none",
                             b.right.style or "none", b.top.style or "none", b.bottom.style or "none"))
    for letter, dim in sorted(sheet.column_dimensions.items(), key=lambda kv: column_index_from_string(kv[0])):
        for c in range(dim.min - 1, dim.max):
            if dim.customWidth:
                lines.append("width %d %.2f" % (c, dim.width))
            if dim.hidden:
                lines.append("hidden %d" % c)
    for r, dim in sorted(sheet.row_dimensions.items()):
        if dim.customHeight and not dim.hidden:
            lines.append("height %d %.2f" % (r - 1, dim.height))
        if dim.hidden:
            lines.append("hidden row %d" % (r - 1))
    sf = sheet.sheet_format
    lines += default_sizes(sf.baseColWidth, sf.defaultColWidth, sf.defaultRowHeight, sf.zeroHeight)
    for rng in sorted(sheet.merged_cells.ranges, key=lambda m: (m.min_row, m.min_col)):
        lines.append("merge %d,%d:%d,%d" % (rng.min_row - 1, rng.min_col - 1, rng.max_row - 1, rng.max_col - 1))
    if sheet.freeze_panes:
        top_left = sheet[sheet.freeze_panes]
        lines.append("freeze %d,%d" % (top_left.row - 1, top_left.column - 1))
    lines.append("date1904 %d" % int(book.epoch.year == 1904))
    lines += ["state %s %s" % (s.title, s.sheet_state) for s in book.worksheets]
    lines += ["tab %s %s" % (s.title, colour_of(s.sheet_properties.tabColor))
              for s in book.worksheets if s.sheet_properties.tabColor is not None]
    lines.append("opens %s" % book.active.title)
    return lines


def main():
    path = sys.argv[1]
    lines = dump_xlsx(path) if path.lower().endswith(".xlsx") else dump_xls(path)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
