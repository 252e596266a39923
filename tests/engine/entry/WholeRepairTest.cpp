// Whole repairs of workbooks whose content is known: written by the project's own writer or
// built record by record, intact or with one kind of damage. What comes back is compared
// cell by cell with what went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/ByteOrder.h"
#include "common/EngineStrings.h"
#include "entry/RepairRun.h"
#include "recovery/FormulaRender.h"
#include "recovery/RecordHeader.h"
#include "support/BiffBuilder.h"
#include "support/CompoundFileBuilder.h"
#include "support/HostRecorder.h"
#include "storage/OutputFile.h"
#include "storage/StgFile.h"
#include "support/TestFiles.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"
#include "writer/ApplicationSink.h"

namespace {

/// A cell as a reader sees it: its kind and its value or formula as text.
std::string Describe(const CWorksheet& sheet, const StoredCell& cell) {
    switch (cell.kind) {
        case CellKind::Blank: return "blank";
        case CellKind::Number: return "number " + NumberText(cell.number);
        case CellKind::Text: return "text " + sheet.Workbook().Text(cell.index);
        case CellKind::Boolean: return cell.code != 0 ? "TRUE" : "FALSE";
        case CellKind::Error: return "error " + std::to_string(cell.code);
        case CellKind::Formula: return "formula " + sheet.FormulaText(cell.index);
    }
    return "?";
}

/// What a repair gave back, taken from the builder before it saves.
struct RepairOutcome {
    std::vector<std::string> sheetNames;
    std::vector<size_t> cellCounts;
    uint32_t strays = 0;
    // Differences from the expected workbook, cell by cell, at most a few of each sheet.
    std::vector<std::string> differences;
    size_t missing = 0;
    size_t wrong = 0;
    // The texts of the first sheet's first column, top down.
    std::vector<std::string> texts;
    // Every comment, sheet by sheet: "sheet row,column author: text".
    std::vector<std::string> comments;
    // The size of each sheet's columns and rows without one of their own.
    std::vector<CSheetDefaults> defaults;
};

/// A comment as RepairOutcome lists it.
std::string CommentLine(size_t sheet, const CCellComment& c) {
    return std::to_string(sheet) + " " + std::to_string(c.row) + "," + std::to_string(c.column) + " " + c.author +
           ": " + c.text;
}

/// Compares the cells of got with want, sheet by sheet in order.
void CompareSheets(const CWorkbook& want, const CWorkbook& got, RepairOutcome& outcome) {
    for (size_t s = 0; s < std::min(want.WorksheetCount(), got.WorksheetCount()); ++s) {
        const CWorksheet &w = want.SheetAt(s), &g = got.SheetAt(s);
        w.StoredCells().ForEach([&](const StoredCell& cell) {
            const StoredCell* found = g.FindCell(cell.row, cell.column);
            const std::string expected = Describe(w, cell);
            const std::string actual = found ? Describe(g, *found) : "nothing";
            if (expected == actual) return;
            ++(found ? outcome.wrong : outcome.missing);
            if (outcome.differences.size() < 8)
                outcome.differences.push_back(w.GetName() + " R" + std::to_string(cell.row + 1) + "C" +
                                              std::to_string(cell.column + 1) + ": " + expected + " / " + actual);
        });
        g.StoredCells().ForEach([&](const StoredCell& cell) {
            if (w.FindCell(cell.row, cell.column) == nullptr) ++outcome.wrong;
        });
    }
}

/// Repairs source into an .xls beside it with every switch on but the formatting (given in
/// `more`); compares the recovered workbook with want when it is given.
RepairOutcome Repair(const std::string& source, const CWorkbook* want = nullptr, uintptr_t more = 0) {
    RepairOutcome outcome;
    CRunServices services;
    services.afterScan = [&](CWorkbookBuilder& builder, const CApplicationSink& sink) {
        const CWorkbook* got = sink.Workbook();
        if (got == nullptr) return;
        for (size_t i = 0; i < got->WorksheetCount(); ++i) {
            outcome.sheetNames.push_back(got->SheetAt(i).GetName());
            outcome.cellCounts.push_back(got->SheetAt(i).CellCount());
            for (const auto& [cell, c] : got->SheetAt(i).Comments()) outcome.comments.push_back(CommentLine(i, c));
            outcome.defaults.push_back(got->SheetAt(i).Defaults());
        }
        outcome.strays = builder.StrayCells();
        if (got->WorksheetCount() != 0)
            got->SheetAt(0).StoredCells().ForEach([&](const StoredCell& cell) {
                if (cell.column == 0 && cell.kind == CellKind::Text) outcome.texts.push_back(got->Text(cell.index));
            });
        if (want != nullptr) CompareSheets(*want, *got, outcome);
    };
    CRepairRun run(nullptr, nullptr, services);
    run.RunRepair(source, OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS | more, source + "_fixed.xls");
    return outcome;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
}

/// A data sheet of the kinds real sheets hold: fractions (NUMBER), whole numbers (RK),
/// shared strings, booleans and a formula in the last column.
void FillSheet(CWorksheet& sheet, uint32_t rows, uint32_t columns, uint32_t seed) {
    for (uint32_t r = 1; r <= rows; ++r) {
        for (uint32_t c = 1; c <= columns; ++c) {
            const uint32_t k = (r * 31 + c * 7 + seed) % 5;
            CRange cell = sheet.Cells(r, c);
            if (c == columns && r > 1) {
                cell.SetFormula("=A" + std::to_string(r - 1) + "+1", CCellValue::Number(1));
            } else if (k == 0) {
                cell.SetValue(CCellValue::Text("t" + std::to_string((r * c + seed) % 500)));
            } else if (k == 1) {
                cell.SetValue(CCellValue::Number(double(r * 1000 + c)));
            } else if (k == 2) {
                cell.SetValue(CCellValue::Boolean(r % 2 == 0));
            } else {
                cell.SetValue(CCellValue::Number(r + c / 8.0 + seed));
            }
        }
    }
}

/// The offset of bytes in haystack, or npos.
size_t Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : size_t(it - haystack.begin());
}

TEST(WholeRepair, CellsWhosePlaceSpellsARecordHeaderComeBackExactly) {
    // Row and column of these cells read as the header of a cell record of the same length
    // as the data that follows them, so the bytes inside their records pass every check of
    // that record's handler.
    const struct {
        const char* cell;
        uint16_t row, column;
        const char* falseRecord;
    } cases[] = {
        {"K254", 253, 10, "LABELSST"},
        {"K639", 638, 10, "RK"},
        {"O516", 515, 14, "NUMBER"},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        CApplication app;
        CWorkbook& book = app.AddWorkbook();
        book.SetSheetSize(BIFF8_SHEET_SIZE);
        FillSheet(book.ActiveSheet(), c.row + 40u, c.column + 3u, 0);
        book.ActiveSheet().SetName("Data");
        FillSheet(book.AddWorksheet(book.ActiveSheet()), 300, 12, 1);
        const std::string source = dir.File("book.xls");
        book.SaveAs(source);
        std::vector<uint8_t> place(4);
        StoreU16(std::span(place).first<2>(), c.row);
        StoreU16(std::span(place).last<2>(), c.column);
        ASSERT_NE(Find(ReadBytes(source), place), std::string::npos) << c.cell;

        const RepairOutcome got = Repair(source, &book);
        EXPECT_EQ(got.sheetNames, (std::vector<std::string>{"Data", "Sheet2"})) << c.cell << " (" << c.falseRecord << ")";
        EXPECT_EQ(got.missing + got.wrong, 0u) << c.cell << Joined(got.differences);
    }
}

// The sanitizer builds make every cell dozens of times dearer; they run a fifth of the
// rows, the optimised build all of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t LARGE_ROWS = 20000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint32_t LARGE_ROWS = 20000;
#else
constexpr uint32_t LARGE_ROWS = 100000;
#endif
#else
constexpr uint32_t LARGE_ROWS = 100000;
#endif

TEST(WholeRepair, AHundredThousandRowsComeBackSheetForSheet) {
    // A .xls sheet holds 65,536 rows: the rows fill the first sheet and go on in a second.
    const uint32_t first = std::min<uint32_t>(65536, LARGE_ROWS * 2 / 3), second = LARGE_ROWS - first;
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    FillSheet(book.ActiveSheet(), first, 20, 2);
    FillSheet(book.AddWorksheet(book.ActiveSheet()), second, 20, 3);
    FillSheet(book.AddWorksheet(book.ActiveSheet()), 40, 5, 4);
    const std::string source = dir.File("large.xls");
    book.SaveAs(source);
    const RepairOutcome got = Repair(source, &book);
    EXPECT_EQ(got.sheetNames, (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(got.cellCounts, (std::vector<size_t>{first * 20, second * 20, 40 * 5}));
    EXPECT_EQ(got.missing + got.wrong, 0u) << Joined(got.differences);
}

TEST(WholeRepair, CommentsOfTheXlsOutputComeBackWithTheirAuthors) {
    // Texts longer than a record carry on in CONTINUE records, in one byte or two a character.
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
    std::string longJapanese;
    for (int i = 0; i < 5000; ++i) longJapanese += japanese;
    const struct {
        size_t sheet;
        CCellComment comment;
    } COMMENTS[] = {
        {0, {0, 0, "plain", "Ann"}},
        {0, {2, 3, "Gr\xC3\xBC\xC3\x9F" "e " + japanese, "J\xC3\xBCrgen"}},
        {0, {5, 1, std::string(20000, 'a'), ""}},
        {0, {7, 1, longJapanese, japanese}},
        {1, {0, 0, "second sheet", "Bo"}},
        {1, {3, 3, "", "Cy"}},
        {1, {65535, 255, "corner", "Bo"}},
    };
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    CWorksheet* sheets[] = {&book.ActiveSheet(), &book.AddWorksheet(book.ActiveSheet())};
    std::vector<std::string> want;
    for (const auto& [sheet, comment] : COMMENTS) {
        sheets[sheet]->Cells(1, 1).SetValue(CCellValue::Number(1));
        sheets[sheet]->AddComment(comment);
        want.push_back(CommentLine(sheet, comment));
    }
    book.SaveAs(dir.File("notes.xls"));
    // Comments come with the formatting.
    EXPECT_EQ(Repair(dir.File("notes.xls"), nullptr, OPT_FORMATTING).comments, want);
}

TEST(WholeRepair, DefaultSizesOfTheXlsOutputComeBackWithTheFormatting) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    CWorksheet& own = book.ActiveSheet();
    own.SetDefaults({11, 3000, 400, true});
    own.Cells(1, 1).SetValue(CCellValue::Number(1));
    book.AddWorksheet(own).Cells(1, 1).SetValue(CCellValue::Number(2));
    book.SaveAs(dir.File("sizes.xls"));
    // The second sheet has the writer's own: 8 characters and rows of 255 twips.
    const std::vector<CSheetDefaults> formatted = {{11, 3000, 400, true}, {8, 0, 255, false}};
    EXPECT_EQ(Repair(dir.File("sizes.xls"), nullptr, OPT_FORMATTING).defaults, formatted);
    EXPECT_EQ(Repair(dir.File("sizes.xls")).defaults, std::vector<CSheetDefaults>(2));
}

/// A workbook of app with one sheet filled by FillSheet, saved as .xls at path.
CWorkbook& SavedWorkbook(CApplication& app, const std::string& path, uint32_t rows, uint32_t columns, uint32_t seed) {
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    FillSheet(book.ActiveSheet(), rows, columns, seed);
    book.SaveAs(path);
    return book;
}

TEST(WholeRepair, AZeroedSectorLosesOnlyTheCellsInIt) {
    CScratchDir dir;
    CApplication app;
    const std::string source = dir.File("zeroed.xls");
    const CWorkbook& book = SavedWorkbook(app, source, 3000, 10, 5);
    std::vector<uint8_t> bytes = ReadBytes(source);
    // The sector that holds the cell records of row 1500.
    const size_t at = Find(bytes, {0xDB, 0x05, 0x00, 0x00});
    ASSERT_NE(at, std::string::npos);
    std::fill_n(bytes.begin() + ptrdiff_t(at / 512 * 512), 512, 0);
    WriteBytes(source, bytes);
    const RepairOutcome got = Repair(source, &book);
    EXPECT_EQ(got.sheetNames, std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(got.wrong, 0u) << Joined(got.differences);
    // A sector holds the records of about 512 / 14 cells; the cells around it come back.
    EXPECT_GT(got.missing, 0u);
    EXPECT_LT(got.missing, 60u) << Joined(got.differences);
}

/// The disk space the files of folder take, in bytes.
uint64_t AllocatedBytesIn(const CScratchDir& folder) {
    uint64_t total = 0;
    for (const std::string& name : folder.Entries()) {
        struct stat st {};
        if (::stat(folder.File(name).c_str(), &st) == 0) total += uint64_t(st.st_blocks) * 512;
    }
    return total;
}

TEST(WholeRepair, AWorkbookStreamPastFourGiBOfADiskImageComesBackWhole) {
    // A disk image of gigabytes of unwritten space holding a workbook's stream past 4 GiB,
    // at no sector boundary. Without 64-bit positions the scan never reaches it; without
    // passing zeros it tries each offset; the work files must not copy the zeros.
    CScratchDir images(false);
    CScratchDir work;
    CApplication app;
    const std::string saved = images.File("saved.xls");
    const CWorkbook& book = SavedWorkbook(app, saved, 2000, 8, 6);
    CStgFile storage;
    ASSERT_TRUE(storage.Open(saved));
    COutputFile streamOut;
    ASSERT_TRUE(streamOut.Open(images.File("stream")));
    ASSERT_TRUE(storage.ExtractStream("Workbook", streamOut));
    ASSERT_TRUE(streamOut.Close());
    const std::string image = images.File("disk.img");
    constexpr uint64_t AT = (uint64_t(1) << 32) + 12345;
    WriteSparse(image, AT + (3 << 20), {{AT, ReadBytes(images.File("stream"))}});
    uint64_t workDisk = 0;
    CRunServices services;
    services.afterScan = [&](CWorkbookBuilder&, const CApplicationSink&) { workDisk = AllocatedBytesIn(work); };
    CHostRecorder host;
    CRepairRun run(&CHostRecorder::Callback, &host, services);
    EXPECT_EQ(run.RunRepair(image, OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS, images.File("out.xls")), 1u);
    std::vector<int> progress;
    for (const HostMessage& m : host.messages) {
        if (m.code == MSG_PROGRESS) progress.push_back(m.progress);
    }
    // Before, the bar stood at 0 while the survey read the whole image.
    EXPECT_TRUE(std::ranges::is_sorted(progress)) << "the bar never goes back";
    EXPECT_NE(std::ranges::find(progress, 20), progress.end()) << "the survey moves the bar";
    EXPECT_EQ(progress.back(), 100);
    EXPECT_LT(workDisk, uint64_t(4) << 20) << "the work files hold no zeros";
    EXPECT_TRUE(work.Entries().empty()) << "no work file is left";
    const RepairOutcome got = Repair(images.File("out.xls"), &book);
    EXPECT_EQ(got.cellCounts, std::vector<size_t>{2000 * 8});
    EXPECT_EQ(got.missing + got.wrong, 0u) << Joined(got.differences);
}

/// A BIFF8 workbook stream written record by record: globals listing the sheets, then each
/// sheet's records, whose BOF the list points at. A sheet's BOF may be left out.
struct SheetPart {
    std::string name;
    std::function<void(Biff&)> body;  // the records between the sheet's BOF and EOF
    bool bofLost = false;
    uint16_t substream = BOF_WORKSHEET;  // what its BOF starts
};

ByteList WorkbookStream(const std::vector<SheetPart>& sheets, const std::function<void(Biff&)>& globals = {}) {
    std::vector<uint32_t> positions(sheets.size(), 1);
    for (int round = 0; round < 2; ++round) {
        Biff b;
        b.Rec(REC_BOF, U16(0x600), U16(BOF_GLOBALS), U16(0), U16(0), U32(0), U32(0));
        b.Rec(REC_CODEPAGE, U16(1200));
        for (size_t i = 0; i < sheets.size(); ++i)
            b.Rec(REC_BOUNDSHEET, U32(positions[i]), U8(0), U8(0), U8(uint8_t(sheets[i].name.size())), U8(0),
                  sheets[i].name);
        if (globals) globals(b);
        b.Rec(REC_EOF);
        for (size_t i = 0; i < sheets.size(); ++i) {
            positions[i] = b.Size();
            const ByteList bof =
                Biff().Rec(REC_BOF, U16(0x600), U16(sheets[i].substream), U16(0), U16(0), U32(0), U32(0)).Bytes();
            b.Raw(sheets[i].bofLost ? Fill(bof.size(), 0) : bof);
            sheets[i].body(b);
            b.Rec(REC_EOF);
        }
        if (round == 1) return b.Bytes();
    }
    return {};
}

/// NUMBER records for rows first to last of columns 0 to 3, each worth row * 10 + column.
void Numbers(Biff& b, uint16_t first, uint16_t last) {
    for (uint16_t r = first; r <= last; ++r)
        for (uint16_t c = 0; c < 4; ++c) b.Rec(REC_NUMBER, U16(r), U16(c), U16(15), F64(r * 10.0 + c));
}

/// Writes the stream as the Workbook stream of a compound file.
std::string WriteContainer(const CScratchDir& dir, const ByteList& stream) {
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", stream);
    const std::string path = dir.File("built.xls");
    WriteBytes(path, b.Build().Bytes());
    return path;
}

TEST(WholeRepair, SheetsAreCutOnlyOnEvidence) {
    const struct {
        const char* what;
        std::vector<SheetPart> sheets;
        std::vector<std::string> names;
        std::vector<size_t> cellCounts;
        uint32_t strays;
    } cases[] = {
        {"a chart's series cells land on the sheet's own cells",
         {{"Data",
           [](Biff& b) {
               Numbers(b, 0, 99);
               b.Rec(REC_BOF, U16(0x600), U16(BOF_CHART), U16(0), U16(0), U32(0), U32(0));
               Numbers(b, 0, 9);
               b.Rec(REC_EOF);
           }},
          {"More", [](Biff& b) { Numbers(b, 0, 4); }}},
         {"Data", "More"},
         {400, 20},
         0},
        {"the second sheet's BOF is lost: its cells start a sheet of their own",
         {{"First", [](Biff& b) { Numbers(b, 0, 49); }},
          {"Second", [](Biff& b) { Numbers(b, 0, 19); }, true},
          {"Third", [](Biff& b) { Numbers(b, 0, 9); }}},
         {"First", "Sheet2", "Second", "Third"},
         {200, 80, 0, 40},
         0},
        {"a stray record in damaged bytes lands on a cell of a large sheet",
         {{"Big",
           [](Biff& b) {
               Numbers(b, 0, 299);
               // Garbage breaks the chain; a NUMBER for a cell already written stands in it.
               b.Raw(Fill(9, 0xFF)).Rec(REC_NUMBER, U16(7), U16(2), U16(15), F64(-1)).Raw(Fill(9, 0xFF));
               Numbers(b, 300, 599);
           }}},
         {"Big"},
         {2400},
         1},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const RepairOutcome got = Repair(WriteContainer(dir, WorkbookStream(c.sheets)));
        EXPECT_EQ(got.sheetNames, c.names) << c.what;
        EXPECT_EQ(got.cellCounts, c.cellCounts) << c.what;
        EXPECT_EQ(got.strays, c.strays) << c.what;
    }
}

TEST(WholeRepair, SharedStringsSplitByTheContainersOwnSectorsComeBackWhenItsTablesAreGone) {
    // The workbook stream lies in the file in sector order, with a sector of the allocation
    // table in the middle of its shared strings; the header and with it every table is
    // zeroed, so the file itself is scanned.
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) words.push_back("word number " + std::to_string(i));
    const auto strings = [&words](size_t first, size_t last) {
        ByteList out;
        for (size_t i = first; i < last; ++i) out = Join(out, U16(uint16_t(words[i].size())), U8(0), words[i]);
        return out;
    };
    const ByteList stream = WorkbookStream(
        {{"Words",
          [&words](Biff& b) {
              for (uint16_t r = 0; r < words.size(); ++r) b.Rec(REC_LABELSST, U16(r), U16(0), U16(15), U32(r));
          }}},
        [&](Biff& b) { b.Rec(REC_SST, U32(600), U32(600), strings(0, 300)).Cont(strings(300, 600)); });
    ByteList fat(512, 0xFF);
    for (uint32_t i = 0; i < 30; ++i) StoreU32(std::span(fat).subspan(4 * i).first<4>(), i + 1);
    const size_t split = 2048;  // inside the first strings
    ByteList file = Join(ByteList(512, 0), ByteList(stream.begin(), stream.begin() + split), fat,
                         ByteList(stream.begin() + split, stream.end()));
    file.resize((file.size() + 511) / 512 * 512, 0);
    CScratchDir dir;
    WriteBytes(dir.File("headless.xls"), file);
    const RepairOutcome got = Repair(dir.File("headless.xls"));
    ASSERT_EQ(got.sheetNames, std::vector<std::string>{"Words"});
    EXPECT_EQ(got.cellCounts, std::vector<size_t>{600});
    ASSERT_EQ(got.texts.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(got.texts[i], words[i]) << i;
}

/// A BIFF4 workbook bundle: globals of their own, then each sheet behind a BUNDLEHEADER that
/// names it. Its sheet list is in the headers only.
ByteList Biff4Bundle(const std::vector<SheetPart>& sheets) {
    Biff b;
    b.Rec(REC_BOF_B4, U16(0x0400), U16(BOF_WORKSPACE), U16(0));
    b.Rec(REC_CODEPAGE, U16(1252));
    b.Rec(REC_EOF);
    for (const SheetPart& sheet : sheets) {
        const auto nameLength = uint8_t(sheet.name.size());
        b.Rec(REC_BUNDLEHEADER, U32(b.Size() + 9 + nameLength), U8(nameLength), sheet.name);
        const ByteList bof = Biff().Rec(REC_BOF_B4, U16(0x0400), U16(sheet.substream), U16(0)).Bytes();
        b.Raw(sheet.bofLost ? Fill(bof.size(), 0) : bof);
        sheet.body(b);
        b.Rec(REC_EOF);
    }
    return b.Bytes();
}

TEST(WholeRepair, EachSheetOfABiff4BundleComesBackOnceUnderItsName) {
    // Without this each sheet came back twice: empty under its name, then with its cells
    // under a name of the application's, as its BOF started another sheet.
    const auto alpha = [](Biff& b) { Numbers(b, 0, 4); };
    const auto beta = [](Biff& b) { Numbers(b, 0, 1); };
    const auto series = [](Biff& b) { Numbers(b, 0, 2); };
    const struct {
        const char* what;
        std::vector<SheetPart> sheets;
        std::vector<std::string> names;
        std::vector<size_t> cellCounts;
    } cases[] = {
        {"two worksheets", {{"Alpha", alpha}, {"Beta", beta}}, {"Alpha", "Beta"}, {20, 8}},
        {"a chart between them gets no sheet",
         {{"Alpha", alpha}, {"Chart1", series, false, BOF_CHART}, {"Beta", beta}},
         {"Alpha", "Beta"},
         {20, 8}},
        {"a lost BOF: the header still starts its sheet", {{"Alpha", alpha}, {"Beta", beta, true}},
         {"Alpha", "Beta"}, {20, 8}},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        WriteBytes(dir.File("bundle.xlw"), Biff4Bundle(c.sheets));
        const RepairOutcome got = Repair(dir.File("bundle.xlw"));
        EXPECT_EQ(got.sheetNames, c.names) << c.what;
        EXPECT_EQ(got.cellCounts, c.cellCounts) << c.what;
    }
}

/// What the date reader of tests/tools makes of a workbook: its epoch, then the date of each
/// number cell.
std::string DatesOf(const std::string& path) {
    int rc = -1;
    const std::string dates =
        RunCommand(std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS + "/dump_dates.py " + path, rc);
    EXPECT_EQ(rc, 0) << path << "\n" << dates;
    return dates;
}

TEST(WholeRepair, DatesOfA1904WorkbookStayTheSameDays) {
    // Serial numbers count days from the workbook's epoch, and the numbers are copied as
    // they are: the new workbook must count from the same epoch. Without this every date of
    // a 1904 workbook came back 1,462 days earlier (1904-01-02 as 1900-01-01).
    const auto dates = [](Biff& b) {
        for (const auto& [row, serial] : {std::pair{0, 61.0}, {1, 35000.0}, {2, 100.0}})
            b.Rec(REC_NUMBER, U16(uint16_t(row)), U16(0), U16(15), F64(serial));
    };
    const struct {
        const char* what;
        std::function<void(Biff&)> globals;
        std::string want;
        bool logged;  // the log says that the date system was not found
    } cases[] = {
        {"1904", [](Biff& b) { b.Rec(REC_DATEMODE, U16(1)); },
         "epoch 1904\nDates!R1C1 1904-03-02\nDates!R2C1 1999-10-29\nDates!R3C1 1904-04-10\n", false},
        {"1900", [](Biff& b) { b.Rec(REC_DATEMODE, U16(0)); },
         "epoch 1900\nDates!R1C1 1900-03-01\nDates!R2C1 1995-10-28\nDates!R3C1 1900-04-09\n", false},
        {"DATEMODE lost: 1900, and the log says so", {},
         "epoch 1900\nDates!R1C1 1900-03-01\nDates!R2C1 1995-10-28\nDates!R3C1 1900-04-09\n", true},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string source = WriteContainer(dir, WorkbookStream({{"Dates", dates}}, c.globals));
        for (const char* extension : {".xls", ".xlsx"}) {
            const std::string output = dir.File(std::string("out") + extension);
            CHostRecorder host;
            CRepairRun run(&CHostRecorder::Callback, &host);
            EXPECT_EQ(run.RunRepair(source, OPT_ARRAY_FORMULAS, output), 1u) << c.what << extension;
            EXPECT_EQ(DatesOf(output), c.want) << c.what << extension;
            const HostMessage missing{MSG_LOG_LINE, -1, EngineString(STR_DATE_SYSTEM_MISSING)};
            EXPECT_EQ(std::ranges::count(host.messages, missing), c.logged ? 1 : 0) << c.what << extension;
        }
    }
}

TEST(WholeRepair, ARealWorkbookOfThe1904SystemKeepsItsDates) {
    const std::string source = std::string(CELDRAKE_CORPUS_DIR) + "/sheetjs/1904-1904.biff5.xls";
    if (!FileExists(source)) GTEST_SKIP() << source << " is not there";
    CScratchDir dir;
    const std::string want = DatesOf(source);
    ASSERT_EQ(want.substr(0, 11), "epoch 1904\n");
    for (const char* extension : {".xls", ".xlsx"}) {
        const std::string output = dir.File(std::string("out") + extension);
        CRepairRun run(nullptr, nullptr);
        EXPECT_EQ(run.RunRepair(source, OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS, output), 1u) << extension;
        EXPECT_EQ(DatesOf(output), want) << extension;
    }
}

}  // namespace
