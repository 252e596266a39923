/*
 * Tests save formatted workbooks as .xls, read them back through a dump helper and compare the
 * results. They also check how XfWords packs one format.
 */
#include "writer/xls/XlsFormats.h"

#include <gtest/gtest.h>

#include "support/FormattedWorkbook.h"
#include "support/TestFiles.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

namespace {

TEST(XlsFormats, TheLookOfTheCellsComesBackThroughXlrd) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    // The BIFF8 size keeps the book's grid within what a .xls sheet holds.
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    FillFormattedWorkbook(book);
    book.SaveAs(dir.File("out.xls"));
    EXPECT_EQ(DumpFormats(dir.File("out.xls")), FormattedWorkbookDump());
}

TEST(XlsFormats, DefaultSizesComeBackThroughXlrd) {
    for (const SheetDefaultsCase& c : SheetDefaultsCases()) {
        CScratchDir dir;
        EXPECT_EQ(SavedSheetDefaults(c.defaults, dir.File("out.xls")), c.lines) << c.name;
    }
}

TEST(XlsFormats, XfWordsPackEveryAttributeInItsField) {
    CCellFormat f;
    f.locked = false;
    f.hidden = true;
    f.horizontal = 7;
    f.wrap = true;
    f.vertical = 4;
    f.rotation = 255;
    f.indent = 15;
    f.shrink = true;
    f.borders = {CBorderLine{13, 63}, CBorderLine{1, 8}, CBorderLine{2, 9}, CBorderLine{7, 64}};
    f.pattern = 18;
    f.patternColour = 10;
    f.backgroundColour = 65;
    // The first two words are the 6 and 164 passed in. Every attribute is set away from its
    // default, so a wrong shift or mask in any field changes one of the other words.
    const std::array<uint16_t, 10> want = {6,      164,    0x0002, 0xFF4F, 0xFC1F,
                                           0x721D, 0x043F, 0x2009, 0x4800, 0x208A};
    EXPECT_EQ(CXlsFormatTable::XfWords(f, 6, 164), want);
}

}  // namespace
