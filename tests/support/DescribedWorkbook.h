#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "biff/CellValue.h"
#include "writer/xls/XlsSource.h"
#include "writer/xls/XlsWriter.h"

// A plain description of a workbook for the Excel 97-2003 (BIFF8) writer, held in memory:
// the simple way for tests and benchmarks to hand it a workbook (the application's own save
// reads its cells through CXlsSheetSource instead, without copying them).

/// A formula already compiled to BIFF8: its token bytes and the extra data that follows
/// them for array constants (tArray); the writer stores both unchanged.
struct CXlsFormula {
    std::vector<uint8_t> m_tokens;
    std::vector<uint8_t> m_extra;
};

/// Marks a cell that holds a constant rather than a formula.
constexpr uint32_t XLS_NO_FORMULA = 0xFFFFFFFF;

/// One cell. For a constant, m_value is the value and VT_EMPTY writes a blank cell. For a
/// formula, m_nFormula indexes the sheet's m_formulas and m_value is the cached result,
/// VT_EMPTY meaning that none was computed.
struct CXlsCell {
    uint16_t m_nRow = 0;  // 0..65535
    uint16_t m_nCol = 0;  // 0..255
    uint32_t m_nFormula = XLS_NO_FORMULA;
    CCellValue m_value;
};

/// The cached result of one cell of an array formula.
struct CXlsArrayResult {
    uint16_t m_nRow = 0;
    uint16_t m_nCol = 0;
    CCellValue m_value;
};

/// An array formula entered over a range: one formula for all its cells, and the cached
/// results of those cells that have one, in any order.
struct CXlsArrayFormula {
    uint16_t m_nFirstRow = 0;
    uint16_t m_nLastRow = 0;
    uint16_t m_nFirstCol = 0;
    uint16_t m_nLastCol = 0;
    CXlsFormula m_formula;
    std::vector<CXlsArrayResult> m_results;
};

/// A worksheet: its name (UTF-8) and its cells in any order, at most one per position. The
/// cells of array formulas are not listed in m_cells; the writer makes them.
struct CXlsSheet {
    std::string m_name;
    std::vector<CXlsCell> m_cells;
    std::vector<CXlsFormula> m_formulas;
    std::vector<CXlsArrayFormula> m_arrays;
};

/// A workbook: its sheets in tab order (the first is the active one) and the sheet ranges
/// that 3-D references use, empty when no formula refers to another sheet.
struct CXlsWorkbook {
    std::vector<CXlsSheet> m_sheets;
    std::vector<CXlsExternSheet> m_externSheets;
};

/// Writes a workbook described in memory as WriteXlsFile writes any workbook; also refuses
/// what the description alone can get wrong (a formula index out of range, an array result
/// outside its range).
XlsError WriteXlsFile(const std::string& path, const CXlsWorkbook& book);
