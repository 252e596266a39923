#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/CellValue.h"
#include "writer/XlsSource.h"

// A plain description of a workbook for the Excel 97-2003 (BIFF8) writer, held in memory:
// the simple way to hand it a workbook (the application's own save reads its cells through
// CXlsSheetSource instead, without copying them).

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

/// Why a workbook cannot be written as BIFF8; XLS_OK when it can.
enum XlsError : uint8_t {
    XLS_OK,
    XLS_SHEET_COUNT,        // no sheet, or more than a workbook can list
    XLS_BAD_SHEET_NAME,     // empty, longer than 31 characters, or holding : \ / ? * [ ]
    XLS_CELL_OUT_OF_RANGE,  // a column beyond 255, or an array range turned inside out
    XLS_DUPLICATE_CELL,     // two cells, or a cell and an array formula, at one position
    XLS_BAD_VALUE,          // a number that is not finite, or an unknown error code
    XLS_TEXT_TOO_LONG,      // more than 32767 characters
    XLS_BAD_FORMULA,        // a formula index out of range, or tokens too long for a record
    XLS_BAD_ARRAY,          // a cached result outside its array's range
    XLS_BAD_EXTERN_SHEET,   // a 3-D sheet range beyond the sheets, or too many of them
    XLS_TOO_LARGE,          // more cells than a stream of 4 GB can hold
    XLS_WRITE_FAILED,       // the file could not be written
};

/// Writes book as an Excel 97-2003 file (a compound file holding the workbook stream) at
/// path, which is created or replaced. The stream goes to the file as it is made, so the
/// memory a save takes does not grow with the workbook. Returns XLS_OK, or the first reason
/// the book cannot be written: a book the format cannot hold leaves path untouched, a write
/// that fails half way leaves a part (the application saves under a temporary name).
XlsError WriteXlsFile(const std::string& path, const CXlsBook& book);
/// The same for a workbook described in memory.
XlsError WriteXlsFile(const std::string& path, const CXlsWorkbook& book);
