/*
 * Tests drive the model through CApplication, CWorkbook, CWorksheet and their cells and ranges.
 * They check what each call refuses with CEngineException, and that a refused call leaves the
 * model as it was. Cells and Worksheets take 1-based coordinates. FindCell, FindArray, GetValue,
 * SetFormulaResult and array rectangles use 0-based ones, as the paired calls in the tests show.
 * Each test starts from a fresh application with one workbook, and the SaveAs test writes into a
 * scratch directory that must end empty.
 */
#include "writer/model/Application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

#include "common/EngineError.h"
#include "support/TestFiles.h"

namespace {

// Collects names in position order through the 0-based SheetAt, so a test can compare a whole
// ordering at once.
std::vector<std::string> SheetNames(const CWorkbook& workbook) {
    std::vector<std::string> names;
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) names.push_back(workbook.SheetAt(i).GetName());
    return names;
}

TEST(Application, NewSheetsGoAfterTheActiveOneWithUnusedDefaultNames) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    EXPECT_EQ(SheetNames(book), std::vector<std::string>{"Sheet1"});
    // Adding after the active sheet inserts Sheet2 next to it and makes the new sheet the active
    // one.
    CWorksheet& second = book.AddWorksheet(book.ActiveSheet());
    EXPECT_EQ(&book.ActiveSheet(), &second);
    book.Worksheets(1).SetName("Sheet3");
    // Sheet1 is free after the rename yet is not reused: the sheet placed after position 1 becomes
    // Sheet4, past the taken Sheet3.
    book.AddWorksheet(book.Worksheets(1));
    EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"Sheet3", "Sheet4", "Sheet2"}));
    EXPECT_EQ(book.ActiveSheet().GetName(), "Sheet4");
    // Worksheets is 1-based over three sheets, so 4 and 0 both fall outside it.
    EXPECT_THROW(book.Worksheets(4), CEngineException);
    EXPECT_THROW(book.Worksheets(0), CEngineException);
}

TEST(Application, SheetNamesAreRefusedWhereTheSpreadsheetRefusesThem) {
    std::string thirtyOneWide, thirtyTwoWide;
    // thirtyOneWide holds 31 copies of a two-byte sequence, 62 bytes in all. It is accepted while
    // 32 single-byte x's are refused, so the limit of 31 is not counted in bytes.
    for (int i = 0; i < 31; ++i) thirtyOneWide += "\xC3\xA9";
    thirtyTwoWide = thirtyOneWide + "e";
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"", false},
        {std::string(31, 'x'), true},
        {std::string(32, 'x'), false},
        {thirtyOneWide, true},
        {thirtyTwoWide, false},
        {"a:b", false},
        {"a\\b", false},
        {"a/b", false},
        {"a?b", false},
        {"a*b", false},
        {"a[b", false},
        {"a]b", false},
        {"'ab", false},
        {"ab'", false},
        {"It's", true},
        {"Other", false},
        {"OTHER", false},
        {"d\xC3\xA9j\xC3\xA0", false},
        {"\xCE\xA3\xCE\xBF", false},
        {"tab\tname", false},
        {"bad\xC3", false},
        {"bad\xEF\xBF\xBF", false},
        {"\xEF\xBF\xBE" "bad", false},
        {"ok\xEF\xBF\xBD", true},
        {"Sheet1", true},
        {"sheet1", true},
        {"Σ data (2)", true},
    };
    // Each case gets a fresh book holding Sheet1, Other and the two escaped names, so duplicates
    // can be checked against existing sheets. "Other" and "OTHER" are both refused, which shows
    // the comparison ignores case.
    for (const auto& c : cases) {
        CApplication app;
        CWorkbook& book = app.AddWorkbook();
        book.AddWorksheet(book.ActiveSheet()).SetName("Other");
        book.AddWorksheet(book.ActiveSheet()).SetName("D\xC3\x89J\xC3\x80");  // DÉJÀ
        book.AddWorksheet(book.ActiveSheet()).SetName("\xCF\x83\xCE\x9F");    // σΟ
        CWorksheet& sheet = book.Worksheets(1);
        // Renaming Sheet1 to "Sheet1" or "sheet1" is accepted, so the sheet's own current name
        // does not count as a duplicate.
        if (c.accepted) {
            EXPECT_NO_THROW(sheet.SetName(c.name)) << c.name;
            EXPECT_EQ(sheet.GetName(), c.name);
        } else {
            EXPECT_THROW(sheet.SetName(c.name), CEngineException) << c.name;
            EXPECT_EQ(sheet.GetName(), "Sheet1") << "a refused name changes nothing";
        }
    }
}

TEST(Application, ValuesAndCellsAreRefusedWhereTheSpreadsheetRefusesThem) {
    CApplication app;
    CWorksheet& sheet = app.AddWorkbook().ActiveSheet();
    // Refused values are NaN, both infinities, error value 8, malformed text, and text one
    // character past the 32767 accepted below.
    const CCellValue refused[] = {
        CCellValue::Number(std::nan("")),
        CCellValue::Number(std::numeric_limits<double>::infinity()),
        CCellValue::Number(-std::numeric_limits<double>::infinity()),
        CCellValue::Error(8),
        CCellValue::Text("bad\xFF"),
        CCellValue::Text(std::string(32768, 'x')),
    };
    for (const auto& value : refused) {
        EXPECT_THROW(sheet.Cells(1, 1).SetValue(value), CEngineException);
        // After each refusal the cell still reads Empty, so a failed SetValue writes nothing.
        EXPECT_EQ(sheet.Cells(1, 1).GetValue(), CCellValue::Empty());
    }
    EXPECT_NO_THROW(sheet.Cells(1, 1).SetValue(CCellValue::Text(std::string(32767, 'x'))));
    // A new book's sheet takes rows 1 to 1048576 and columns 1 to 16384. Each pair steps one past
    // an edge, and -1 is refused rather than wrapping.
    const std::pair<int64_t, int64_t> offSheet[] = {{0, 1}, {1, 0}, {1048577, 1}, {1, 16385}, {-1, -1}};
    for (const auto& [row, column] : offSheet)
        EXPECT_THROW(sheet.Cells(row, column), CEngineException) << row << "," << column;
    // The bottom-right corner itself is valid and keeps its value.
    sheet.Cells(1048576, 16384).SetValue(CCellValue::Number(1));
    EXPECT_EQ(sheet.Cells(1048576, 16384).GetValue(), CCellValue::Number(1));
}

TEST(Application, TextStaysTextAndFormulasAreChecked) {
    CApplication app;
    CWorksheet& sheet = app.AddWorkbook().ActiveSheet();
    // Text starting with "=" is stored as Text, not parsed as a formula.
    sheet.Cells(1, 1).SetValue(CCellValue::Text("=A2+1"));
    EXPECT_EQ(sheet.Cells(1, 1).GetValue(), CCellValue::Text("=A2+1"));
    // FindCell takes 0-based coordinates, so (0, 0) is the cell written through Cells(1, 1).
    EXPECT_EQ(sheet.FindCell(0, 0)->kind, CellKind::Text);
    sheet.Cells(1, 2).SetValue(CCellValue::Text(""));
    EXPECT_EQ(sheet.Cells(1, 2).GetValue(), CCellValue::Empty()) << "an empty text shows nothing";
    // A formula must start with "=", parse completely, call known functions and not be empty. No
    // refusal may leave a cell behind, as the FindCell check after the loop confirms.
    for (const char* bad : {"=1+", "A1+1", "=FOO()", ""}) {
        EXPECT_THROW(sheet.Cells(2, 1).SetFormula(bad), CEngineException) << bad;
    }
    EXPECT_EQ(sheet.FindCell(1, 0), nullptr);
    sheet.Cells(2, 1).SetFormula("=a1*2");
    // The stored text is rebuilt from the parsed formula, so the lower-case reference comes back
    // as A1.
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(1, 0)->index), "=A1*2");
    EXPECT_NE(sheet.Cells(2, 1).GetValue(), CCellValue::Empty()) << "a formula cell is not empty";
}

TEST(Application, RangeFormulasMoveAndArrayFormulasStayWhole) {
    CApplication app;
    CWorksheet& sheet = app.AddWorkbook().ActiveSheet();
    // The text is taken as written for the top-left cell B2. Every other cell shifts the relative
    // row and column parts by its offset, while $-fixed parts stay. C3 is one row and one column
    // down, so A1 becomes B2 and A$1 becomes B$1.
    sheet.Range(sheet.Cells(2, 2), sheet.Cells(3, 3)).SetFormula("=A1+$A$1+A$1-B1");
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(1, 1)->index), "=A1+$A$1+A$1-B1");
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(1, 2)->index), "=B1+$A$1+B$1-C1");
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(2, 1)->index), "=A2+$A$1+A$1-B2");
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(2, 2)->index), "=B2+$A$1+B$1-C2");
    // The second cell is one row lower, so B1048576 would move to row 1048577, past the last row,
    // and turns into #REF!.
    sheet.Range(sheet.Cells(1048575, 1), sheet.Cells(1048576, 1)).SetFormula("=B1048576");
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(1048575, 0)->index), "=#REF!") << "moved off the sheet";

    sheet.Range(sheet.Cells(5, 1), sheet.Cells(6, 2)).SetFormulaArray("=A1:B2*2");
    const ArrayFormula* array = sheet.FindArray(5, 1);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->text, "=A1:B2*2");
    // The rectangle is 0-based and inclusive: rows 5-6 and columns 1-2 become 4..5 and 0..1.
    EXPECT_EQ(std::tie(array->range.firstRow, array->range.firstColumn, array->range.lastRow, array->range.lastColumn),
              std::make_tuple(4u, 0u, 5u, 1u));
    EXPECT_THROW(sheet.Cells(6, 2).SetValue(CCellValue::Number(1)), CEngineException) << "part of an array";
    // This range overlaps the array's top-left cell, so setting a formula over it is refused like
    // a single-cell write.
    EXPECT_THROW(sheet.Range(sheet.Cells(4, 1), sheet.Cells(5, 1)).SetFormula("=1"), CEngineException);
}

// An array formula is held once with its rectangle, whatever its size: its cells show its
// results, refuse other writes, and replace what the rectangle held.
TEST(Application, ArrayFormulaOverTheWholeSheetIsHeldOnce) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    // The grid shrinks to 65536 rows by 256 columns, so the range below spans the whole sheet.
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    CWorksheet& sheet = book.ActiveSheet();
    // An explicit Empty and a number are placed first so the array has cells to replace.
    sheet.Cells(7, 3).SetValue(CCellValue::Empty());
    sheet.Cells(9, 1).SetValue(CCellValue::Number(5));
    sheet.Range(sheet.Cells(1, 1), sheet.Cells(65536, 256)).SetFormulaArray("=1");
    EXPECT_EQ(sheet.CellCount(), 0u) << "the cells it covers give way to it";
    ASSERT_EQ(sheet.Arrays().size(), 1u);
    EXPECT_FALSE(sheet.Arrays()[0].tokens.rgce.empty()) << "compiled as it was put, for the .xls save";
    // A cell with no stored result reads Number(0).
    EXPECT_EQ(sheet.GetValue(65535, 255), CCellValue::Number(0)) << "not computed yet";
    // SetFormulaResult takes 0-based coordinates and stores only this one result, as the results
    // size of 1 shows, not one entry per cell.
    EXPECT_TRUE(sheet.SetFormulaResult(40000, 200, CCellValue::Text("r")));
    EXPECT_EQ(sheet.GetValue(40000, 200), CCellValue::Text("r"));
    EXPECT_EQ(sheet.Arrays()[0].results.size(), 1u);
    EXPECT_THROW(sheet.Cells(65536, 256).SetValue(CCellValue::Number(1)), CEngineException);
    EXPECT_THROW(sheet.Range(sheet.Cells(3, 3), sheet.Cells(4, 4)).SetFormulaArray("=2"), CEngineException);
    // Array coverage counts as filled: the last row's first cell has no stored cell yet is
    // reported filled.
    EXPECT_TRUE(sheet.IsAnyCellFilled({65535, 0, 65535, 0}));
    EXPECT_TRUE(sheet.FitsIn(BIFF8_SHEET_SIZE));
}

TEST(Application, NothingWorksAfterQuit) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& sheet = book.ActiveSheet();
    // After Quit every call throws, including calls on book and sheet references taken before it,
    // and a second Quit.
    app.Quit();
    EXPECT_THROW(app.AddWorkbook(), CEngineException);
    EXPECT_THROW(app.Quit(), CEngineException);
    EXPECT_THROW(book.ActiveSheet(), CEngineException);
    EXPECT_THROW(sheet.Cells(1, 1), CEngineException);
    EXPECT_THROW(sheet.GetName(), CEngineException);
    EXPECT_THROW(book.SaveAs("never.xlsx"), CEngineException);
}

TEST(Application, SaveAsPicksTheFormatByExtensionAndAFailedSaveLeavesNoFile) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    // Row 65536, column 256 is the largest cell the save below treats as fitting a .xls, so every
    // format in the loop can hold it.
    book.ActiveSheet().Cells(65536, 256).SetValue(CCellValue::Number(1));
    // Only a final .xlsx extension, in any case, gives a zip package starting with 'P'. No
    // extension, .xlw and .XLSX.bak all give a compound file starting with 0xD0.
    const struct { const char* name; uint8_t first; } cases[] = {
        {"out.xls", 0xD0}, {"out.xlw", 0xD0}, {"out", 0xD0}, {"out.XLSX.bak", 0xD0}, {"out.XLSX", 'P'}};
    for (const auto& c : cases) {
        book.SaveAs(dir.File(c.name));
        const std::vector<uint8_t> bytes = ReadBytes(dir.File(c.name));
        ASSERT_FALSE(bytes.empty()) << c.name;
        EXPECT_EQ(bytes[0], c.first) << c.name << ": a compound file, or a zip package for .xlsx";
        ::unlink(dir.File(c.name).c_str());
    }
    // Column 257 is one past what .xls holds, so the next save must fail with a message naming the
    // 256-column limit.
    book.ActiveSheet().Cells(1, 257).SetValue(CCellValue::Number(1));
    try {
        book.SaveAs(dir.File("wide.xls"));
        ADD_FAILURE() << "a cell beyond column 256 cannot go into a .xls workbook";
    } catch (const CEngineException& e) {
        EXPECT_NE(std::string(e.what()).find("256 columns"), std::string::npos) << e.what();
    }
    // A missing directory makes the save fail. The empty directory afterwards shows that neither
    // failed save left a file, which is also why each file in the loop is removed.
    EXPECT_THROW(book.SaveAs(dir.File("missing/out.xlsx")), CEngineException);
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
