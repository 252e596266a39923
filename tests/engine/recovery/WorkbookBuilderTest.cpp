/*
 * Tests how CWorkbookBuilder names sheets from a recovered sheet list, sends cells to the sheet it
 * last started, and hands the workbook to a sink in order. Each case uses a fresh CBuilderFixture
 * or a CRecordingSink and calls StartExcel, StartSheet, PutCell, PutRangeFormula, SaveWorkbook and
 * Close in the order a run would. It then compares sheet names, host messages, recorded sink calls
 * or files on disk. CBuilderTestAccess seeds the sheet list, and m_nextListPosition is read
 * directly to see how far into that list the builder has moved.
 */
#include "recovery/WorkbookBuilder.h"

#include <gtest/gtest.h>

#include "BuilderFixture.h"
#include "common/EngineError.h"
#include "support/TestFiles.h"
#include "writer/ApplicationSink.h"

namespace {

// The arguments of one StartSheet call; an empty name means no name is known, and useList defaults
// to true, so most cases give only a position.
struct SheetStart {
    std::string name;
    uint32_t position;
    bool useList = true;
};

// Each case seeds a sheet list, replays a series of sheet starts, and checks the sheets made,
// their reports, and the next list index.
TEST(WorkbookBuilder, StartSheetFollowsTheRecoveredSheetList) {
    const std::vector<SheetEntry> abc = {{"A", 1000}, {"B", 2000}, {"C", 3000}};
    const struct {
        const char* what;
        std::vector<SheetEntry> list;
        std::vector<SheetStart> starts;
        std::vector<std::string> sheets;
        // Index of the next unused list entry after all starts; for example, starts at 1000 and
        // 3000 over A, B and C make A, then an empty B, then C, which leaves 3, one past the end.
        int32_t nextListPosition;
    } cases[] = {
        {"a lost sheet start is filled in empty", abc, {{"", 1000}, {"", 3000}}, {"A", "B", "C"}, 3},
        {"entries after the last match are not created", abc, {{"", 2000}}, {"A", "B"}, 2},
        {"an unmatched position takes the next unused name", abc, {{"", 1000}, {"", 7777}}, {"A", "B"}, 2},
        {"positions of 512 and below are never matched", {{"A", 300}, {"B", 512}}, {{"", 512}}, {"A"}, 1},
        {"no position takes the next unused name", abc, {{"", 0}, {"", 0}}, {"A", "B"}, 2},
        {"a used-up list leaves default names", {{"A", 1000}}, {{"", 1000}, {"", 0}}, {"A", "Sheet2"}, 1},
        {"a duplicate name keeps the default name",
         {{"A", 1000}, {"A", 2000}},
         {{"", 1000}, {"", 2000}},
         {"A", "Sheet2"},
         2},
        {"a BUNDLEHEADER name in the list brings its skipped entries", abc, {{"B", 0}}, {"A", "B"}, 2},
        {"a BUNDLEHEADER name not in the list keeps the list position",
         abc,
         {{"Z", 0}, {"", 0}},
         {"Z", "A"},
         1},
        {"names match byte for byte", abc, {{"b", 0}}, {"b"}, 0},
        {"the list is ignored without useList",
         abc,
         {{"", 2000, false}, {"", 0, false}},
         {"Sheet1", "Sheet2"},
         0},
        {"an empty list gives default names", {}, {{"", 1000}, {"", 0}}, {"Sheet1", "Sheet2"}, 0},
    };
    // A fresh fixture per case keeps the sheets and list position of one case from leaking into
    // the next.
    for (const auto& c : cases) {
        CBuilderFixture f;
        CBuilderTestAccess::SetSheetList(f.builder, c.list);
        for (const auto& s : c.starts) f.builder.StartSheet(s.name, s.position, s.useList);
        EXPECT_EQ(f.SheetNames(), c.sheets) << c.what;
        // Each sheet, including a skipped one that is filled in empty, gives one MSG_SHEET_STARTED
        // whose text is its name.
        EXPECT_EQ(f.Texts(MSG_SHEET_STARTED), c.sheets) << c.what << ": one report per sheet, in order";
        EXPECT_EQ(f.builder.m_nextListPosition, c.nextListPosition) << c.what;
    }
}

// A start at position 3000 first creates A and B as empty sheets, so the cell must land in sheet
// index 2 and not in 0 or 1.
TEST(WorkbookBuilder, SkippedSheetsStayEmptyAndCellsGoToTheStartedSheet) {
    CBuilderFixture f;
    CBuilderTestAccess::SetSheetList(f.builder, {{"A", 1000}, {"B", 2000}, {"C", 3000}});
    f.builder.StartSheet("", 3000, true);
    ASSERT_TRUE(f.builder.PutCell(0, 0, 0, CCellValue::Number(1), false));
    EXPECT_EQ(f.Sheet(0).CellCount() + f.Sheet(1).CellCount(), 0u);
    EXPECT_EQ(f.Sheet(2).GetValue(0, 0), CCellValue::Number(1));
}

// The factory returns a null application, so the builder has no workbook to start.
TEST(WorkbookBuilder, ApplicationThatCannotStartFailsStartExcel) {
    CHostRecorder host;
    CRunHost run(&CHostRecorder::Callback, &host);
    CApplicationSink sink([] { return std::unique_ptr<CApplication>(); });
    CWorkbookBuilder builder(run, sink);
    EXPECT_FALSE(builder.StartExcel());
    // With no workbook, StartSheet still reports a start, but with sheet index -1 and an empty
    // name.
    builder.StartSheet("A", 0, true);
    EXPECT_EQ(host.messages, (std::vector<HostMessage>{{MSG_SHEET_STARTED, -1, ""}}))
        << "no sheet, empty name";
    // PutCell also fails, and the written-cell count stays at zero.
    EXPECT_FALSE(builder.PutCell(0, 0, 0, CCellValue::Number(1), false));
    EXPECT_EQ(builder.CellsWritten(), 0u);
}

/// A sink that writes down what it is asked, as one line per call, and refuses to start
/// the workbook as often as it is told to.
struct CRecordingSink final : CWorkbookSink {
    // Each override records its call through Note and then returns true via the comma operator,
    // unless it is written otherwise.
    bool Open() override { return Note("Open"), true; }
    bool StartWorkbook(const CWorkbookProperties& p) override {
        Note("StartWorkbook 1904=" + std::to_string(p.date1904) + " texts=" + std::to_string(p.expectedTexts));
        // refusedStarts counts down the refusals still owed; at 1, the first call decrements it to
        // 0 and returns false, and the next call returns true.
        return refusedStarts == 0 || (--refusedStarts, false);
    }
    bool AddSheet(const std::string& name) override {
        // An unnamed sheet is called Sheet1, Sheet2 and so on, but the recorded line keeps the
        // name as passed, so an empty name shows as "AddSheet ".
        sheet = name.empty() ? "Sheet" + std::to_string(++unnamed) : name;
        return Note("AddSheet " + name), true;
    }
    std::string SheetName() const override { return sheet; }
    void Save(const std::string& path) override { Note("Save " + path); }
    void Close() override { Note("Close"); }
    // These queries are not recorded: every cell reads as empty, no cell reads as spread, and no
    // range reads as occupied.
    bool IsCellEmpty(uint32_t, uint32_t) const override { return true; }
    bool IsSpreadCell(uint32_t, uint32_t) const override { return false; }
    bool IsRangeOccupied(const CellRect&) const override { return false; }
    bool SetValue(uint32_t row, uint32_t column, const CCellValue&) override {
        return Note("SetValue " + std::to_string(row) + "," + std::to_string(column)), true;
    }
    bool SetFormula(uint32_t row, uint32_t column, const std::string& formula, const CCellValue&) override {
        return Note("SetFormula " + std::to_string(row) + "," + std::to_string(column) + " " + formula), true;
    }
    bool SetRangeFormula(const CellRect& r, const std::string& formula, bool isArray) override {
        return Note(std::string(isArray ? "SetArray " : "SetShared ") + std::to_string(r.firstRow) + "-" +
                    std::to_string(r.lastRow) + " " + formula),
               true;
    }
    // Array results are refused and never show in calls.
    bool SetArrayCellResult(uint32_t, uint32_t, const CCellValue&) override { return false; }
    bool DefineName(const CDefinedName& n) override { return Note("DefineName " + n.name + " " + n.formula), true; }
    // Format indices handed back start at 1 and rise by one per added format.
    uint16_t AddCellFormat(const CCellFormat& f) override {
        Note("AddCellFormat " + f.numberFormat);
        return uint16_t(++formats);
    }
    bool SetCellFormat(uint32_t row, uint32_t column, uint16_t format) override {
        return Note("SetCellFormat " + std::to_string(row) + "," + std::to_string(column) + " " +
                    std::to_string(format)),
               true;
    }
    bool SetColumnWidth(uint16_t first, uint16_t last, uint16_t width, bool hidden) override {
        return Note("SetColumnWidth " + std::to_string(first) + "-" + std::to_string(last) + " " +
                    std::to_string(width) + (hidden ? " hidden" : "")),
               true;
    }
    bool AddMergedRange(const CellRect& r) override {
        return Note("AddMergedRange " + std::to_string(r.firstRow) + "," + std::to_string(r.firstColumn) + "-" +
                    std::to_string(r.lastRow) + "," + std::to_string(r.lastColumn)),
               true;
    }
    bool FreezePanes(uint32_t rows, uint32_t columns) override {
        return Note("FreezePanes " + std::to_string(rows) + "," + std::to_string(columns)), true;
    }
    bool SetRowHeight(uint32_t row, uint16_t height, bool hidden) override {
        return Note("SetRowHeight " + std::to_string(row) + " " + std::to_string(height) + (hidden ? " hidden" : "")),
               true;
    }
    bool SetSheetVisibility(SheetVisibility visibility) override {
        return Note("SetSheetVisibility " + std::to_string(visibility)), true;
    }
    bool SetOpeningSheet() override { return Note("SetOpeningSheet"), true; }
    bool SetTabColour(uint16_t colour) override { return Note("SetTabColour " + std::to_string(colour)), true; }
    bool SetDefaultColumnWidth(uint16_t characters) override {
        return Note("SetDefaultColumnWidth " + std::to_string(characters)), true;
    }
    bool SetStandardColumnWidth(uint16_t width) override {
        return Note("SetStandardColumnWidth " + std::to_string(width)), true;
    }
    bool SetDefaultRowHeight(uint16_t height, bool unusedHidden) override {
        return Note("SetDefaultRowHeight " + std::to_string(height) + (unusedHidden ? " hidden" : "")), true;
    }
    bool AddComment(const CCellComment& c) override {
        return Note("AddComment " + std::to_string(c.row) + "," + std::to_string(c.column) + " " + c.text), true;
    }
    bool AddHyperlink(const CHyperlink& l) override {
        return Note("AddHyperlink " + std::to_string(l.range.firstRow) + "," + std::to_string(l.range.firstColumn) +
                    " " + l.url + l.file + "#" + l.location),
               true;
    }

    // The calls in the order the builder made them, each rendered as one line.
    void Note(std::string call) { calls.push_back(std::move(call)); }
    std::vector<std::string> calls;
    std::string sheet;
    int unnamed = 0;
    int refusedStarts = 0;
    int formats = 0;
};

// Both cases feed the same calls, and only the sink's refusals differ.
TEST(WorkbookBuilder, TheSinkGetsTheRecoveredWorkbookInOrder) {
    // The workbook's properties reach the sink once, before its first sheet; a workbook the
    // sink could not start is asked for again by the next sheet, which the first cell starts.
    const struct {
        const char* name;
        int refusedStarts;
        std::vector<std::string> calls;
        uint32_t cellsWritten;
    } cases[] = {
        {"sink starts the workbook",
         0,
         {"Open", "StartWorkbook 1904=0 texts=0", "AddSheet A", "SetValue 0,0", "SetFormula 1,0 =A1*2",
          "SetShared 2-3 =A1", "AddSheet ", "SetValue 0,1", "Save out.xls", "Close"},
         4},
        {"sink refuses the first start",
         1,
         {"Open", "StartWorkbook 1904=0 texts=0", "StartWorkbook 1904=0 texts=0", "AddSheet ", "SetValue 0,0",
          "SetFormula 1,0 =A1*2", "SetShared 2-3 =A1", "AddSheet ", "SetValue 0,1", "Save out.xls", "Close"},
         4},
    };
    // In the refusing case, the first StartWorkbook fails during StartSheet("A"). The first
    // PutCell then asks again and starts an unnamed sheet, so "AddSheet A" never appears. The
    // written-cell count is 4 in both cases.
    for (const auto& c : cases) {
        CRunHost run(nullptr, nullptr);
        CRecordingSink sink;
        sink.refusedStarts = c.refusedStarts;
        CWorkbookBuilder builder(run, sink);
        ASSERT_TRUE(builder.StartExcel());
        // useList is false, so the sheet takes the given name and no list is looked up.
        builder.StartSheet("A", 0, false);
        builder.PutCell(0, 0, 0, CCellValue::Number(1), false);
        // The formula cell carries its text "=A1*2" and a cached result of 2; the sink records
        // only the formula.
        builder.PutCell(1, 0, 0, CCellValue::Text("=A1*2"), true, CCellValue::Number(2));
        builder.PutRangeFormula(2, 0, 3, 0, "=A1", false);
        builder.StartSheet("", 0, false);
        builder.PutCell(0, 1, 0, CCellValue::Boolean(true), false);
        builder.SaveWorkbook("out.xls");
        builder.Close();
        EXPECT_EQ(sink.calls, c.calls) << c.name;
        EXPECT_EQ(builder.CellsWritten(), c.cellsWritten) << c.name;
    }
}

// With no cell and no sheet, saving writes no file and the host gets no message at all.
TEST(WorkbookBuilder, RunWithoutSheetsSavesNothing) {
    CScratchDir dir;
    CBuilderFixture f;
    f.builder.SaveWorkbook(dir.File("out.xlsx"));
    f.builder.Close();
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_TRUE(f.host.messages.empty());
}

// The first cell starts a sheet on its own, so there is something to save.
TEST(WorkbookBuilder, SaveWorkbookWritesTheFileAndPassesErrorsOn) {
    CScratchDir dir;
    CBuilderFixture f;
    f.builder.PutCell(0, 0, 0, CCellValue::Number(1), false);
    // A path inside a missing directory makes the save throw CEngineException and leaves no file
    // behind. The builder can still save to a good path afterwards.
    EXPECT_THROW(f.builder.SaveWorkbook(dir.File("missing/out.xls")), CEngineException);
    EXPECT_TRUE(dir.Entries().empty());
    f.builder.SaveWorkbook(dir.File("out.xls"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.xls"});
    f.builder.Close();
    // After Close, the single log line reports the one cell at row 1, which is row index 0 counted
    // from one.
    EXPECT_EQ(f.Texts(MSG_LOG_LINE), std::vector<std::string>{"Add 1 cell(s) at row 1."});
}

}  // namespace
