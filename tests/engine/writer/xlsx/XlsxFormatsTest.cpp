/*
 * Saves a workbook filled with formats, and each sheet-defaults case, to .xlsx and compares what
 * the dump helpers read back with the expected text.
 */
#include "writer/xlsx/XlsxFormats.h"

#include <gtest/gtest.h>

#include "support/FormattedWorkbook.h"
#include "support/TestFiles.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

namespace {

TEST(XlsxFormats, TheLookOfTheCellsComesBackThroughOpenpyxl) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    FillFormattedWorkbook(book);
    book.SaveAs(dir.File("out.xlsx"));
    EXPECT_EQ(DumpFormats(dir.File("out.xlsx")), FormattedWorkbookDump());
}

TEST(XlsxFormats, DefaultSizesComeBackThroughOpenpyxl) {
    for (const SheetDefaultsCase& c : SheetDefaultsCases()) {
        // A fresh scratch folder each round keeps one case's file from being read back for the
        // next.
        CScratchDir dir;
        EXPECT_EQ(SavedSheetDefaults(c.defaults, dir.File("out.xlsx")), c.lines) << c.name;
    }
}

}  // namespace
