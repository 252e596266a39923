// Writes a large generated workbook for whole-run timings:
//   make-workbook PATH ROWS
// Each row holds eight numbers, two texts and a formula, like a typical data sheet.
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
    CWorksheet* sheet = &book.ActiveSheet();
    for (long r = 0, sheetRow = 0; r < rows; ++r, ++sheetRow) {
        if (sheetRow == 60000) {  // a .xls sheet ends at 65,536 rows
            sheet = &book.AddWorksheet(*sheet);
            sheetRow = 0;
        }
        for (int c = 0; c < 8; ++c)
            sheet->Cells(sheetRow + 1, c + 1).SetValue(CCellValue::Number(double(r) * 1.25 + c / 7.0));
        sheet->Cells(sheetRow + 1, 9).SetValue(CCellValue::Text("item " + std::to_string(r)));
        sheet->Cells(sheetRow + 1, 10).SetValue(CCellValue::Text("group " + std::to_string(r % 97)));
        const std::string row = std::to_string(sheetRow + 1);
        sheet->Cells(sheetRow + 1, 11).SetFormula("=A" + row + "+B" + row + "*2", CCellValue::Number(0));
    }
    book.SaveAs(argv[1]);
    return 0;
}
