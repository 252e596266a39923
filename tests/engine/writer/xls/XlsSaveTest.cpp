/*
 * Saves workbooks built through the application model as .xls files and reads them back two ways.
 * xlrd, run as a Python script, dumps sheets, cells, links and notes as JSON lines. An olefile
 * script extracts the Workbook stream, so chosen BIFF records can be compared byte for byte in
 * hex. Each test builds a book with XlsBook or the DataBook fixture (first sheet named Data,
 * output path fixed), sets values, formulas, names, links or notes, then calls SaveAs. Formulas
 * may name sheets and names that only appear later, so the save resolves them.
 */
#include "writer/xls/XlsSave.h"

#include <gtest/gtest.h>

#include "biff/RecordIds.h"
#include "common/ByteOrder.h"
#include "common/EngineError.h"
#include "support/TestFiles.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

namespace {

/// What xlrd reads from a .xls file, one line per sheet and per cell.
std::string ReadWithXlrd(const std::string& path) {
    // Starting at -1 means the check below passes only when RunCommand sets a zero exit status.
    int rc = -1;
    // Both paths go in single quotes so that a space in either stays inside one shell argument.
    const std::string out = RunCommand(std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS + "/xlrd_dump.py' '" +
                                           path + "'",
                                       rc);
    // On a failed run the script's output is printed with the failure.
    EXPECT_EQ(rc, 0) << out;
    return out;
}

/// A new workbook of the application, bound for a .xls file.
CWorkbook& XlsBook(CApplication& app) {
    CWorkbook& book = app.AddWorkbook();
    // With this size the sheet refuses positions past the format's grid; the last test shows
    // column 257 being refused.
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    return book;
}

TEST(XlsSave, TheApplicationsWorkbookComesBackThroughAnIndependentReader) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = XlsBook(app);
    CWorksheet& sheet = book.ActiveSheet();
    sheet.SetName("Donn\xC3\xA9" "es");
    sheet.Cells(1, 1).SetValue(CCellValue::Number(2.5));
    // A text beginning with = is stored as text, not compiled, and reads back as text.
    sheet.Cells(1, 2).SetValue(CCellValue::Text("=not a formula"));
    sheet.Cells(1, 3).SetValue(CCellValue::Boolean(true));
    // The expected line shows error code 0x07 read back as #DIV/0!.
    sheet.Cells(1, 4).SetValue(CCellValue::Error(0x07));
    // An explicitly empty value still gives a blank cell, which makes column E count toward the
    // five columns.
    sheet.Cells(1, 5).SetValue(CCellValue::Empty());
    // xlrd does not calculate; it reports the cached result given here, 5 for =A1*2, and ab for
    // the concatenation below.
    sheet.Cells(2, 1).SetFormula("=A1*2", CCellValue::Number(5));
    sheet.Cells(2, 2).SetFormula("=\"a\"&\"b\"", CCellValue::Text("ab"));
    // Formulas put without a result, on a range or as an array, read back as empty text. The lines
    // for zero-based rows 2, 3 and 5 show this.
    sheet.Range(sheet.Cells(3, 1), sheet.Cells(4, 1)).SetFormula("=A1+1");
    sheet.Range(sheet.Cells(6, 1), sheet.Cells(6, 2)).SetFormulaArray("=A1:B1");
    // The new sheet gets the default name Sheet2. Its only cell is the last of the 65536 by 256
    // grid, given one-based here and read back zero-based as row 65535, column 255.
    book.AddWorksheet(sheet).Cells(65536, 256).SetValue(CCellValue::Number(7));
    book.SaveAs(dir.File("out.xls"));

    // xlrd's row and column counts are one past the highest used index, so the first sheet reports
    // 6 rows (last row index 5) and 5 columns.
    EXPECT_EQ(ReadWithXlrd(dir.File("out.xls")),
              "{\"sheet\": \"Donn\\u00e9es\", \"rows\": 6, \"cols\": 5}\n"
              "[0, 0, \"number\", 2.5]\n"
              "[0, 1, \"text\", \"=not a formula\"]\n"
              "[0, 2, \"boolean\", true]\n"
              "[0, 3, \"error\", \"#DIV/0!\"]\n"
              "[0, 4, \"blank\", null]\n"
              "[1, 0, \"number\", 5]\n"
              "[1, 1, \"text\", \"ab\"]\n"
              "[2, 0, \"text\", \"\"]\n"
              "[3, 0, \"text\", \"\"]\n"
              "[5, 0, \"text\", \"\"]\n"
              "[5, 1, \"text\", \"\"]\n"
              "{\"sheet\": \"Sheet2\", \"rows\": 65536, \"cols\": 256}\n"
              "[65535, 255, \"number\", 7]\n");
    // The save leaves no other file behind in the folder.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.xls"});
}

TEST(XlsSave, HyperlinksComeBackThroughAnIndependentReader) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = XlsBook(app);
    CWorksheet& sheet = book.ActiveSheet();
    sheet.Cells(1, 1).SetValue(CCellValue::Number(1));
    // The four strings are, as the expectation pairs them, target URL, target file, place in a
    // workbook and display text; an empty one reads back as null.
    sheet.AddHyperlink({{0, 0, 0, 0}, "http://example.com/a", "", "", "Home"});
    sheet.AddHyperlink({{1, 0, 1, 0}, "", "..\\..\\b.xls", "S!A1", ""});
    // A drive path with a non-ASCII character keeps that character through the save.
    sheet.AddHyperlink({{2, 0, 2, 0}, "", "C:\\d\xC3\xA9.xls", "", ""});
    // A UNC path keeps its leading double backslash.
    sheet.AddHyperlink({{3, 0, 3, 0}, "", "\\\\srv\\share\\c.xls", "", ""});
    // A range of row 4, columns 0 to 1, with only a place gives one link line per cell.
    sheet.AddHyperlink({{4, 0, 4, 1}, "", "", "Sheet1!C3", ""});
    // A URL whose record would outgrow the format's record size is left out.
    sheet.AddHyperlink({{5, 0, 5, 0}, "http://" + std::string(5000, 'x'), "", "", ""});
    book.SaveAs(dir.File("out.xls"));

    // The 5000-character URL has no line here, and links do not count toward the sheet's one row
    // and one column.
    EXPECT_EQ(ReadWithXlrd(dir.File("out.xls")),
              "{\"sheet\": \"Sheet1\", \"rows\": 1, \"cols\": 1}\n"
              "[0, 0, \"number\", 1]\n"
              "{\"link\": [0, 0], \"target\": \"http://example.com/a\", \"place\": null, \"text\": \"Home\"}\n"
              "{\"link\": [1, 0], \"target\": \"..\\\\..\\\\b.xls\", \"place\": \"S!A1\", \"text\": null}\n"
              "{\"link\": [2, 0], \"target\": \"C:\\\\d\\u00e9.xls\", \"place\": null, \"text\": null}\n"
              "{\"link\": [3, 0], \"target\": \"\\\\\\\\srv\\\\share\\\\c.xls\", \"place\": null, \"text\": null}\n"
              "{\"link\": [4, 0], \"target\": null, \"place\": \"Sheet1!C3\", \"text\": null}\n"
              "{\"link\": [4, 1], \"target\": null, \"place\": \"Sheet1!C3\", \"text\": null}\n");
}

/// The data of every record of one type in a saved .xls file's workbook stream, in order.
std::vector<std::vector<uint8_t>> RecordsOfType(CScratchDir& dir, const std::string& path, uint16_t type) {
    // As in ReadWithXlrd, -1 keeps a run that sets no status from passing.
    int rc = -1;
    // Copies the file's Workbook stream into stream.bin, replacing whatever an earlier call left
    // there.
    const std::string listing = RunCommand(std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS +
                                               "/olefile_extract.py " + path + " Workbook " + dir.File("stream.bin"),
                                           rc);
    EXPECT_EQ(rc, 0) << listing;
    const std::vector<uint8_t> stream = ReadBytes(dir.File("stream.bin"));
    std::vector<std::vector<uint8_t>> found;
    // Each record is a 2-byte type and a 2-byte length followed by that many bytes of data. The
    // loop stops when less than a whole header remains.
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        const uint16_t recordType = LoadU16At(stream, pos), length = LoadU16At(stream, pos + 2);
        // Only the data is kept, without the 4-byte header.
        if (recordType == type) found.emplace_back(stream.begin() + long(pos + 4), stream.begin() + long(pos + 4 + length));
        pos += 4 + length;
    }
    return found;
}

/// The records of one type in hex, each from byte `from` of its data on.
std::vector<std::string> HexRecords(CScratchDir& dir, const std::string& path, uint16_t type, size_t from = 0) {
    std::vector<std::string> found;
    // Hex formats each record's bytes after the first `from`; passing FORMULA_TOKENS for FORMULA
    // records keeps just their tokens.
    for (const auto& record : RecordsOfType(dir, path, type)) found.push_back(Hex(std::span(record).subspan(from)));
    return found;
}
/// A FORMULA record's tokens follow 22 bytes of fixed fields.
constexpr size_t FORMULA_TOKENS = 22;

/// A workbook bound for .xls whose first sheet is Data, saved as out.xls in a scratch folder.
struct DataBook {
    // Members are initialised in declaration order: app exists before XlsBook adds a book to it,
    // and the book exists before its active sheet is taken.
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = XlsBook(app);
    CWorksheet& data = book.ActiveSheet();
    std::string path = dir.File("out.xls");

    // Renaming the first sheet lets formulas and names below refer to it as Data.
    DataBook() { data.SetName("Data"); }
    /// The saved file's records of one type in hex, each from byte `from` of its data on.
    std::vector<std::string> Records(uint16_t type, size_t from = 0) { return HexRecords(dir, path, type, from); }
};

TEST(XlsSave, CommentsComeBackThroughAnIndependentReader) {
    DataBook b;
    b.data.Cells(1, 1).SetValue(CCellValue::Number(1));
    // The newline in the text survives and reads back as \n.
    b.data.AddComment({0, 0, "Check\nthis", "Ann"});
    // Cyrillic text without an author; a text longer than a record, in CONTINUE records.
    b.data.AddComment({4, 2, "\xD0\x9F\xD1\x80\xD0\xB8", ""});
    // This note sits on the last cell of the grid, yet the sheet still reports one row and one
    // column, so notes do not enter those counts.
    b.data.AddComment({65535, 255, std::string(9000, 'x') + "\xE2\x82\xAC", "Zo\xC3\xAB"});
    // The second sheet holds a note and no cells, so xlrd gives it 0 rows and 0 columns; a note
    // with empty text keeps its author.
    b.book.AddWorksheet(b.data).AddComment({1, 1, "", "Bo"});
    b.book.SaveAs(b.path);

    EXPECT_EQ(ReadWithXlrd(b.path),
              "{\"sheet\": \"Data\", \"rows\": 1, \"cols\": 1}\n"
              "[0, 0, \"number\", 1]\n"
              "{\"note\": [0, 0], \"author\": \"Ann\", \"text\": \"Check\\nthis\"}\n"
              "{\"note\": [4, 2], \"author\": \"\", \"text\": \"\\u041f\\u0440\\u0438\"}\n"
              "{\"note\": [65535, 255], \"author\": \"Zo\\u00eb\", \"text\": \"" +
                  std::string(9000, 'x') +
                  "\\u20ac\"}\n"
                  "{\"sheet\": \"Sheet2\", \"rows\": 0, \"cols\": 0}\n"
                  "{\"note\": [1, 1], \"author\": \"Bo\", \"text\": \"\"}\n");
}

TEST(XlsSave, ReferencesToOtherSheetsGoThroughTheExternSheetTable) {
    DataBook b;
    // The formula comes before the sheet it names exists, as a recovered workbook's do.
    b.data.Cells(1, 1).SetFormula("='Q 4'!B1+1", CCellValue::Number(5));
    // Gone is a sheet the workbook never gets.
    b.data.Cells(2, 1).SetFormula("=Gone!A1", CCellValue::Number(7));
    // A 3D range from Data to Q 4 needs an entry spanning both sheets.
    b.data.Cells(3, 1).SetFormula("=SUM('Data:Q 4'!A1)", CCellValue::Number(9));
    b.book.AddWorksheet(b.data).SetName("Q 4");
    b.book.SaveAs(b.path);

    // All three references share a single EXTERNSHEET record.
    EXPECT_EQ(b.Records(REC_EXTERNSHEET),
              std::vector<std::string>{"03 00 00 00 01 00 01 00 00 00 FF FF FF FF 00 00 00 00 01 00"})
        << "Q 4 alone, a sheet the workbook does not have, Data to Q 4";
    // Only two FORMULA records come out although three formulas were set. The cell whose formula
    // names Gone is checked below by its value.
    EXPECT_EQ(b.Records(REC_FORMULA, FORMULA_TOKENS),
              (std::vector<std::string>{"5A 00 00 00 00 01 C0 1E 01 00 03", "3A 02 00 00 00 00 C0 19 10 00 00"}))
        << "without the fix a formula naming a missing sheet would point at another one";
    // The formula naming a missing sheet keeps its value.
    EXPECT_NE(ReadWithXlrd(b.path).find("[1, 0, \"number\", 7]"), std::string::npos);
}

// Names are defined after the cells, as a recovered workbook's are: the save numbers them and
// compiles the formulas that use them with those numbers.
TEST(XlsSave, DefinedNamesAreNumberedAtSave) {
    DataBook b;
    CWorkbook& book = b.book;
    CWorksheet& data = b.data;
    // Every formula here is set before any name exists, and the save must still find them.
    data.Cells(1, 1).SetFormula("=Basis*2", CCellValue::Number(10));
    data.Cells(2, 1).SetFormula("=Rate", CCellValue::Number(0.25));
    data.Cells(3, 1).SetFormula("=Gone", CCellValue::Number(7));
    data.Cells(4, 1).SetFormula("=Broken", CCellValue::Number(8));
    book.AddWorksheet(data).SetName("Q 4");
    book.ActiveSheet().Cells(1, 1).SetFormula("=Rate", CCellValue::Number(0.5));
    // Gone refers to a sheet the workbook does not have; Broken below depends on Gone.
    book.DefineName({"Gone", "", "=Missing!$A$1", false, false});
    book.DefineName({"Basis", "", "=Data!$B$1", false, false});
    // Rate is defined twice: once for the sheet Q 4 and once for the whole workbook.
    book.DefineName({"Rate", "Q 4", "=0.5", true, false});
    book.DefineName({"Rate", "", "=0.25", false, false});
    book.DefineName({"Print_Area", "Data", "=Data!$A$1:$B$2", false, true});
    book.DefineName({"Twice", "", "=Rate*2", false, false});
    book.DefineName({"Broken", "", "=Gone+1", false, false});
    book.SaveAs(b.path);

    // The remaining five keep the order they were defined in, Basis first.
    EXPECT_EQ(b.Records(REC_NAME), (std::vector<std::string>{
                         "00 00 00 05 07 00 00 00 00 00 00 00 00 00 00 42 61 73 69 73 3A 01 00 00 00 01 00",
                         "01 00 00 04 09 00 00 00 02 00 00 00 00 00 00 52 61 74 65 1F 00 00 00 00 00 00 E0 3F",
                         "00 00 00 04 09 00 00 00 00 00 00 00 00 00 00 52 61 74 65 1F 00 00 00 00 00 00 D0 3F",
                         "20 00 00 01 0B 00 00 00 01 00 00 00 00 00 00 06 3B 01 00 00 00 01 00 00 00 01 00",
                         "00 00 00 05 09 00 00 00 00 00 00 00 00 00 00 54 77 69 63 65 43 03 00 00 00 1E 02 00 05",
                     }))
        << "a name of a missing sheet, and one using it, are left out; the rest close up";
    // The three FORMULA records are Data's =Basis*2 and =Rate, then Q 4's =Rate. The cells of
    // =Gone and =Broken are checked below by their values.
    EXPECT_EQ(b.Records(REC_FORMULA, FORMULA_TOKENS),
              (std::vector<std::string>{"43 01 00 00 00 1E 02 00 05", "43 03 00 00 00", "43 02 00 00 00"}))
        << "Data's Rate is the workbook's, Q 4's its own; without the fix names kept only results";
    const std::string read = ReadWithXlrd(b.path);
    // The cells whose names were dropped keep the results given, 7 and 8.
    EXPECT_NE(read.find("[2, 0, \"number\", 7]"), std::string::npos) << read;
    EXPECT_NE(read.find("[3, 0, \"number\", 8]"), std::string::npos) << read;
}

TEST(XlsSave, AddInFunctionsGoThroughTheAddInSupBook) {
    DataBook b;
    b.data.Cells(1, 1).SetFormula("=Q4!A1", CCellValue::Number(1));
    // EOMONTH is reached through the add-in functions' SUPBOOK and an EXTERNNAME record.
    b.data.Cells(2, 1).SetFormula("=EOMONTH(A1,1)", CCellValue::Number(2));
    // The _xlfn. prefix marks the function as one from a later version; Basis is an ordinary
    // workbook name.
    b.data.Cells(3, 1).SetFormula("=_xlfn.CONCAT(A1,Basis)", CCellValue::Text("1x"));
    b.book.AddWorksheet(b.data).SetName("Q4");
    b.book.DefineName({"Basis", "", "=\"x\"", false, false});
    b.book.SaveAs(b.path);

    // Each call extracts the stream again.
    const auto records = [&](uint16_t type) { return b.Records(type); };
    EXPECT_EQ(records(REC_SUPBOOK), (std::vector<std::string>{"02 00 01 04", "01 00 01 3A"}))
        << "the workbook's own SUPBOOK, then the add-in functions'";
    EXPECT_EQ(records(REC_EXTERNNAME),
              std::vector<std::string>{"00 00 00 00 00 00 07 00 45 4F 4D 4F 4E 54 48 02 00 1C 17"});
    // One EXTERNSHEET record serves both the sheet reference and the add-in.
    EXPECT_EQ(records(REC_EXTERNSHEET),
              std::vector<std::string>{"02 00 00 00 01 00 01 00 01 00 FE FF FE FF"});
    // A later version's function gets a hidden function name after the workbook's names.
    EXPECT_EQ(records(REC_NAME), (std::vector<std::string>{
                                     "00 00 00 05 04 00 00 00 00 00 00 00 00 00 00 42 61 73 69 73 17 01 00 78",
                                     "0B 00 00 0C 02 00 00 00 00 00 00 00 00 00 00 5F 78 6C 66 6E 2E 43 4F 4E 43 41 "
                                     "54 1C 1D",
                                 }));
    // The last FORMULA record holds the CONCAT formula's tokens.
    EXPECT_EQ(b.Records(REC_FORMULA, FORMULA_TOKENS).back(), "23 02 00 00 00 24 00 00 00 C0 23 01 00 00 00 42 03 FF 00");
}

TEST(XlsSave, FormulasTheFileCannotHoldAreRefusedWhenPut) {
    CApplication app;
    // No scratch folder is needed, since nothing is saved; the checks happen when a formula or
    // cell is put.
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    const std::string longText(300, 'x');
    // A 300-character text constant inside a formula is refused as soon as it is set.
    EXPECT_THROW(book.ActiveSheet().Cells(1, 1).SetFormula("=\"" + longText + "\""), CEngineException);
    // Column 257 lies past the format's 256 columns.
    EXPECT_THROW(book.ActiveSheet().Cells(1, 257), CEngineException);
    // 255 characters are accepted; the test fails only if this throws.
    book.ActiveSheet().Cells(1, 1).SetFormula("=\"" + std::string(255, 'x') + "\"");
}

}  // namespace
