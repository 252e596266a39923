#include "writer/xls/XlsSave.h"

#include <gtest/gtest.h>

#include "common/EngineError.h"
#include "support/TestFiles.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

namespace {

/// What xlrd reads from a .xls file, one line per sheet and per cell.
std::string ReadWithXlrd(const std::string& path) {
    int rc = -1;
    const std::string out = RunCommand(std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS + "/xlrd_dump.py' '" +
                                           path + "'",
                                       rc);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

TEST(XlsSave, TheApplicationsWorkbookComesBackThroughAnIndependentReader) {
    CScratchDir dir;
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    CWorksheet& sheet = book.ActiveSheet();
    sheet.SetName("Donn\xC3\xA9" "es");
    sheet.Cells(1, 1).SetValue(CCellValue::Number(2.5));
    sheet.Cells(1, 2).SetValue(CCellValue::Text("=not a formula"));
    sheet.Cells(1, 3).SetValue(CCellValue::Boolean(true));
    sheet.Cells(1, 4).SetValue(CCellValue::Error(0x07));
    sheet.Cells(1, 5).SetValue(CCellValue::Empty());
    sheet.Cells(2, 1).SetFormula("=A1*2", CCellValue::Number(5));
    sheet.Cells(2, 2).SetFormula("=\"a\"&\"b\"", CCellValue::Text("ab"));
    sheet.Range(sheet.Cells(3, 1), sheet.Cells(4, 1)).SetFormula("=A1+1");
    sheet.Range(sheet.Cells(6, 1), sheet.Cells(6, 2)).SetFormulaArray("=A1:B1");
    book.AddWorksheet(sheet).Cells(65536, 256).SetValue(CCellValue::Number(7));
    book.SaveAs(dir.File("out.xls"));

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
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.xls"});
}

TEST(XlsSave, FormulasTheFileCannotHoldAreRefusedWhenPut) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(BIFF8_SHEET_SIZE);
    const std::string longText(300, 'x');
    EXPECT_THROW(book.ActiveSheet().Cells(1, 1).SetFormula("=\"" + longText + "\""), CEngineException);
    EXPECT_THROW(book.ActiveSheet().Cells(1, 257), CEngineException);
    book.ActiveSheet().Cells(1, 1).SetFormula("=\"" + std::string(255, 'x') + "\"");
}

}  // namespace
