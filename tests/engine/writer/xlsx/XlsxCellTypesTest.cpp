/*
 * Checks the text and streaming helpers used when writing xlsx parts. XlsxSafeText is tested on a
 * table of inputs and expected outputs. CXlsxCellRetyper and CXlsxDate1904Marker are each driven
 * by repeated Feed calls and then Finish. Both streaming tests cut one XML text into pieces of
 * several sizes and expect the same output every time, so any state kept between Feed calls is
 * tried at each cut point.
 */
#include "writer/xlsx/XlsxCellTypes.h"

#include <gtest/gtest.h>

namespace {

// Control characters other than tab and newline, carriage return and NUL included, become _xHHHH_.
// A literal _xHHHH_ with four hex digits in either case has its underscore written as _x005F_, so
// it cannot read back as an escape. Near misses, markup characters and the eighth case's multibyte
// bytes pass untouched, while the last case's sequences are escaped.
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

/// Feeds xml to a retyper in pieces of the given size and returns all it wrote.
std::string Retype(const std::vector<XlsxTypedValue>& values, std::string_view xml, size_t piece) {
    CXlsxCellRetyper retyper(values);
    std::string out;
    // The last piece may be short because substr clamps at the end, and Finish comes after the
    // last Feed as the expected output assumes.
    for (size_t at = 0; at < xml.size(); at += piece) retyper.Feed(xml.substr(at, piece), out);
    retyper.Finish(out);
    return out;
}

// Puts a zero-based row above a 16-bit column, so Key(1, 27), cell AB2, is 65536 + 27 = 65563.
uint64_t Key(uint32_t row, uint32_t column) {
    return uint64_t(row) << 16 | column;
}

// In the expected text, B1 keeps its formula but becomes t="b" with value 1, and A2 keeps its
// style and gains t="e". AB2 gains t="str" with its text escaped, and the empty C10 element is
// opened to hold a value. Cells without an entry, and F1 which the sheet lacks, keep their bytes.
TEST(XlsxCellRetyper, GivesTheNamedCellsTheirTypeWhereverTheBytesAreCut) {
    const std::string text = "a<b";
    const std::vector<XlsxTypedValue> values = {
        {Key(0, 1), CCellValue::VT_BOOL, 1, nullptr},      // B1, a formula
        {Key(0, 5), CCellValue::VT_ERROR, 0x07, nullptr},  // F1, not in the sheet: skipped
        {Key(1, 0), CCellValue::VT_ERROR, 0x2A, nullptr},  // A2, a number with a style
        {Key(1, 27), CCellValue::VT_BSTR, 0, &text},       // AB2, an array formula
        {Key(9, 2), CCellValue::VT_BOOL, 0, nullptr},      // C10, an empty element
    };
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<worksheet><cols><col min=\"1\"/></cols><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"str\"><f>1&lt;2</f><v>0</v></c>"
        "<c r=\"G1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>0</v></c>"
        "<c r=\"AB2\"><f t=\"array\" ref=\"AB2:AC3\">T(1)</f><v>0</v></c></row>"
        "<row r=\"10\"><c r=\"C10\" s=\"1\"/><c r=\"D10\" s=\"1\"/></row>"
        "</sheetData></worksheet>";
    const std::string expected =
        "<?xml version=\"1.0\"?>\n<worksheet><cols><col min=\"1\"/></cols><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"b\"><f>1&lt;2</f><v>1</v></c>"
        "<c r=\"G1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"3\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"AB2\" t=\"str\"><f t=\"array\" ref=\"AB2:AC3\">T(1)</f><v>a&lt;b</v></c></row>"
        "<row r=\"10\"><c r=\"C10\" s=\"1\" t=\"b\"><v>0</v></c><c r=\"D10\" s=\"1\"/></row>"
        "</sheetData></worksheet>";
    // Pieces of 1, 2 and 3 bytes cut every tag and attribute at each point.
    for (const size_t piece : {xml.size(), size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)})
        EXPECT_EQ(Retype(values, xml, piece), expected) << "in pieces of " << piece;
}

TEST(XlsxCellRetyper, WithoutValuesPassesEveryByte) {
    const std::string xml =
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><f>X</f><v>y</v></c></row></sheetData>";
    for (const size_t piece : {xml.size(), size_t(1), size_t(5)}) EXPECT_EQ(Retype({}, xml, piece), xml);
}

TEST(XlsxDate1904Marker, MarksTheWorkbookPropertiesWhereverTheBytesAreCut) {
    // libxlsxwriter writes no date system, so a 1904 workbook's part gets it afterwards;
    // an element cut between two pieces must still be found, and found once.
    const std::string xml = "<?xml version=\"1.0\"?>\n<workbook xmlns=\"x\"><fileVersion appName=\"xl\"/>"
                            "<workbookPr defaultThemeVersion=\"124226\"/><bookViews/></workbook>";
    const std::string expected = "<?xml version=\"1.0\"?>\n<workbook xmlns=\"x\"><fileVersion appName=\"xl\"/>"
                                 "<workbookPr date1904=\"1\" defaultThemeVersion=\"124226\"/><bookViews/></workbook>";
    for (const size_t piece : {xml.size(), size_t(1), size_t(3), size_t(10), size_t(64)}) {
        CXlsxDate1904Marker marker;
        std::string out;
        for (size_t at = 0; at < xml.size(); at += piece) marker.Feed(std::string_view(xml).substr(at, piece), out);
        marker.Finish(out);
        EXPECT_EQ(out, expected) << "in pieces of " << piece;
    }
}

}  // namespace
