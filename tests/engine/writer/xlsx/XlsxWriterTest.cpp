#include "writer/xlsx/XlsxWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "common/EngineError.h"
#include "support/TestFiles.h"
#include "writer/model/Application.h"

namespace {

/// What openpyxl reads back from an .xlsx file, one line per sheet and per cell.
std::vector<std::string> ReadBack(const std::string& path) {
    int exitCode = -1;
    const std::string out = RunCommand(
        std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS + "/dump_xlsx.py' '" + path + "'",
        exitCode);
    EXPECT_EQ(exitCode, 0) << out;
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
    }
    return lines;
}

/// The visibility of each comment box of the first sheet, in order, which openpyxl does not read.
std::string CommentVisibility(const std::string& path) {
    int exitCode = -1;
    const std::string out = RunCommand(
        std::string(CELDRAKE_PYTHON3) +
            " -c 'import re, sys, zipfile; vml = zipfile.ZipFile(sys.argv[1]).read(\"xl/drawings/vmlDrawing1.vml\");"
            " print(*re.findall(\"visibility:(\\w+)\", vml.decode()))' '" +
            path + "'",
        exitCode);
    EXPECT_EQ(exitCode, 0) << out;
    return out;
}

TEST(XlsxWriter, EveryKindOfCellComesBackAsWritten) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& first = book.ActiveSheet();
    first.SetName(
        "Donn\xC3\xA9"
        "es");
    first.Cells(1, 1).SetValue(CCellValue::Number(3.25));
    first.Cells(1, 2).SetValue(CCellValue::Text("=not a formula"));
    first.Cells(1, 3).SetValue(CCellValue::Boolean(true));
    first.Cells(1, 4).SetValue(CCellValue::Boolean(false));
    first.Cells(2, 1).SetValue(CCellValue::Empty());
    first.Cells(2, 2).SetFormula("=A1*2");
    first.Cells(2, 3).SetValue(CCellValue::Text("say \"hi\" \xE2\x9C\x93 <&>"));
    first.Cells(2, 4).SetFormula("=IF(A1>1,\"big \"\"x\"\"\",\"small\")");
    // A damaged UTF-16 text easily holds U+FFFF, which XML cannot hold; a literal escape
    // must read back as written.
    first.Cells(2, 5).SetValue(CCellValue::Text("\xEF\xBF\xBF _x0041_"));
    first.Cells(3, 1).SetValue(CCellValue::Number(-1e300));
    first.Cells(3, 2).SetValue(CCellValue::Number(123456789012345.0));
    first.Range(first.Cells(3, 3), first.Cells(5, 3)).SetFormula("=A1+$A$1");
    first.Range(first.Cells(7, 1), first.Cells(8, 2)).SetFormulaArray("=A1:B2*2");
    const uint8_t errors[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
    for (int i = 0; i < 7; ++i) first.Cells(10, i + 1).SetValue(CCellValue::Error(errors[i]));
    book.AddWorksheet(first).SetName("Second");
    book.AddWorksheet(first).Cells(1, 16384).SetValue(CCellValue::Number(1));
    book.SaveAs(dir.File("out.xlsx"));

    const std::vector<std::string> expected = {
        "sheet \"Donn\xC3\xA9"
        "es\"",
        "A1 n 3.25",
        "B1 s \"=not a formula\"",
        "C1 b TRUE",
        "D1 b FALSE",
        "A2 n -",
        "B2 f \"=A1*2\" 0",
        "C2 s \"say \\\"hi\\\" \xE2\x9C\x93 <&>\"",
        "D2 f \"=IF(A1>1,\\\"big \\\"\\\"x\\\"\\\"\\\",\\\"small\\\")\" 0",
        "E2 s \"_xFFFF_ _x0041_\"",  // openpyxl leaves U+FFFF escaped
        "A3 n -1.0000000000000001e+300",
        "B3 n 123456789012345",
        "C3 f \"=A1+$A$1\" 0",
        "C4 f \"=A2+$A$1\" 0",
        "C5 f \"=A3+$A$1\" 0",
        "A7 f \"=A1:B2*2\" 0 array A7:B8",
        "B7 n 0",
        "A8 n 0",
        "B8 n 0",
        "A10 e \"#NULL!\"",
        "B10 e \"#DIV/0!\"",
        "C10 e \"#VALUE!\"",
        "D10 e \"#REF!\"",
        "E10 e \"#NAME?\"",
        "F10 e \"#NUM!\"",
        "G10 e \"#N/A\"",
        "sheet \"Sheet3\"",
        "XFD1 n 1",
        "sheet \"Second\"",
    };
    EXPECT_EQ(ReadBack(dir.File("out.xlsx")), expected);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.xlsx"}) << "no temporary file is left";
}

TEST(XlsxWriter, FormulasCarryTheirLastKnownResult) {
    CScratchDir dir;
    CApplication app;
    CWorksheet& sheet = app.AddWorkbook().ActiveSheet();
    sheet.Cells(1, 1).SetFormula("=1/3", CCellValue::Number(0.25));
    sheet.Cells(1, 2).SetFormula("=\"a\"&\"b\"", CCellValue::Text("ab"));
    sheet.Cells(1, 3).SetFormula("=1/0", CCellValue::Error(0x07));
    sheet.Cells(1, 4).SetFormula("=A1");
    sheet.Cells(1, 5).SetFormula("=1<2", CCellValue::Boolean(true));
    sheet.Cells(1, 6).SetFormula("=A1>5", CCellValue::Boolean(false));
    // XML cannot hold control characters and reads a carriage return as a line break of its
    // own: they are written escaped (openpyxl shows the escapes, Excel reads them back), and
    // so is text that would read as an escape.
    sheet.Cells(1, 7).SetFormula("=\"a\x07\"&CHAR(13)", CCellValue::Text("a\x07\r_x0041_"));
    // Over a range every cell computes its own result, so a single one is not kept.
    sheet.Range(sheet.Cells(2, 1), sheet.Cells(3, 1)).SetFormula("=B1", CCellValue::Number(9));
    EXPECT_EQ(sheet.GetValue(0, 0), CCellValue::Number(0.25));
    EXPECT_EQ(sheet.GetValue(0, 3), CCellValue::Number(0)) << "an unknown result shows 0";
    sheet.Workbook().SaveAs(dir.File("out.xlsx"));
    const std::vector<std::string> expected = {
        "sheet \"Sheet1\"",
        "A1 f \"=1/3\" 0.25",
        "B1 f \"=\\\"a\\\"&\\\"b\\\"\" \"ab\"",
        "C1 f \"=1/0\" \"#DIV/0!\"",
        "D1 f \"=A1\" 0",
        "E1 f \"=1<2\" TRUE",
        "F1 f \"=A1>5\" FALSE",
        "G1 f \"=\\\"a_x0007_\\\"&CHAR(13)\" \"a_x0007__x000D__x005F_x0041_\"",
        "A2 f \"=B1\" 0",
        "A3 f \"=B2\" 0",
    };
    EXPECT_EQ(ReadBack(dir.File("out.xlsx")), expected);
}

TEST(XlsxWriter, DefinedNamesAndTheFormulasThatUseThem) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& sheet = book.ActiveSheet();
    sheet.SetName("Q 4");
    sheet.Cells(1, 1).SetFormula("=Basis*2", CCellValue::Number(6));
    book.DefineName({"Basis", "", "='Q 4'!$B$1", false, false});
    book.DefineName({"Print_Area", "Q 4", "='Q 4'!$A$1:$B$2", false, true});
    book.DefineName({"Rate", "Q 4", "=0.5", true, false});
    const struct {
        const char* name;
        CDefinedName defined;
    } refused[] = {
        {"a scope sheet the workbook lacks", {"Total", "Q 5", "=1", false, false}},
        {"a name defined twice", {"basis", "", "=2", false, false}},
    };
    for (const auto& c : refused) EXPECT_THROW(book.DefineName(c.defined), CEngineException) << c.name;
    book.SaveAs(dir.File("out.xlsx"));
    const std::vector<std::string> expected = {
        "sheet \"Q 4\"",
        "A1 f \"=Basis*2\" 6",
        "name \"Basis\" - 'Q 4'!$B$1",
        "name \"Rate\" \"Q 4\" 0.5 hidden",
        "print area \"Q 4\" $A$1:$B$2",
    };
    EXPECT_EQ(ReadBack(dir.File("out.xlsx")), expected);
}

// An array formula's other cells show the results they last had. A sheet with a large
// range is written row by row without filling the range (it would take 16 million cells
// here); a small one is filled with zeros where no result is known, as Excel's own files are.
TEST(XlsxWriter, ArrayFormulasCarryTheirKnownResults) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& small = book.ActiveSheet();
    small.Range(small.Cells(1, 1), small.Cells(2, 2)).SetFormulaArray("=1");
    small.SetFormulaResult(0, 0, CCellValue::Number(5));
    small.SetFormulaResult(1, 1, CCellValue::Text("x"));
    small.SetFormulaResult(0, 1, CCellValue::Error(0x2A));
    CWorksheet& large = book.AddWorksheet(small);
    large.Cells(1, 300).SetValue(CCellValue::Number(9));
    large.Range(large.Cells(1, 1), large.Cells(65536, 256)).SetFormulaArray("=2");
    large.SetFormulaResult(0, 0, CCellValue::Text("not a number"));
    large.SetFormulaResult(40000, 200, CCellValue::Text("y"));
    large.SetFormulaResult(50000, 10, CCellValue::Boolean(true));
    large.SetFormulaResult(60000, 5, CCellValue::Error(0x07));
    book.SaveAs(dir.File("out.xlsx"));
    const std::vector<std::string> expected = {
        "sheet \"Sheet1\"",
        "A1 f \"=1\" 5 array A1:B2",
        "B1 e \"#N/A\"",
        "A2 n 0",
        "B2 s \"x\"",
        "sheet \"Sheet2\"",
        "A1 f \"=2\" \"not a number\" array A1:IV65536",
        "KN1 n 9",
        "GS40001 s \"y\"",
        "K50001 b TRUE",
        "F60001 e \"#DIV/0!\"",
    };
    EXPECT_EQ(ReadBack(dir.File("out.xlsx")), expected);
}

TEST(XlsxWriter, CommentsAndHyperlinksLeaveTheirCellsValues) {
    // Both modes of the library: a sheet of many cells is written row by row, and takes
    // nothing behind the current row.
    for (const int32_t filler : {0, 2000}) {
        CScratchDir dir;
        CApplication app;
        CWorkbook& book = app.AddWorkbook();
        CWorksheet& sheet = book.ActiveSheet();
        sheet.Cells(1, 1).SetValue(CCellValue::Number(5));
        sheet.Cells(1, 2).SetValue(CCellValue::Text("go"));
        sheet.Cells(2, 1).SetValue(CCellValue::Number(7));
        for (int32_t i = 0; i < filler; ++i) sheet.Cells(10 + i, 1).SetValue(CCellValue::Number(i));
        sheet.AddHyperlink({{0, 0, 0, 0}, "http://example.com/", "", "", "site"});
        sheet.AddHyperlink({{0, 1, 0, 1}, "", "", "Sheet1!C9", ""});
        sheet.AddHyperlink({{2, 3, 3, 3}, "", "..\\b.xls", "S!A1", ""});
        sheet.AddComment({1, 0, "two\r\nlines", "Ann"});
        sheet.AddComment({3, 5, "alone", "", true});
        book.SaveAs(dir.File("out.xlsx"));
        EXPECT_EQ(CommentVisibility(dir.File("out.xlsx")), "hidden visible\n") << "the second is always shown";

        std::vector<std::string> got = ReadBack(dir.File("out.xlsx"));
        got.resize(std::min<size_t>(got.size(), 7));
        const std::vector<std::string> expected = {
            "sheet \"Sheet1\"",
            "A1 n 5 link http://example.com/",
            "B1 s \"go\" link #Sheet1!C9",
            "A2 n 7 comment \"two\\nlines\" by \"Ann\"",
            // openpyxl shows a linked empty cell's target as its value; the file holds none.
            "D3 s \"..\\\\b.xls\" link ..\\b.xls#S!A1",
            "D4 s \"..\\\\b.xls\" link ..\\b.xls#S!A1",
            "F4 n - comment \"alone\" by \"None\"",  // openpyxl's word for no author
        };
        EXPECT_EQ(got, expected) << filler << " cells more";
    }
}

TEST(XlsxWriter, SavingReplacesAnOldFileWholeAndAFailedSaveKeepsIt) {
    CScratchDir dir;
    const std::string path = dir.File("out.xlsx");
    WriteBytes(path, {1, 2, 3});
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.ActiveSheet().Cells(1, 1).SetValue(CCellValue::Number(7));
    book.SaveAs(path);
    EXPECT_EQ(ReadBack(path), (std::vector<std::string>{"sheet \"Sheet1\"", "A1 n 7"}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0044, 0u) << "the saved file gets the usual permissions, not a temporary file's";

    // A folder in the way makes the final rename fail: the temporary file must go.
    const std::string blocked = dir.File("blocked.xlsx");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((blocked + "/inside").c_str(), 0700), 0);
    EXPECT_THROW(book.SaveAs(blocked), CEngineException);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"blocked.xlsx", "out.xlsx"}));
}

TEST(XlsxWriter, ATextThatOutgrowsItsCellIsCutAndTheRestSaved) {
    // Each control character is written as seven characters: 5000 of them are past a
    // cell's 32767. Without the cut the library refused the text and the whole save failed.
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& sheet = book.ActiveSheet();
    sheet.Cells(2, 3).SetValue(CCellValue::Text(std::string(5000, '\x01') + "end"));
    sheet.Cells(1, 1).SetValue(CCellValue::Text("kept"));
    book.SaveAs(dir.File("out.xlsx"));

    const std::vector<std::string> lines = ReadBack(dir.File("out.xlsx"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "A1 s \"kept\"");
    EXPECT_EQ(lines[2].rfind("C2 s \"", 0), 0u);
    EXPECT_EQ(lines[2].find("end"), std::string::npos) << "the text is cut at its end";
    EXPECT_EQ(book.SaveNotes(),
              std::vector<std::string>{"The text of cell C2 on sheet Sheet1 was cut to fit an .xlsx cell."});
}

TEST(XlsxWriter, AFailedSavePrintsNothingOfTheLibrarysOwn) {
    // Many small sheets: each temporary part fits under the file size limit, the zipped
    // workbook does not, and the library printed "[ERROR] ..." lines of its own for it.
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet* sheet = &book.ActiveSheet();
    for (int i = 0; i < 60; ++i) {
        for (int row = 1; row <= 20; ++row) sheet->Cells(row, 1).SetValue(CCellValue::Number(i * 100 + row));
        sheet = &book.AddWorksheet(*sheet);
    }
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit small{16 * 1024, saved.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(book.SaveAs(dir.File("out.xlsx")), CEngineException);
    const std::string printed = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "nothing left behind";
}

TEST(XlsxWriter, AFailedWriteOfTheCellsNamesTheFolderAndLeavesNothing) {
    // The library's own parts fit under the file size limit; the sheet's cells, written
    // into the finished file, do not.
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& sheet = book.ActiveSheet();
    for (int row = 1; row <= 50000; ++row) sheet.Cells(row, 1).SetValue(CCellValue::Number(row * 1.25));
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit small{64 * 1024, saved.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        book.SaveAs(dir.File("out.xlsx"));
    } catch (const CEngineException& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("file too large in " + dir.Path()), std::string::npos) << error;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "nothing left behind";
}

}  // namespace
