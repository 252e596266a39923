/*
 * Turns an in-memory workbook into the writer's description of it and saves that as an XLS file.
 * DescribeSheet walks each sheet's stored rows in order and sorts every cell into a constant, a
 * formula or an array formula. WriteXlsFile checks, orders and writes that description, and any
 * error code it returns becomes a CEngineException carrying a readable reason.
 */
#include "writer/XlsSave.h"

#include "common/EngineError.h"
#include "writer/FormulaCompiler.h"
#include "writer/FormulaParser.h"
#include "writer/Workbook.h"
#include "writer/XlsWriter.h"

namespace {

// XLS_OK and any value outside the enum fall through to the generic text.
const char* XlsErrorText(XlsError error) {
    switch (error) {
        case XLS_SHEET_COUNT: return "the workbook has no sheet or too many";
        case XLS_BAD_SHEET_NAME: return "a sheet name cannot be stored";
        case XLS_CELL_OUT_OF_RANGE: return "a cell lies beyond 65536 rows and 256 columns";
        case XLS_DUPLICATE_CELL: return "two cells share one place";
        case XLS_BAD_VALUE: return "a value cannot be stored";
        case XLS_TEXT_TOO_LONG: return "a text is longer than 32767 characters";
        case XLS_BAD_FORMULA: return "a formula is too long";
        case XLS_BAD_ARRAY: return "an array formula does not fit its range";
        case XLS_BAD_EXTERN_SHEET: return "a formula names a sheet that does not exist";
        case XLS_WRITE_FAILED: return "the file cannot be written";
        case XLS_OK: break;
    }
    return "unknown fault";
}

// Whatever the parser or compiler throws reaches the caller; AddFormulaCell catches
// CEngineException from it.
CXlsFormula Compile(const std::string& text, FormulaKind kind) {
    CompiledFormula compiled = CompileFormula(CFormulaParser::Parse(text), kind);
    return {std::move(compiled.rgce), std::move(compiled.rgcb)};
}

/// A stored value as the writer takes it.
CCellValue ConstantOf(const CWorksheet& sheet, uint32_t row, const StoredCell& cell) {
    return cell.kind == CellKind::Blank ? CCellValue::Empty() : sheet.GetValue(row, cell.column);
}

/// Adds one formula cell. A formula that was accepted when it was put compiles; should it
/// not, its last known result keeps the cell rather than losing the whole file.
void AddFormulaCell(CXlsSheet& out, const CWorksheet& sheet, uint32_t row, const StoredCell& cell) {
    // The cell starts as a plain value holding the cached result, so a failed compile still leaves
    // something to write.
    CXlsCell xls{uint16_t(row), cell.column, XLS_NO_FORMULA, sheet.FormulaResult(cell.index)};
    try {
        const CompiledFormula& kept = sheet.FormulaTokens(cell.index);
        // Tokens kept from an earlier compile are reused; only an empty token list forces the text
        // to be compiled again.
        out.m_formulas.push_back(kept.rgce.empty() ? Compile(sheet.FormulaText(cell.index), FormulaKind::Cell)
                                                   : CXlsFormula{kept.rgce, kept.rgcb});
        xls.m_nFormula = uint32_t(out.m_formulas.size() - 1);
    } catch (const CEngineException&) {
        // A failed formula with no cached result drops the cell entirely; otherwise the result is
        // written as a constant.
        if (xls.m_value.kind == CCellValue::VT_EMPTY) return;
    }
    out.m_cells.push_back(std::move(xls));
}

/// Adds an array formula once, from the cell at its top left corner.
void AddArrayFormula(CXlsSheet& out, const CWorksheet& sheet, uint32_t row, const StoredCell& cell) {
    const ArrayFormula& a = sheet.Array(cell.index);
    // Every other cell of the range is skipped, because the writer creates one cell for each cell
    // of the stored range.
    if (a.firstRow != row || a.firstColumn != cell.column) return;
    out.m_arrays.push_back({uint16_t(a.firstRow), uint16_t(a.lastRow), uint16_t(a.firstColumn),
                            uint16_t(a.lastColumn), Compile(a.text, FormulaKind::Array), a.results});
}

CXlsSheet DescribeSheet(const CWorksheet& sheet) {
    CXlsSheet out{sheet.GetName(), {}, {}, {}};
    out.m_cells.reserve(sheet.CellCount());
    const auto& rows = sheet.Rows();
    // A row's index in Rows() is its row number, cut to 16 bits when stored.
    for (uint32_t row = 0; row < rows.size(); ++row) {
        for (const StoredCell& cell : rows[row]) {
            if (cell.kind == CellKind::Formula) AddFormulaCell(out, sheet, row, cell);
            else if (cell.kind == CellKind::ArrayPart) AddArrayFormula(out, sheet, row, cell);
            else out.m_cells.push_back({uint16_t(row), cell.column, XLS_NO_FORMULA, ConstantOf(sheet, row, cell)});
        }
    }
    return out;
}

}  // namespace

void WriteXls(const CWorkbook& workbook, const std::string& path) {
    CXlsWorkbook book;
    // Sheets keep workbook order, and the first one is written as the active sheet.
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i) book.m_sheets.push_back(DescribeSheet(workbook.SheetAt(i)));
    const XlsError error = WriteXlsFile(path, book);
    if (error != XLS_OK) throw CEngineException(std::string("cannot save the workbook: ") + XlsErrorText(error));
}
