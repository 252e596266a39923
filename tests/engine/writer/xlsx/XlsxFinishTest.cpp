/*
 * Checks three rewrites of parts libxlsxwriter has already written. MarkXlsxWorkbook adds the date
 * system and very hidden sheet states. MarkXlsxStyles swaps the first font for the workbook's
 * default font. SplitXlsxSheetPart cuts a worksheet around its cell data. Each takes a whole part
 * as a string and is compared with the input edited by hand.
 */
#include "writer/xlsx/XlsxFinish.h"

#include <gtest/gtest.h>

#include "biff/CellFormat.h"

namespace {

TEST(MarkXlsxWorkbook, MarksTheDateSystemAndTheVeryHiddenSheets) {
    // libxlsxwriter writes no date system and knows hidden sheets only.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<workbook xmlns=\"x\"><fileVersion appName=\"xl\"/>"
        "<workbookPr defaultThemeVersion=\"124226\"/><bookViews/><sheets>"
        "<sheet name=\"a\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
        "<sheet name=\"state=&quot;hidden&quot;\" sheetId=\"2\" r:id=\"rId2\"/>"
        "<sheet name=\"c\" sheetId=\"3\" state=\"hidden\" r:id=\"rId3\"/></sheets></workbook>";
    // veryHidden follows sheet order, and an empty list changes no state. Offset 11 is the length
    // of "<workbookPr", so date1904 becomes the first attribute. 14 is the length of
    // state="hidden". The second sheet's name holds escaped quotes that must not be read as an
    // attribute.
    const struct {
        bool date1904;
        std::vector<bool> veryHidden;
        std::string want;
    } cases[] = {
        {false, {false, false, false}, xml},
        {true, {}, std::string(xml).insert(xml.find("<workbookPr") + 11, " date1904=\"1\"")},
        // The second sheet is visible: the third's state is not taken for its own.
        {false, {false, true, true}, std::string(xml).replace(xml.rfind("state=\"hidden\""), 14, "state=\"veryHidden\"")},
        {false, {true, false, false}, std::string(xml).replace(xml.find("state=\"hidden\""), 14, "state=\"veryHidden\"")},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkXlsxWorkbook(xml, c.date1904, c.veryHidden), c.want);
}

TEST(MarkXlsxStyles, TheWorkbooksDefaultFontBecomesTheFirst) {
    const std::string head = "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0\"/></numFmts>"
                             "<fonts count=\"2\">";
    const std::string calibri =
        "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>";
    const std::string tail = "<font><b/><sz val=\"14\"/><name val=\"Arial\"/></font></fonts><fills/></styleSheet>";
    // A default CCellFont comes out as Arial size 10. For odd, a height of 210 gives 210 / 20 =
    // 10.5 points, and weight 700 brings <b/>.
    CCellFont plain;
    CCellFont odd;
    odd.name = "Q&A \"Sans\"";
    odd.height = 210;
    odd.weight = 700;
    odd.italic = true;
    const struct { const char* name; std::string xml; CCellFont font; std::string want; } cases[] = {
        {"Arial 10", head + calibri + tail, plain,
         head + "<font><sz val=\"10\"/><color theme=\"1\"/><name val=\"Arial\"/><family val=\"2\"/></font>" + tail},
        {"a bold italic face to escape, 10.5 points", head + calibri + tail, odd,
         head + "<font><b/><i/><sz val=\"10.5\"/><color theme=\"1\"/><name val=\"Q&amp;A &quot;Sans&quot;\"/>"
                "<family val=\"2\"/></font>" + tail},
        {"no fonts: nothing changes", "<styleSheet><fills/></styleSheet>", plain, "<styleSheet><fills/></styleSheet>"},
    };
    // Only the first font is rewritten: scheme is dropped, color and family stay, and the name is
    // escaped. The second font and the count are untouched.
    for (const auto& c : cases) EXPECT_EQ(MarkXlsxStyles(c.xml, c.font), c.want) << c.name;
}

TEST(SplitXlsxSheetPart, CutsAroundTheCellsAndNamesTheirDimension) {
    const struct {
        const char* what;
        std::string xml;
        std::string head, tail;  // "" and "" for no cut
    } cases[] = {
        {"no cells", "<worksheet><dimension ref=\"A1\"/><cols/><sheetData/><pageMargins/></worksheet>",
         "<worksheet><dimension ref=\"B2:C9\"/><cols/>", "<pageMargins/></worksheet>"},
        {"the library's own cells", "<worksheet><dimension ref=\"D3\"/><sheetData><row r=\"3\"/></sheetData></worksheet>",
         "<worksheet><dimension ref=\"B2:C9\"/>", "</worksheet>"},
        {"no dimension", "<worksheet><sheetData/></worksheet>", "", ""},
        {"no cells element", "<worksheet><dimension ref=\"A1\"/></worksheet>", "", ""},
        {"cells cut short", "<worksheet><dimension ref=\"A1\"/><sheetData><row r=\"3\"/>", "", ""},
    };
    for (const auto& c : cases) {
        // The head ends before sheetData with its dimension set to the given range, and the tail
        // starts after sheetData, empty or not. A missing dimension, a missing sheetData or an
        // unclosed sheetData gives no value.
        const std::optional<XlsxSheetPart> part = SplitXlsxSheetPart(c.xml, "B2:C9");
        ASSERT_EQ(part.has_value(), !c.head.empty()) << c.what;
        if (!part) continue;
        EXPECT_EQ(part->head, c.head) << c.what;
        EXPECT_EQ(part->tail, c.tail) << c.what;
    }
}

}  // namespace
