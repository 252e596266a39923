#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/CellValue.h"

// The input of the Excel 97-2003 (BIFF8) writer: a plain description of a workbook that the
// application fills from its own model, so the writer depends on nothing above it.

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

/// An array formula entered over a range: one formula for all its cells, and each cell's
/// cached result in row-major order (empty when none was computed).
struct CXlsArrayFormula {
    uint16_t m_nFirstRow = 0;
    uint16_t m_nLastRow = 0;
    uint16_t m_nFirstCol = 0;
    uint16_t m_nLastCol = 0;
    CXlsFormula m_formula;
    std::vector<CCellValue> m_results;
};

/// A worksheet: its name (UTF-8) and its cells in any order, at most one per position. The
/// cells of array formulas are not listed in m_cells; the writer makes them.
struct CXlsSheet {
    std::string m_name;
    std::vector<CXlsCell> m_cells;
    std::vector<CXlsFormula> m_formulas;
    std::vector<CXlsArrayFormula> m_arrays;
};

/// A range of sheets that 3-D tokens (tRef3d, tArea3d, ...) name by their index into the
/// workbook's m_externSheets.
struct CXlsExternSheet {
    uint16_t m_nFirstSheet = 0;
    uint16_t m_nLastSheet = 0;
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
    XLS_BAD_ARRAY,          // the cached results do not match the array's size
    XLS_BAD_EXTERN_SHEET,   // a 3-D sheet range beyond the sheets, or too many of them
    XLS_WRITE_FAILED,       // the file could not be written
};

/// Builds the BIFF8 "Workbook" stream of book into stream. Returns XLS_OK, or the first
/// reason the book cannot be written, leaving stream empty.
XlsError BuildXlsStream(const CXlsWorkbook& book, std::vector<uint8_t>& stream);

/// Writes book as an Excel 97-2003 file (a compound file holding the workbook stream) at
/// path, which is created or replaced. Returns XLS_OK or why it could not.
XlsError WriteXlsFile(const std::string& path, const CXlsWorkbook& book);
