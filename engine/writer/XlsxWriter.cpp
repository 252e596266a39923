#include "writer/XlsxWriter.h"

#include <xlsxwriter.h>
#include <memory>

#include "common/EngineError.h"
#include "writer/Workbook.h"

namespace {

/// Frees a libxlsxwriter workbook that was not closed, when writing stops half way.
struct LxwWorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using LxwWorkbookPtr = std::unique_ptr<lxw_workbook, LxwWorkbookFree>;

void Check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR)
        throw CEngineException(std::string("cannot write ") + what + ": " + lxw_strerror(error));
}

/// The sheet writing context: one libxlsxwriter sheet and the format blank cells need.
struct SheetOutput {
    const CWorkbook& workbook;
    const CWorksheet& sheet;
    lxw_worksheet* target;
    lxw_format* blankFormat;
};

/// Writes a formula with its last known result, so that readers which do not compute
/// formulas still see the value.
void WriteFormulaCell(const SheetOutput& out, uint32_t row, uint16_t column, uint32_t index) {
    const char* text = out.sheet.FormulaText(index).c_str();
    const CCellValue& result = out.sheet.FormulaResult(index);
    switch (result.kind) {
        case CCellValue::VT_R8:
            Check(worksheet_write_formula_num(out.target, row, column, text, nullptr, result.number), "a formula");
            return;
        case CCellValue::VT_BSTR:
            Check(worksheet_write_formula_str(out.target, row, column, text, nullptr, result.text.c_str()),
                  "a formula");
            return;
        case CCellValue::VT_ERROR:
            Check(worksheet_write_formula_str(out.target, row, column, text, nullptr,
                                              ErrorValueText(result.error)),
                  "a formula");
            return;
        default:
            Check(worksheet_write_formula(out.target, row, column, text, nullptr), "a formula");
            return;
    }
}

void WriteCell(const SheetOutput& out, uint32_t row, const StoredCell& cell) {
    const lxw_col_t column = cell.column;
    switch (cell.kind) {
        // A blank cell without a format would be dropped; a plain format keeps it in the file.
        case CellKind::Blank:
            Check(worksheet_write_blank(out.target, row, column, out.blankFormat), "a blank cell");
            break;
        case CellKind::Number:
            Check(worksheet_write_number(out.target, row, column, cell.number, nullptr), "a number");
            break;
        case CellKind::Text:
            Check(worksheet_write_string(out.target, row, column, out.workbook.Text(cell.index).c_str(),
                                         nullptr),
                  "text");
            break;
        case CellKind::Boolean:
            Check(worksheet_write_boolean(out.target, row, column, cell.code, nullptr), "a boolean");
            break;
        case CellKind::Error: {
            // The writer has no error cell; a formula that is the error constant, with the
            // error as its result, shows and computes as the error value itself.
            const std::string text = ErrorValueText(cell.code);
            Check(worksheet_write_formula_str(out.target, row, column, ("=" + text).c_str(), nullptr,
                                              text.c_str()),
                  "an error value");
            break;
        }
        case CellKind::Formula:
            WriteFormulaCell(out, row, column, cell.index);
            break;
        case CellKind::ArrayPart: {
            const ArrayFormula& a = out.sheet.Array(cell.index);
            if (a.firstRow != row || a.firstColumn != column) break;  // written once, from its first cell
            Check(worksheet_write_array_formula(out.target, a.firstRow, lxw_col_t(a.firstColumn), a.lastRow,
                                                lxw_col_t(a.lastColumn), a.text.c_str(), nullptr),
                  "an array formula");
            break;
        }
    }
}

}  // namespace

void WriteXlsx(const CWorkbook& workbook, const std::string& path) {
    LxwWorkbookPtr output(workbook_new(path.c_str()));
    if (!output) throw CEngineException("cannot start writing " + path);
    lxw_format* blankFormat = workbook_add_format(output.get());
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) {
        const CWorksheet& sheet = workbook.SheetAt(i);
        lxw_worksheet* target = workbook_add_worksheet(output.get(), sheet.GetName().c_str());
        if (target == nullptr) throw CEngineException("cannot add sheet " + sheet.GetName());
        const SheetOutput out{workbook, sheet, target, blankFormat};
        const auto& rows = sheet.Rows();
        for (uint32_t row = 0; row < rows.size(); ++row) {
            for (const StoredCell& cell : rows[row]) WriteCell(out, row, cell);
        }
    }
    const lxw_error closed = workbook_close(output.release());
    Check(closed, path.c_str());
}
