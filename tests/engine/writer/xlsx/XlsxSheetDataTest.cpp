/*
 * Checks how a sheet's cells become the XML between <sheetData> tags, and the escaping that XML
 * needs. XlsxSafeText turns characters XML cannot hold into _xHHHH_ escapes. CXlsxSharedStrings
 * numbers the workbook's texts and is built before CXlsxSheetData, which takes it by reference to
 * write text cells as indexes. WriteSheet joins the pieces that Write hands to its callback and
 * also collects the dimension and the notes. Each row of SHEET_CASES fills a new sheet and fixes
 * the expected XML and dimension. Separate tests cover the string table, output in several bounded
 * pieces and the cutting of over-long texts.
 */
#include "writer/xlsx/XlsxSheetData.h"

#include <gtest/gtest.h>

#include <functional>

#include "writer/model/Application.h"

namespace {

// The cases show the rules. Control characters other than tab and newline, the carriage return,
// U+FFFE and U+FFFF become _xHHHH_ escapes. A well-formed literal _xHHHH_, lowercase hex included,
// gets its underscore escaped as _x005F_ so it reads back as written. Malformed ones (a non-hex
// digit, too few digits, no closing underscore) stay as they are. < and & are left for the XML
// layer to escape.
TEST(XlsxSafeText, EscapesWhatXmlCannotHoldAndWhatWouldReadAsAnEscape) {
    const struct {
        std::string text;
        std::string safe;
    } cases[] = {
        {"plain <&> text", "plain <&> text"},
        {std::string("nul\0end", 7), "nul_x0000_end"},
        {"bell\x07 unit\x1F", "bell_x0007_ unit_x001F_"},
        {"tab\tline\n", "tab\tline\n"},
        {"carriage\r\n", "carriage_x000D_\n"},
        {"_x0041_ and _xbeef_", "_x005F_x0041_ and _x005F_xbeef_"},
        {"_x00G1_ _x004 _x", "_x00G1_ _x004 _x"},
        {"\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD"},
        {"\xEF\xBF\xBF and \xEF\xBF\xBE", "_xFFFF_ and _xFFFE_"},
    };
    for (const auto& c : cases) EXPECT_EQ(XlsxSafeText(c.text), c.safe) << c.text;
}

// Packs a zero-based row above a 16-bit column, the form the links vector takes: Key(3, 16383) is
// 3 << 16 | 16383 = 212991, the cell XFD4.
uint64_t Key(uint32_t row, uint32_t column) {
    return uint64_t(row) << 16 | column;
}

/// A sheet's cells as written, and the dimension they span.
struct Written {
    std::string xml;
    std::string dimension;
    // Filled by CXlsxSheetData through the reference given at construction, one line per cell
    // whose text was cut.
    std::vector<std::string> notes;
    // Counts the calls to the Write callback, so a test can tell that the sheet came out in more
    // than one piece.
    size_t pieces = 0;
};

// Writes sheet into a single string and checks that SizeBound is at least the length actually
// written, so a buffer sized from SizeBound would hold it.
Written WriteSheet(const CWorkbook& book, const CWorksheet& sheet, const XlsxCellStyles& styles,
                   std::vector<uint64_t> links = {}) {
    Written out;
    // Built from the whole workbook before the sheet data, which refers to it for the index of
    // each text cell.
    const CXlsxSharedStrings strings(book);
    const CXlsxSheetData data(book, sheet, styles, strings, std::move(links), out.notes);
    data.Write([&out](std::string_view piece) {
        out.xml += piece;
        ++out.pieces;
    });
    out.dimension = data.Dimension();
    EXPECT_GE(data.SizeBound(), out.xml.size());
    return out;
}

/// One sheet built by fill, written with styles and hyperlinks over links.
struct SheetCase {
    const char* what;
    std::function<void(CWorksheet&)> fill;
    std::string xml;  // between <sheetData> and </sheetData>
    std::string dimension;
    // Cell formats map through the first member by index: in the last case SetCellFormat(0, 0, 2)
    // shows as s="9", the entry at index 2 of {0, 7, 9}.
    XlsxCellStyles styles = {};
    // Cells that carry hyperlinks, packed by Key. A linked cell without a value is still written,
    // as an empty cell.
    std::vector<uint64_t> links = {};
};

// An empty sheet writes no rows but still reports the dimension A1.
const SheetCase SHEET_CASES[] = {
    {"an empty sheet", [](CWorksheet&) {}, "", "A1"},
    {"every kind of value, numbers in their shortest exact form",
     [](CWorksheet& s) {
         s.Cells(1, 1).SetValue(CCellValue::Number(3.25));
         // 0.1 + 0.2 is not exactly 0.3 as a double, so the shortest text that reads back to the
         // same value needs 17 digits.
         s.Cells(1, 2).SetValue(CCellValue::Number(0.1 + 0.2));
         s.Cells(1, 3).SetValue(CCellValue::Number(-1e300));
         s.Cells(1, 4).SetValue(CCellValue::Number(123456789012345.0));
         s.Cells(2, 1).SetValue(CCellValue::Boolean(true));
         s.Cells(2, 2).SetValue(CCellValue::Boolean(false));
         // The expected XML shows code 0x07 as #DIV/0! and 0x2A as #N/A.
         s.Cells(2, 3).SetValue(CCellValue::Error(0x07));
         s.Cells(2, 4).SetValue(CCellValue::Error(0x2A));
         // An Empty value still yields a <c> element, here with the style 5 from this case's
         // styles.
         s.Cells(3, 2).SetValue(CCellValue::Empty());
     },
     "<row r=\"1\"><c r=\"A1\"><v>3.25</v></c><c r=\"B1\"><v>0.30000000000000004</v></c>"
     "<c r=\"C1\"><v>-1e+300</v></c><c r=\"D1\"><v>123456789012345</v></c></row>"
     "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c>"
     "<c r=\"C2\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D2\" t=\"e\"><v>#N/A</v></c></row>"
     "<row r=\"3\"><c r=\"B3\" s=\"5\"/></row>",
     "A1:D3", {{}, 5}},
    {"texts by their shared index, numbered as the string table holds the texts shown",
     [](CWorksheet& s) {
         s.Cells(2, 1).SetValue(CCellValue::Text("b"));
         s.Cells(1, 2).SetValue(CCellValue::Text("a"));
         // "gone" is overwritten before writing, so the table holds b, a, c as indexes 0, 1, 2,
         // and the second "a" reuses index 1.
         s.Cells(1, 1).SetValue(CCellValue::Text("gone"));
         s.Cells(1, 1).SetValue(CCellValue::Text("c"));
         s.Cells(2, 2).SetValue(CCellValue::Text("a"));
     },
     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
     "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v></c></row>",
     "A1:B2"},
    {"formulas with each kind of last result, an unknown one as 0",
     [](CWorksheet& s) {
         // The stored result 0.25 is written as given, not recomputed from 1/3.
         s.Cells(1, 1).SetFormula("=1/3", CCellValue::Number(0.25));
         // Both the formula and its text result are XML-escaped, and a text result is marked
         // t="str" instead of taking a shared index.
         s.Cells(1, 2).SetFormula("=\"a<\"&\"b\"", CCellValue::Text("a<b"));
         s.Cells(1, 3).SetFormula("=1<2", CCellValue::Boolean(true));
         s.Cells(1, 4).SetFormula("=1/0", CCellValue::Error(0x07));
         // With no result given, the cell gets <v>0</v> and no type.
         s.Cells(1, 5).SetFormula("=A1");
     },
     "<row r=\"1\"><c r=\"A1\"><f>1/3</f><v>0.25</v></c>"
     "<c r=\"B1\" t=\"str\"><f>\"a&lt;\"&amp;\"b\"</f><v>a&lt;b</v></c>"
     "<c r=\"C1\" t=\"b\"><f>1&lt;2</f><v>1</v></c><c r=\"D1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
     "<c r=\"E1\"><f>A1</f><v>0</v></c></row>",
     "A1:E1"},
    {"a small sheet's array fills its cells without a result, or with an empty text, with zeros",
     [](CWorksheet& s) {
         s.Range(s.Cells(1, 2), s.Cells(2, 3)).SetFormulaArray("=1");
         // Row and column are zero-based: (0, 1) is B1, the array's first cell, which carries the
         // formula together with its text result.
         s.SetFormulaResult(0, 1, CCellValue::Text("x"));
         s.SetFormulaResult(1, 2, CCellValue::Boolean(true));
         // An empty text result is written as 0, like C1, which has none.
         s.SetFormulaResult(1, 1, CCellValue::Text(""));
         // A3 moves the dimension's first column to A, giving A1:C3.
         s.Cells(3, 1).SetValue(CCellValue::Number(1));
     },
     "<row r=\"1\"><c r=\"B1\" t=\"str\"><f t=\"array\" ref=\"B1:C2\">1</f><v>x</v></c><c r=\"C1\"><v>0</v></c></row>"
     "<row r=\"2\"><c r=\"B2\"><v>0</v></c><c r=\"C2\" t=\"b\"><v>1</v></c></row>"
     "<row r=\"3\"><c r=\"A3\"><v>1</v></c></row>",
     "A1:C3"},
    {"a large sheet's array holds its known results only",
     [](CWorksheet& s) {
         // This 100 by 20 range, 2000 cells, is written as a large one: only the cells with a
         // known result appear.
         s.Range(s.Cells(1, 1), s.Cells(100, 20)).SetFormulaArray("=2");
         s.SetFormulaResult(0, 0, CCellValue::Number(2));
         s.SetFormulaResult(50, 3, CCellValue::Error(0x2A));
         // (60, 3) is D61. Its empty text counts as no result, so row 61 is not written.
         s.SetFormulaResult(60, 3, CCellValue::Text(""));
         // A single-cell array gets 0 for its missing result, and row 200 stretches the dimension
         // to A1:T200.
         s.Range(s.Cells(200, 1), s.Cells(200, 1)).SetFormulaArray("=3");
     },
     "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:T100\">2</f><v>2</v></c></row>"
     "<row r=\"51\"><c r=\"D51\" t=\"e\"><v>#N/A</v></c></row>"
     "<row r=\"200\"><c r=\"A200\"><f t=\"array\" ref=\"A200\">3</f><v>0</v></c></row>",
     "A1:T200"},
    {"rows of their own height, with cells and without",
     [](CWorksheet& s) {
         // Heights are in twentieths of a point: 600 is written as ht="30" and 255 as ht="12.75".
         // A height of 300 writes no ht, whether on hidden row 3 or on row 10.
         s.SetRowHeight({0, 600, false});
         s.SetRowHeight({2, 300, true});
         s.SetRowHeight({4, 255, false});
         s.SetRowHeight({9, 300, false});
         s.Cells(1, 1).SetValue(CCellValue::Number(1));
         s.Cells(5, 2).SetValue(CCellValue::Number(5));
         // Rows 3 and 10 have no cells and leave the dimension at A1:B7.
         s.Cells(7, 1).SetValue(CCellValue::Number(7));
     },
     "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\"><v>1</v></c></row>"
     "<row r=\"3\" hidden=\"1\"/><row r=\"5\" ht=\"12.75\" customHeight=\"1\"><c r=\"B5\"><v>5</v></c></row>"
     "<row r=\"7\"><c r=\"A7\"><v>7</v></c></row><row r=\"10\"/>",
     "A1:B7"},
    {"cells with formats, and an empty cell under a link but where a value is",
     [](CWorksheet& s) {
         s.Cells(1, 1).SetValue(CCellValue::Number(1));
         // An empty text becomes a styled cell with no value.
         s.Cells(1, 2).SetValue(CCellValue::Text(""));
         s.Cells(2, 1).SetValue(CCellValue::Empty());
         s.SetCellFormat(0, 0, 2);
         // Linked cells with no value, B2 and XFD4, are written with s="3" and stretch the
         // dimension to A1:XFD4.
         s.SetCellFormat(0, 1, 1);
     },
     "<row r=\"1\"><c r=\"A1\" s=\"9\"><v>1</v></c><c r=\"B1\" s=\"7\"/></row>"
     "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\" s=\"3\"/></row><row r=\"4\"><c r=\"XFD4\" s=\"3\"/></row>",
     "A1:XFD4", {{0, 7, 9}, 3}, {Key(0, 0), Key(1, 1), Key(3, 16383)}},
};

TEST(XlsxSheetData, WritesEachCellWithItsType) {
    for (const SheetCase& c : SHEET_CASES) {
        // A new application per case keeps each sheet and string table apart.
        CApplication app;
        CWorkbook& book = app.AddWorkbook();
        CWorksheet& sheet = book.ActiveSheet();
        c.fill(sheet);
        const Written out = WriteSheet(book, sheet, c.styles, c.links);
        EXPECT_EQ(out.xml, "<sheetData>" + c.xml + "</sheetData>") << c.what;
        EXPECT_EQ(out.dimension, c.dimension) << c.what;
        // No case holds a text long enough to be cut, so none leaves a note.
        EXPECT_EQ(out.notes, std::vector<std::string>{}) << c.what;
    }
}

TEST(XlsxSharedStrings, HoldsTheTextsTheCellsShowEscapedAndKeptFromReadingAsEscapes) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& first = book.ActiveSheet();
    first.Cells(1, 1).SetValue(CCellValue::Text("a<b & \"c\">"));
    // The leading space, like the trailing newline below, makes the text be written with
    // xml:space="preserve".
    first.Cells(1, 2).SetValue(CCellValue::Text(" lead"));
    first.Cells(1, 3).SetValue(CCellValue::Text("gone"));
    // Replacing the text with a number drops "gone" from the table.
    first.Cells(1, 3).SetValue(CCellValue::Number(1));
    CWorksheet& second = book.AddWorksheet(first);
    second.Cells(1, 1).SetValue(CCellValue::Text("line\n"));
    second.Cells(1, 2).SetValue(CCellValue::Text("bell\x07 _x0041_ \xEF\xBF\xBF"));
    second.Cells(1, 3).SetValue(CCellValue::Text(" lead"));
    const CXlsxSharedStrings strings(book);
    std::string xml;
    strings.Write([&xml](std::string_view piece) { xml += piece; });
    // Count is the number of distinct texts, 4. The XML's count="5" also counts the second use of
    // " lead".
    EXPECT_EQ(strings.Count(), 4u);
    EXPECT_GE(strings.SizeBound(), xml.size());
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"5\" uniqueCount=\"4\">"
              "<si><t>a&lt;b &amp; \"c\"&gt;</t></si><si><t xml:space=\"preserve\"> lead</t></si>"
              "<si><t xml:space=\"preserve\">line\n</t></si><si><t>bell_x0007_ _x005F_x0041_ _xFFFF_</t></si></sst>");
}

TEST(XlsxSheetData, ALargeSheetGoesOutInPiecesOfBoundedSize) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& sheet = book.ActiveSheet();
    // Each value n + 0.5 is written in full, so 30000 rows give a sheet far larger than one piece.
    for (int row = 1; row <= 30000; ++row) sheet.Cells(row, 1).SetValue(CCellValue::Number(row + 0.5));
    const Written out = WriteSheet(book, sheet, {});
    EXPECT_GT(out.pieces, 2u);
    // The average piece must stay under 1 << 18 = 262144 bytes.
    EXPECT_LT(out.xml.size() / out.pieces, size_t(1) << 18) << "no piece holds the whole sheet";
    EXPECT_NE(out.xml.find("<row r=\"30000\"><c r=\"A30000\"><v>30000.5</v></c></row></sheetData>"),
              std::string::npos);
}

TEST(XlsxSheetData, ATextThatOutgrowsItsCellIsCutWithANote) {
    // Each control character is written as seven characters: 5000 of them are past a cell's
    // 32767, in a formula's result as in a text.
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    CWorksheet& sheet = book.ActiveSheet();
    // 5000 × 7 = 35000 written characters pass the limit of 32767, so "end" lies beyond the cut.
    const std::string text = std::string(5000, '\x01') + "end";
    sheet.Cells(1, 1).SetValue(CCellValue::Text(text));
    sheet.Cells(1, 2).SetFormula("=\"x\"", CCellValue::Text(text));
    const Written out = WriteSheet(book, sheet, {});
    EXPECT_EQ(out.xml.find("end"), std::string::npos);
    // Notes name the cell from one and the sheet by name, in the order the cells were written.
    EXPECT_EQ(out.notes, (std::vector<std::string>{"The text of cell A1 on sheet Sheet1 was cut to fit an .xlsx cell.",
                                                   "The text of cell B1 on sheet Sheet1 was cut to fit an .xlsx cell."}));
}

}  // namespace
