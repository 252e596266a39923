/*
 * Stores a worksheet's cells sparsely, as one column-sorted vector of StoredCell per row. Texts
 * are interned in the workbook, while formulas, their cached results and their tokens sit in
 * parallel per-sheet vectors that a cell's index selects. Every write goes through PlaceCell,
 * which finds or inserts the cell and counts new ones; reads find cells with FindCell's binary
 * search. An array formula is kept whole in m_arrays, and each cell it covers is marked ArrayPart
 * pointing at it, so GetValue and SetFormulaResult find that cell's result by its offset within
 * the rectangle. Cells checks 1-based coordinates against the workbook's sheet size, while the
 * 0-based store methods do no bounds check of their own.
 */
#include "writer/Worksheet.h"

#include <algorithm>
#include <cmath>

#include "common/EngineError.h"
#include "writer/Range.h"
#include "writer/Utf8.h"
#include "writer/Workbook.h"

namespace {

// The most characters a cell's text may hold.
constexpr size_t MAX_TEXT_CHARS = 32767;

// Comparator for lower_bound over a row's column-sorted cells.
bool ColumnBefore(const StoredCell& cell, uint32_t column) {
    return cell.column < column;
}

}  // namespace

const std::string& CWorksheet::GetName() const {
    m_workbook.CheckRunning();
    return m_name;
}

void CWorksheet::SetName(const std::string& name) {
    m_workbook.CheckRunning();
    m_workbook.CheckSheetName(name, *this);
    m_name = name;
}

// Checks the 1-based coordinates against the workbook's sheet size, then returns 0-based corners;
// Cells(1, 1) gives the range at row 0, column 0.
CRange CWorksheet::Cells(int64_t row, int64_t column) {
    m_workbook.CheckRunning();
    const SheetSize size = m_workbook.GetSheetSize();
    if (row < 1 || row > size.rows || column < 1 || column > size.columns) {
        throw CEngineException("cell R" + std::to_string(row) + "C" + std::to_string(column) +
                               " lies off the sheet");
    }
    return CRange(*this, uint32_t(row - 1), uint32_t(column - 1), uint32_t(row - 1), uint32_t(column - 1));
}

// Takes the bounding box of both ranges, so corners given in either order give the same rectangle.
CRange CWorksheet::Range(const CRange& first, const CRange& last) {
    m_workbook.CheckRunning();
    if (&first.Sheet() != this || &last.Sheet() != this)
        throw CEngineException("a range corner lies on another sheet");
    return CRange(*this, std::min(first.FirstRow(), last.FirstRow()),
                  std::min(first.FirstColumn(), last.FirstColumn()),
                  std::max(first.LastRow(), last.LastRow()), std::max(first.LastColumn(), last.LastColumn()));
}

// Rows past the end of m_rows were never written; within a row, the binary search relies on the
// column order that PlaceCell keeps.
const StoredCell* CWorksheet::FindCell(uint32_t row, uint32_t column) const {
    if (row >= m_rows.size()) return nullptr;
    const auto& cells = m_rows[row];
    const auto it = std::lower_bound(cells.begin(), cells.end(), column, ColumnBefore);
    return it != cells.end() && it->column == column ? &*it : nullptr;
}

CCellValue CWorksheet::GetValue(uint32_t row, uint32_t column) const {
    const StoredCell* cell = FindCell(row, column);
    if (cell == nullptr) return CCellValue::Empty();
    switch (cell->kind) {
        case CellKind::Blank:
            return CCellValue::Empty();
        case CellKind::Number:
            return CCellValue::Number(cell->number);
        case CellKind::Text:
            return CCellValue::Text(m_workbook.Text(cell->index));
        case CellKind::Boolean:
            return CCellValue::Boolean(cell->code != 0);
        case CellKind::Error:
            return CCellValue::Error(cell->code);
        // Formulas are not calculated: they show their last known result, or 0 like an
        // uncalculated formula.
        case CellKind::Formula: {
            // The cell's index selects its slot in m_formulaResults, which runs parallel to
            // m_formulas.
            const CCellValue& result = m_formulaResults[cell->index];
            return result.kind == CCellValue::VT_EMPTY ? CCellValue::Number(0) : result;
        }
        case CellKind::ArrayPart: {
            const ArrayFormula& a = m_arrays[cell->index];
            // Row-major offset within the array: for a 3-column array whose corner is row 2,
            // column 4, the cell at row 3, column 5 is at 1*3+1 = 4.
            const size_t at = (row - a.firstRow) * (a.lastColumn - a.firstColumn + 1) + (column - a.firstColumn);
            // results stays empty until SetFormulaResult sizes it, so every cell without a known
            // result shows 0.
            const bool known = at < a.results.size() && a.results[at].kind != CCellValue::VT_EMPTY;
            return known ? a.results[at] : CCellValue::Number(0);
        }
    }
    return CCellValue::Empty();
}

void CWorksheet::StoreValue(uint32_t row, uint32_t column, const CCellValue& value) {
    // Starts blank, so VT_EMPTY and an empty text both store a blank cell rather than removing
    // one; the blank still counts in CellCount.
    StoredCell cell{uint16_t(column), CellKind::Blank, 0, 0, 0};
    switch (value.kind) {
        case CCellValue::VT_EMPTY:
            break;
        case CCellValue::VT_R8:
            // Each check throws before PlaceCell runs, so a refused value leaves the cell as it
            // was.
            if (!std::isfinite(value.number)) throw CEngineException("a number that is not finite");
            cell.kind = CellKind::Number;
            cell.number = value.number;
            break;
        case CCellValue::VT_BOOL:
            cell.kind = CellKind::Boolean, cell.code = value.boolean ? 1 : 0;
            break;
        case CCellValue::VT_ERROR:
            if (!IsErrorValueCode(value.error)) throw CEngineException("an unknown error value");
            cell.kind = CellKind::Error, cell.code = value.error;
            break;
        case CCellValue::VT_BSTR:
            if (!IsValidUtf8(value.text)) throw CEngineException("text that is not UTF-8");
            // The limit counts characters rather than bytes, and is checked only after the text is
            // known to be valid UTF-8.
            if (CountCharacters(value.text) > MAX_TEXT_CHARS)
                throw CEngineException("text longer than 32767 characters");
            // An empty text leaves the cell showing nothing, as the spreadsheet does.
            if (!value.text.empty())
                cell.kind = CellKind::Text, cell.index = m_workbook.InternText(value.text);
            break;
    }
    // Replaces the cell's whole record, its kind included.
    PlaceCell(row, column) = cell;
}

void CWorksheet::StoreFormula(uint32_t row, uint32_t column, std::string text, const CCellValue& result,
                              bool spread, CompiledFormula tokens) {
    // The three vectors grow together, so the new cell's index names its text, its result and its
    // tokens alike.
    m_formulas.push_back(std::move(text));
    m_formulaResults.push_back(result);
    m_formulaTokens.push_back(std::move(tokens));
    PlaceCell(row, column) = {uint16_t(column), CellKind::Formula, uint8_t(spread ? FORMULA_SPREAD : 0),
                              uint32_t(m_formulas.size() - 1), 0};
}

bool CWorksheet::IsSpreadFormula(uint32_t row, uint32_t column) const {
    const StoredCell* cell = FindCell(row, column);
    // code equals FORMULA_SPREAD only for formula cells stored with spread set.
    return cell != nullptr && cell->kind == CellKind::Formula && cell->code == FORMULA_SPREAD;
}

bool CWorksheet::SetFormulaResult(uint32_t row, uint32_t column, const CCellValue& result) {
    const StoredCell* cell = FindCell(row, column);
    if (cell == nullptr) return false;
    if (cell->kind == CellKind::Formula) {
        m_formulaResults[cell->index] = result;
        return true;
    }
    if (cell->kind != CellKind::ArrayPart) return false;
    ArrayFormula& a = m_arrays[cell->index];
    // The first result sizes the grid to the whole rectangle, and later calls resize it to that
    // same size; resize keeps the entries already there.
    const size_t width = a.lastColumn - a.firstColumn + 1;
    a.results.resize(width * (a.lastRow - a.firstRow + 1));
    a.results[(row - a.firstRow) * width + (column - a.firstColumn)] = result;
    return true;
}

void CWorksheet::StoreArrayFormula(ArrayFormula array) {
    // The index is taken after push_back, so every covered cell refers to this array, replacing
    // whatever the cell held before.
    m_arrays.push_back(std::move(array));
    const ArrayFormula& a = m_arrays.back();
    const auto index = uint32_t(m_arrays.size() - 1);
    for (uint32_t r = a.firstRow; r <= a.lastRow; ++r) {
        for (uint32_t c = a.firstColumn; c <= a.lastColumn; ++c) {
            PlaceCell(r, c) = {uint16_t(c), CellKind::ArrayPart, 0, index, 0};
        }
    }
}

void CWorksheet::CheckNotInArray(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow,
                                 uint32_t lastColumn) const {
    if (m_arrays.empty()) return;
    // Rows past m_rows hold no cells, so the loop stops there; each row is scanned only from
    // firstColumn through lastColumn.
    for (uint32_t r = firstRow; r <= lastRow && r < m_rows.size(); ++r) {
        const auto& cells = m_rows[r];
        auto it = std::lower_bound(cells.begin(), cells.end(), firstColumn, ColumnBefore);
        for (; it != cells.end() && it->column <= lastColumn; ++it) {
            if (it->kind == CellKind::ArrayPart)
                throw CEngineException("cannot change part of an array formula");
        }
    }
}

bool CWorksheet::FitsIn(SheetSize size) const {
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].empty()) continue;
        // Each row is sorted by column, so its last cell has the highest column; empty rows, which
        // resize leaves behind, are skipped.
        if (r >= size.rows || m_rows[r].back().column >= size.columns) return false;
    }
    return true;
}

StoredCell& CWorksheet::PlaceCell(uint32_t row, uint32_t column) {
    // Growing m_rows leaves empty rows in place of the skipped ones.
    if (row >= m_rows.size()) m_rows.resize(size_t(row) + 1);
    auto& cells = m_rows[row];
    // Cells mostly arrive in column order, so appending is the common case.
    if (cells.empty() || cells.back().column < column) {
        ++m_cellCount;
        return cells.emplace_back(StoredCell{uint16_t(column), CellKind::Blank, 0, 0, 0});
    }
    // Otherwise a binary search is used: an existing cell is returned for the caller to overwrite,
    // and a missing one is inserted at its sorted place and counted.
    const auto it = std::lower_bound(cells.begin(), cells.end(), column, ColumnBefore);
    if (it != cells.end() && it->column == column) return *it;
    ++m_cellCount;
    return *cells.insert(it, StoredCell{uint16_t(column), CellKind::Blank, 0, 0, 0});
}
