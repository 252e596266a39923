/*
 * Tests of the workbook builder's cell output. Each test sets up a fresh fixture with a started
 * application, feeds it PutCell or PutRangeFormula calls, and then compares two things: the
 * messages the host recorded and the cells that landed in the sink's workbook. Close flushes the
 * last row run's log line. FinishCells settles cells held back after a collision, so the expected
 * messages depend on the order of these calls.
 */
#include "recovery/WorkbookBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "BuilderFixture.h"

namespace {

// The expected messages use one-based rows and columns: PutCell(0, 0, …) is reported as Cell(1, 1,
// …).
HostMessage Log(const std::string& text) {
    return {MSG_LOG_LINE, -1, text};
}
HostMessage Cell(uint32_t row, uint32_t column, const std::string& preview) {
    return {MSG_CELL_WRITTEN, -1, preview, row, column};
}
HostMessage Sheet(const std::string& name) {
    return {MSG_SHEET_STARTED, -1, name};
}

// A run counts consecutive calls on one row and is logged with the row made one-based. Example {4,
// 4, 4, 5}: three calls at row 4 then one at row 5 give "3 … row 5" and "1 … row 6". In {0, 1, 0}
// the return to row 0 starts a new run instead of adding to the first one.
TEST(CellOutput, RowRunsAreStretchesOfConsecutiveCalls) {
    const struct {
        std::vector<uint16_t> rows;
        std::vector<std::string> lines;
    } cases[] = {
        {{4, 4, 4, 5}, {"Add 3 cell(s) at row 5.", "Add 1 cell(s) at row 6."}},
        {{0, 1, 0}, {"Add 1 cell(s) at row 1.", "Add 1 cell(s) at row 2.", "Add 1 cell(s) at row 1."}},
        {{0, 0}, {"Add 2 cell(s) at row 1."}},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        uint16_t column = 0;
        // The column grows with every call, so no two cells share a place and no collision can cut
        // the sheet.
        for (const uint16_t row : c.rows) f.builder.PutCell(row, column++, 0, CCellValue::Number(1), false);
        f.builder.Close();
        EXPECT_EQ(f.Texts(MSG_LOG_LINE), c.lines);
    }
}

// A run's line is sent only when a cell of another row arrives, and just ahead of that cell's
// report. The column taken from CellsWritten gives the three row-4 cells columns 0, 1 and 2.
TEST(CellOutput, LineTwelveGoesOutWhenTheRowChanges) {
    CBuilderFixture f;
    for (const uint16_t row : {4, 4, 4})
        f.builder.PutCell(row, uint16_t(f.builder.CellsWritten()), 0, CCellValue::Number(1), false);
    EXPECT_TRUE(f.Texts(MSG_LOG_LINE).empty());
    f.builder.PutCell(5, 0, 0, CCellValue::Number(1), false);
    EXPECT_EQ(f.host.messages.end()[-2], Log("Add 3 cell(s) at row 5.")) << "before the fourth cell's report";
    EXPECT_EQ(f.host.messages.back(), Cell(6, 1, "1"));
}

// The cut counts characters, not UTF-8 bytes. "été à la plage" keeps six characters, which are
// more than six bytes. Numbers and error texts are cut the same way: 3.14159265 becomes "3.1415".
// Formulas are cut but not trimmed.
TEST(CellOutput, PreviewsAreTrimmedThenCutToSixCharacters) {
    const struct {
        CCellValue value;
        bool isFormula;
        std::string preview;
    } cases[] = {
        {CCellValue::Text("  Hello world  "), false, "Hello "},
        {CCellValue::Text("abc"), false, "abc"},
        {CCellValue::Text("\t\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage"), false, "\xC3\xA9t\xC3\xA9 \xC3\xA0 "},
        {CCellValue::Text(
             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99\xE3\x82\x88\xE3\x81\xAD"),
         false, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99\xE3\x82\x88"},
        {CCellValue::Text("=A1+1"), false, "=A1+1"},
        {CCellValue::Number(3.14159265), false, "3.1415"},
        {CCellValue::Number(1234567), false, "1.2345"},
        {CCellValue::Number(-2.5), false, "-2.5"},
        {CCellValue::Number(1e-7), false, "1e-07"},
        {CCellValue::Boolean(false), false, "FALSE"},
        {CCellValue::Boolean(true), false, "TRUE"},
        {CCellValue::Error(7), false, "#DIV/0"},
        {CCellValue::Error(42), false, "#N/A"},
        {CCellValue::Empty(), false, ""},
        {CCellValue::Text("=SUM(A2:A3)"), true, "=SUM(A"},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        // The first cell of a fresh builder starts Sheet1, and its report follows the sheet start.
        ASSERT_TRUE(f.builder.PutCell(0, 0, 0, c.value, c.isFormula)) << c.preview;
        EXPECT_EQ(f.host.messages, (std::vector<HostMessage>{Sheet("Sheet1"), Cell(1, 1, c.preview)}));
        EXPECT_EQ(f.builder.CellsWritten(), 1u);
    }
}

// Text beginning with "=" stays text unless the call marks it as a formula.
TEST(CellOutput, ValuesLandAsWrittenAndTextNeverBecomesAFormula) {
    CBuilderFixture f;
    f.builder.PutCell(0, 0, 0, CCellValue::Text("=A2"), false);
    f.builder.PutCell(0, 1, 0, CCellValue::Text("=A2*2"), true);
    f.builder.PutCell(2, 3, 0, CCellValue::Error(0x17), false);
    const CWorksheet& sheet = f.Sheet(0);
    EXPECT_EQ(sheet.GetValue(0, 0), CCellValue::Text("=A2"));
    EXPECT_EQ(sheet.FormulaText(sheet.FindCell(0, 1)->index), "=A2*2");
    EXPECT_EQ(sheet.GetValue(2, 3), CCellValue::Error(0x17));
}

// An empty value is still stored and reported with an empty preview. A second write to the same
// place does not count as a collision, and both writes are counted.
TEST(CellOutput, BlankCellIsWrittenCountedAndStillEmpty) {
    CBuilderFixture f;
    ASSERT_TRUE(f.builder.PutCell(0, 0, 0, CCellValue::Empty(), false));
    EXPECT_EQ(f.host.messages.back(), Cell(1, 1, ""));
    ASSERT_NE(f.Sheet(0).FindCell(0, 0), nullptr);
    ASSERT_TRUE(f.builder.PutCell(0, 0, 0, CCellValue::Number(2), false));
    EXPECT_EQ(f.SheetNames(), std::vector<std::string>{"Sheet1"})
        << "a blank cell does not force a fresh sheet";
    EXPECT_EQ(f.builder.CellsWritten(), 2u);
}

/// A cell for the collision cases: its place and its number.
struct Put {
    uint16_t row;
    uint16_t column;
    double value;
};

/// Cells filling rows first to last (inclusive) of columns 0 to columns - 1, numbered from base.
std::vector<Put> Block(uint16_t first, uint16_t last, uint16_t columns, double base) {
    std::vector<Put> cells;
    for (uint16_t r = first; r <= last; ++r)
        for (uint16_t c = 0; c < columns; ++c) cells.push_back({r, c, base + r * 100 + c});
    return cells;
}

// The fold expression appends each list in argument order.
template <class... Lists>
std::vector<Put> Concat(const Lists&... lists) {
    std::vector<Put> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

// When a cell lands on an occupied place, the builder looks at the cells after it. If they start
// over from the first rows, they make a new sheet. If they carry on past the sheet's rows, the
// cell is a stray and is counted and dropped. Stray values are negative, so the last check catches
// any stray that was written. A far jump to row 40000 is kept as a cell, which is why that sheet
// holds 61.
TEST(CellOutput, ACollisionCutsTheSheetOnlyWhenTheCellsAfterItStartOver) {
    const struct {
        const char* what;
        std::vector<Put> cells;
        std::vector<size_t> cellsPerSheet;
        uint32_t strays;
    } cases[] = {
        {"the next sheet's start was lost: its cells land on the last sheet's",
         Concat(Block(0, 9, 3, 0), Block(0, 4, 3, 1000)), {30, 15}, 0},
        {"the lost sheet is wider than the last one: its first row still starts over",
         Concat(Block(0, 2, 1, 0), Block(0, 0, 8, 1000)), {3, 8}, 0},
        {"a stray cell inside a sheet: the sheet goes on without it",
         Concat(Block(0, 9, 3, 0), std::vector<Put>{{4, 1, -1}}, Block(10, 19, 3, 0)), {60}, 1},
        {"two strays apart", Concat(Block(0, 9, 3, 0), std::vector<Put>{{4, 1, -1}}, Block(10, 14, 3, 0),
                                     std::vector<Put>{{2, 2, -2}}, Block(15, 19, 3, 0)),
         {60}, 2},
        {"a stray as the last cell", Concat(Block(0, 9, 3, 0), std::vector<Put>{{4, 1, -1}}), {30}, 1},
        {"a short lost sheet at the end", Concat(Block(0, 9, 3, 0), Block(0, 0, 2, 1000)), {30, 2}, 0},
        {"a cell whose row number jumped far ahead, then a stray: the cells after them go on in the sheet",
         Concat(Block(0, 9, 3, 0), std::vector<Put>{{40000, 1, 7}, {5, 1, -1}}, Block(10, 19, 3, 0)), {61}, 1},
        {"a lost sheet start after such a jump is still seen",
         Concat(Block(0, 9, 3, 0), std::vector<Put>{{40000, 1, 7}}, Block(0, 4, 3, 1000)), {31, 15}, 0},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        for (const Put& p : c.cells) EXPECT_TRUE(f.builder.PutCell(p.row, p.column, 0, CCellValue::Number(p.value), false));
        // Settles cells still held after the last collision, so the counts below are final.
        f.builder.FinishCells();
        std::vector<size_t> perSheet;
        for (size_t i = 0; i < f.sink.Workbook()->WorksheetCount(); ++i) perSheet.push_back(f.Sheet(i).CellCount());
        EXPECT_EQ(perSheet, c.cellsPerSheet) << c.what;
        EXPECT_EQ(f.builder.StrayCells(), c.strays) << c.what;
        // Held cells are reported once their sheet is decided, so reports match written cells one
        // for one.
        EXPECT_EQ(f.host.Count(MSG_CELL_WRITTEN), f.builder.CellsWritten()) << c.what << ": every cell written is reported";
        // No stray value is written, and every cell keeps its own value.
        for (size_t i = 0; i < perSheet.size(); ++i)
            f.Sheet(i).StoredCells().ForEach([&](const StoredCell& cell) { EXPECT_GE(cell.number, 0) << c.what; });
    }
}

// Cells 3 and 4 land on the places of 1 and 2 and are held back. With no cells after them,
// FinishCells puts them on a new Sheet2 and only then reports them.
TEST(CellOutput, HeldCellsAreReportedWhenTheirSheetIsDecided) {
    CBuilderFixture f;
    for (const double v : {1, 2, 3, 4}) f.builder.PutCell(0, uint16_t(int(v - 1) % 2), 0, CCellValue::Number(v), false);
    const std::vector<HostMessage> first = {Sheet("Sheet1"), Cell(1, 1, "1"), Cell(1, 2, "2")};
    EXPECT_EQ(f.host.messages, first) << "the last two are held back";
    f.builder.FinishCells();
    std::vector<HostMessage> all = first;
    all.insert(all.end(), {Sheet("Sheet2"), Cell(1, 1, "3"), Cell(1, 2, "4")});
    EXPECT_EQ(f.host.messages, all);
    EXPECT_EQ(f.Sheet(1).GetValue(0, 0), CCellValue::Number(3));
}

// One log line covers the whole range, and each row gets its own report. The call counts as a
// single write, and the reference shifts by row: B1, B2, B3.
TEST(CellOutput, SharedFormulaOverThreeRows) {
    CBuilderFixture f;
    ASSERT_TRUE(f.builder.PutRangeFormula(0, 0, 2, 0, "=B1*2", false));
    EXPECT_EQ(f.host.messages,
              (std::vector<HostMessage>{Sheet("Sheet1"),
                                        Log("Add formulas from row 1, column 1 to row 3, column 1."),
                                        Cell(1, 1, "=B1*2"), Cell(2, 1, "=B1*2"), Cell(3, 1, "=B1*2")}));
    EXPECT_EQ(f.builder.CellsWritten(), 1u);
    const CWorksheet& sheet = f.Sheet(0);
    for (uint32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(sheet.FormulaText(sheet.FindCell(row, 0)->index), "=B" + std::to_string(row + 1) + "*2");
    }
}

TEST(CellOutput, ArrayFormulaAndPreviewOfTheUntrimmedText) {
    CBuilderFixture f;
    // The cut keeps the space after "=", so every preview is "= A1:B".
    ASSERT_TRUE(f.builder.PutRangeFormula(1, 1, 2, 2, "= A1:B2*2", true));
    // Every cell of the range is reported, row by row, the formula cut, not trimmed.
    const std::vector<HostMessage> cells(f.host.messages.end() - 4, f.host.messages.end());
    EXPECT_EQ(cells, (std::vector<HostMessage>{Cell(2, 2, "= A1:B"), Cell(2, 3, "= A1:B"), Cell(3, 2, "= A1:B"),
                                               Cell(3, 3, "= A1:B")}));
    EXPECT_EQ(f.host.Count(MSG_CELL_WRITTEN), 4u);
    EXPECT_NE(f.Sheet(0).FindArray(2, 2), nullptr);
}

// The range covers row 1, column 0, which is already filled, so the whole range goes to a new
// Sheet2. The sheet start is message 2: after Sheet1's start and the first cell's report, and
// before the range's log line.
TEST(CellOutput, RectangleOverlappingAFilledCellStartsAFreshSheet) {
    CBuilderFixture f;
    f.builder.PutCell(1, 0, 0, CCellValue::Number(5), false);
    f.builder.PutRangeFormula(0, 0, 2, 0, "=1", false);
    EXPECT_EQ(f.Texts(MSG_SHEET_STARTED), (std::vector<std::string>{"Sheet1", "Sheet2"}));
    EXPECT_EQ(f.host.messages[2], Sheet("Sheet2")) << "before line 13";
    EXPECT_EQ(f.Sheet(0).GetValue(1, 0), CCellValue::Number(5));
    EXPECT_EQ(f.Sheet(1).FindCell(1, 0)->kind, CellKind::Formula);
}

// Refused writes return false: a NaN number, a broken formula, error code 8 and an unknown
// function. They are neither reported nor counted, yet the three refused row-3 calls still form a
// run logged as "3 cell(s) at row 4". The refused range still logs its line.
TEST(CellOutput, RefusedWritesAreNotReportedButKeepTheRowRun) {
    CBuilderFixture f;
    EXPECT_FALSE(f.builder.PutCell(3, 0, 0, CCellValue::Number(std::nan("")), false));
    EXPECT_FALSE(f.builder.PutCell(3, 1, 0, CCellValue::Text("=1+"), true));
    EXPECT_FALSE(f.builder.PutCell(3, 2, 0, CCellValue::Error(8), false));
    EXPECT_FALSE(f.builder.PutRangeFormula(0, 5, 1, 5, "=NOSUCH(1)", false));
    EXPECT_EQ(f.host.Count(MSG_CELL_WRITTEN), 0u);
    EXPECT_EQ(f.builder.CellsWritten(), 0u);
    f.builder.Close();
    EXPECT_EQ(f.Texts(MSG_LOG_LINE),
              (std::vector<std::string>{"Add formulas from row 1, column 6 to row 2, column 6.",
                                        "Add 3 cell(s) at row 4."}));
}

}  // namespace
