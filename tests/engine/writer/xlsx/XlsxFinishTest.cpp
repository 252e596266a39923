#include "writer/xlsx/XlsxFinish.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkXlsxWorkbook, MarksTheDateSystemAndTheVeryHiddenSheets) {
    // libxlsxwriter writes no date system and knows hidden sheets only.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<workbook xmlns=\"x\"><fileVersion appName=\"xl\"/>"
        "<workbookPr defaultThemeVersion=\"124226\"/><bookViews/><sheets>"
        "<sheet name=\"a\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
        "<sheet name=\"state=&quot;hidden&quot;\" sheetId=\"2\" r:id=\"rId2\"/>"
        "<sheet name=\"c\" sheetId=\"3\" state=\"hidden\" r:id=\"rId3\"/></sheets></workbook>";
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
        const std::optional<XlsxSheetPart> part = SplitXlsxSheetPart(c.xml, "B2:C9");
        ASSERT_EQ(part.has_value(), !c.head.empty()) << c.what;
        if (!part) continue;
        EXPECT_EQ(part->head, c.head) << c.what;
        EXPECT_EQ(part->tail, c.tail) << c.what;
    }
}

}  // namespace
