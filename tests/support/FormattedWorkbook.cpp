/*
 * Builds one fixed workbook of cell looks and sheet settings, and the lines format_dump.py is
 * expected to print for it, so that writer tests can save, dump and compare. CELLS pairs each
 * format with a value and its expected look. FillFormattedWorkbook writes those cells and
 * FormattedWorkbookDump builds the expected lines from the same table, which keeps the two in
 * step. DumpFormats runs the script. SavedSheetDefaults saves a one-sheet workbook and keeps only
 * the default-size lines, for the cases SheetDefaultsCases lists.
 */
#include "support/FormattedWorkbook.h"

#include <sstream>

#include "support/TestFiles.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"
#include "writer/model/Range.h"

namespace {

CCellFormat Plain() { return {}; }

CCellFormat NumberFormat(const char* code) {
    CCellFormat f;
    f.numberFormat = code;
    return f;
}

// The look below expects Times New Roman at size 12, bold, italic, single underline and colour
// FF0000, palette index 10 being red.
CCellFormat StyledFont() {
    CCellFormat f;
    f.font = {"Times New Roman", 240, 700, true, false, CCellFont::UNDERLINE_SINGLE, CCellFont::SCRIPT_NONE, 10};
    return f;
}

// Expected as a solid yellow fill, centred, wrapped, thin left and right borders and a double
// bottom border.
CCellFormat FilledAndBordered() {
    CCellFormat f;
    f.pattern = 1;
    f.patternColour = 13;
    f.horizontal = 2;
    f.wrap = true;
    f.borders[CCellFormat::LEFT] = {1, 8};
    f.borders[CCellFormat::RIGHT] = {1, 8};
    f.borders[CCellFormat::BOTTOM] = {6, 12};
    return f;
}

CCellFormat TopAligned() {
    CCellFormat f;
    f.vertical = 0;
    f.horizontal = 3;
    f.borders[CCellFormat::TOP] = {7, 8};
    return f;
}

// Each cell of the first row, its look and what the readers make of it. Colours are
// palette indexes: 10 red, 13 yellow.
struct FormattedCell {
    CCellFormat format;
    double value;
    const char* look;
};
// Entry c goes to row 0, column c; its look is what the dump prints for that cell.
const FormattedCell CELLS[] = {
    {Plain(), 1.5,
     "fmt=General font=Arial/10 b=0 i=0 u=0 colour=000000 fill=none/- align=general/bottom wrap=0 border=none/none/none/none"},
    {NumberFormat("m/d/yy"), 45000,
     "fmt=m/d/yy font=Arial/10 b=0 i=0 u=0 colour=000000 fill=none/- align=general/bottom wrap=0 border=none/none/none/none"},
    {NumberFormat("yyyy-mm-dd hh:mm"), 45000.5,
     "fmt=yyyy-mm-dd hh:mm font=Arial/10 b=0 i=0 u=0 colour=000000 fill=none/- align=general/bottom wrap=0 "
     "border=none/none/none/none"},
    {NumberFormat("\"$\"#,##0.00"), 12.5,
     "fmt=\"$\"#,##0.00 font=Arial/10 b=0 i=0 u=0 colour=000000 fill=none/- align=general/bottom wrap=0 "
     "border=none/none/none/none"},
    {StyledFont(), 2,
     "fmt=General font=Times New Roman/12 b=1 i=1 u=1 colour=FF0000 fill=none/- align=general/bottom wrap=0 "
     "border=none/none/none/none"},
    {FilledAndBordered(), 3,
     "fmt=General font=Arial/10 b=0 i=0 u=0 colour=000000 fill=solid/FFFF00 align=center/bottom wrap=1 "
     "border=thin/thin/none/double"},
    {TopAligned(), 4,
     "fmt=General font=Arial/10 b=0 i=0 u=0 colour=000000 fill=none/- align=right/top wrap=0 border=none/none/hair/none"},
};

}  // namespace

void FillFormattedWorkbook(CWorkbook& book) {
    book.SetDefaultFont(CCellFont{});
    CWorksheet& sheet = book.ActiveSheet();
    for (size_t c = 0; c < std::size(CELLS); ++c) {
        // Cell 0 keeps format 0, the default; the others use the index AddFormat returns.
        const uint16_t format = c == 0 ? 0 : book.AddFormat(CELLS[c].format);
        // Cells counts from 1 and SetCellFormat from 0, so both address the same cell: CELLS[3]
        // goes to Cells(1, 4) and SetCellFormat(0, 3), dumped as "cell 0,3".
        sheet.Cells(1, int64_t(c) + 1).SetValue(CCellValue::Number(CELLS[c].value));
        sheet.SetCellFormat(0, uint32_t(c), format);
    }
    // Row 5, column 0 is the top-left cell of the merged range below, dumped with the plain look.
    sheet.Cells(6, 1).SetValue(CCellValue::Text("merged"));
    // Widths are in 256ths of a character: 20 * 256 dumps as "width 1 20.00", and 2340 as "width 3
    // 9.14" with column 3 hidden.
    sheet.SetColumnWidth({1, 1, 20 * 256, false});
    sheet.SetColumnWidth({3, 3, 2340, true});
    // The dump expects base width 10, standard width 2742 / 256 = 10.71 and default height 330 /
    // 20 = 16.50.
    sheet.SetDefaults({10, 2742, 330, false});
    sheet.AddMergedRange({5, 0, 6, 1});
    sheet.FreezePanes(1, 0);
    // 600 twentieths dump as "height 0 30.00"; row 2 below is hidden with a height of 255.
    sheet.SetRowHeight({0, 600, false});
    // Row 2, the hidden row, holds this cell.
    sheet.Cells(3, 1).SetValue(CCellValue::Number(9));
    sheet.SetRowHeight({2, 255, true});
    // Rows of their own look with no cell, in a block of rows that holds no cell either.
    sheet.SetRowHeight({40, 900, false});
    sheet.SetRowHeight({41, 300, true});
    // An array formula whose second cell has a look of its own.
    sheet.Range(sheet.Cells(11, 1), sheet.Cells(11, 2)).SetFormulaArray("={1,2}");
    sheet.SetFormulaResult(10, 0, CCellValue::Number(1));
    sheet.SetFormulaResult(10, 1, CCellValue::Number(2));
    // The dump expects CELLS[2]'s look here, the format added for that entry.
    sheet.SetCellFormat(10, 1, 2);
    // The dump names the sheets Sheet1, Sheet2 and Sheet3; only Sheet2 is hidden.
    CWorksheet& hidden = book.AddWorksheet(sheet);
    hidden.Cells(1, 1).SetValue(CCellValue::Number(1));
    hidden.SetVisibility(SHEET_HIDDEN);
    // Palette colour 10 is red.
    CWorksheet& opening = book.AddWorksheet(hidden);
    opening.SetTabColour(10);
    book.SetOpeningSheet(opening);
}

std::vector<std::string> FormattedWorkbookDump() {
    std::vector<std::string> lines;
    for (size_t c = 0; c < std::size(CELLS); ++c) {
        lines.push_back("cell 0," + std::to_string(c) + " " + CELLS[c].look);
    }
    // Rows 2, 5 and 10 have cells in column 0 with no format of their own, so they show the plain
    // look.
    lines.push_back("cell 2,0 " + std::string(CELLS[0].look));
    lines.push_back("cell 5,0 " + std::string(CELLS[0].look));
    lines.push_back("cell 10,0 " + std::string(CELLS[0].look));
    lines.push_back("cell 10,1 " + std::string(CELLS[2].look));
    for (const char* line : {"width 1 20.00", "width 3 9.14", "hidden 3", "height 0 30.00", "hidden row 2",
                             "height 40 45.00", "hidden row 41", "base width 10", "standard width 10.71",
                             "default height 16.50", "merge 5,0:6,1", "freeze 1,0", "date1904 0", "state Sheet1 visible",
                             "state Sheet2 hidden", "state Sheet3 visible", "tab Sheet3 FF0000", "opens Sheet3"})
        lines.push_back(line);
    return lines;
}

std::vector<std::string> DumpFormats(const std::string& path) {
    int rc = -1;
    const std::string out = RunCommand(std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS +
                                           "/format_dump.py' '" + path + "'",
                                       rc);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A failing script adds a line that no expected list holds, so a comparison shows the exit
    // status.
    if (rc != 0) lines.push_back("exit status " + std::to_string(rc));
    return lines;
}

std::vector<SheetDefaultsCase> SheetDefaultsCases() {
    // Each sets a row height: the two outputs' own defaults differ.
    return {
        {"default column width", {12, 0, 300, false}, {"base width 12", "default height 15.00"}},
        {"standard width, which wins", {8, 12 * 256 + 128, 255, false},
         {"base width 8", "standard width 12.50", "default height 12.75"}},
        {"unused rows hidden", {0, 0, 400, true}, {"base width 8", "default height 20.00", "unused rows hidden"}},
        {"the largest sizes", {255, 255 * 256, 409 * 20, false},
         {"base width 255", "standard width 255.00", "default height 409.00"}},
    };
}

std::vector<std::string> SavedSheetDefaults(const CSheetDefaults& defaults, const std::string& path) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    // Only .xls saves get the BIFF8 sheet size.
    if (path.ends_with(".xls")) book.SetSheetSize(BIFF8_SHEET_SIZE);
    book.SetDefaultFont(CCellFont{});
    CWorksheet& sheet = book.ActiveSheet();
    sheet.SetDefaults(defaults);
    // Cells in rows 0 and 2 leave row 1 without a cell between them.
    sheet.Cells(1, 1).SetValue(CCellValue::Number(1));
    sheet.Cells(3, 1).SetValue(CCellValue::Number(3));
    book.SaveAs(path);
    std::vector<std::string> lines;
    for (const std::string& line : DumpFormats(path)) {
        // Only lines starting with these prefixes are kept, in the order printed.
        for (const char* start : {"base width", "standard width", "default height", "unused rows", "hidden row"})
            if (line.starts_with(start)) lines.push_back(line);
    }
    return lines;
}
