// Writes a large generated workbook for whole-run timings:
//   make-workbook PATH ROWS
// Each row holds eight numbers, two texts and a formula, like a typical data sheet; each sheet
// has a bold header row, a column of dates, one of amounts in dollars and widths of its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-workbook PATH ROWS\n");
        return 2;
    }
    const long rows = std::strtol(argv[2], nullptr, 10);
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    book.SetSheetSize(SheetSizeForPath(argv[1]));
    book.SetDefaultFont(CCellFont{});
    CCellFormat bold, date, dollars;
    bold.font.weight = 700;
    date.numberFormat = "yyyy-mm-dd";
    dollars.numberFormat = "\"$\"#,##0.00";
    const uint16_t boldFormat = book.AddFormat(bold), dateFormat = book.AddFormat(date);
    const uint16_t dollarFormat = book.AddFormat(dollars);
    CWorksheet* sheet = &book.ActiveSheet();
    for (long r = 0, sheetRow = 0; r < rows; ++r, ++sheetRow) {
        if (sheetRow == 60000 || r == 0) {  // a .xls sheet ends at 65,536 rows
            if (r != 0) sheet = &book.AddWorksheet(*sheet);
            for (uint32_t c = 0; c < 11; ++c) {
                sheet->Cells(1, c + 1).SetValue(CCellValue::Text("column " + std::to_string(c + 1)));
                sheet->SetCellFormat(0, c, boldFormat);
            }
            sheet->SetColumnWidth({0, 10, 12 * 256, false});
            sheetRow = 1;
        }
        for (int c = 0; c < 8; ++c)
            sheet->Cells(sheetRow + 1, c + 1).SetValue(CCellValue::Number(double(r) * 1.25 + c / 7.0));
        sheet->SetCellFormat(uint32_t(sheetRow), 1, dateFormat);
        sheet->SetCellFormat(uint32_t(sheetRow), 2, dollarFormat);
        sheet->Cells(sheetRow + 1, 9).SetValue(CCellValue::Text("item " + std::to_string(r)));
        sheet->Cells(sheetRow + 1, 10).SetValue(CCellValue::Text("group " + std::to_string(r % 97)));
        const std::string row = std::to_string(sheetRow + 1);
        sheet->Cells(sheetRow + 1, 11).SetFormula("=A" + row + "+B" + row + "*2", CCellValue::Number(0));
    }
    book.SaveAs(argv[1]);
    return 0;
}
