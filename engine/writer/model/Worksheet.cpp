/*
 * Stores a worksheet's cells and what is laid over them. Plain values and single-cell formulas
 * live in m_cells as StoredCell records, whose index points into the workbook's string table or
 * into m_formulas. Array formulas live in m_arrays and are found through m_arrayIndex by any cell
 * they cover, with their results and formats keyed by row and column. m_pastRow and m_pastColumn
 * stay one past the furthest cell placed, so FitsIn needs no scan. Column widths are held as runs
 * that do not overlap, sorted by first column, and row heights are sorted by row.
 */
#include "writer/model/Worksheet.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "biff/ErrorCodes.h"
#include "common/EngineError.h"
#include "common/Utf8.h"
#include "writer/model/Range.h"
#include "writer/model/Workbook.h"

namespace {

// The most characters a cell's text may hold.
constexpr size_t MAX_TEXT_CHARS = 32767;

/// The key of a cell in an array formula's results.
uint64_t ResultKey(uint32_t row, uint32_t column) {
    // The column takes the low 16 bits: row 2, column 3 gives 0x20003, and keys stay distinct
    // while columns stay below 65536.
    return uint64_t(row) << 16 | column;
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

CRange CWorksheet::Cells(int64_t row, int64_t column) {
    m_workbook.CheckRunning();
    const SheetSize size = m_workbook.GetSheetSize();
    // Row and column are 1-based here and 0-based inside the range: Cells(1, 1) is row 0, column
    // 0.
    if (row < 1 || row > size.rows || column < 1 || column > size.columns) {
        throw CEngineException("cell R" + std::to_string(row) + "C" + std::to_string(column) +
                               " lies off the sheet");
    }
    return CRange(*this, uint32_t(row - 1), uint32_t(column - 1), uint32_t(row - 1), uint32_t(column - 1));
}

CRange CWorksheet::Range(const CRange& first, const CRange& last) {
    m_workbook.CheckRunning();
    if (&first.Sheet() != this || &last.Sheet() != this)
        throw CEngineException("a range corner lies on another sheet");
    // Corners may come in any order: the smaller firsts and larger lasts give the bounding
    // rectangle, so B5 and D2 span rows 2 to 5 and columns B to D.
    return CRange(*this, std::min(first.FirstRow(), last.FirstRow()),
                  std::min(first.FirstColumn(), last.FirstColumn()),
                  std::max(first.LastRow(), last.LastRow()), std::max(first.LastColumn(), last.LastColumn()));
}

const ArrayFormula* CWorksheet::FindArray(uint32_t row, uint32_t column) const {
    // A sheet without array formulas skips the search.
    if (m_arrayIndex.Empty()) return nullptr;
    const std::optional<uint32_t> id = m_arrayIndex.FindCell(row, column);
    return id ? &m_arrays[*id] : nullptr;
}

CCellValue CWorksheet::GetValue(uint32_t row, uint32_t column) const {
    const StoredCell* cell = FindCell(row, column);
    if (cell == nullptr) {
        // A cell of an array formula shows its last known result, or 0 when not computed.
        const ArrayFormula* array = FindArray(row, column);
        if (array == nullptr) return CCellValue::Empty();
        const auto result = array->results.find(ResultKey(row, column));
        return result != array->results.end() ? result->second : CCellValue::Number(0);
    }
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
            // For a formula cell, index points into m_formulas.
            const CCellValue& result = m_formulas[cell->index].result;
            return result.kind == CCellValue::VT_EMPTY ? CCellValue::Number(0) : result;
        }
    }
    // Reached only when kind holds a value outside the enumeration.
    return CCellValue::Empty();
}

void CWorksheet::StoreValue(uint32_t row, uint32_t column, const CCellValue& value) {
    // Each value builds a fresh record that replaces the whole stored cell; VT_EMPTY leaves it
    // Blank.
    StoredCell cell{row, uint16_t(column), CellKind::Blank, 0, {0}};
    // Every check throws before PlaceCell, so a refused value leaves the sheet as it was.
    switch (value.kind) {
        case CCellValue::VT_EMPTY:
            break;
        case CCellValue::VT_R8:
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
            // Counts characters, not bytes, as for sheet names.
            if (CountCharacters(value.text) > MAX_TEXT_CHARS)
                throw CEngineException("text longer than 32767 characters");
            // An empty text leaves the cell showing nothing, as the spreadsheet does.
            if (!value.text.empty())
                cell.kind = CellKind::Text, cell.index = m_workbook.InternText(value.text);
            break;
    }
    PlaceCell(row, column) = cell;
}

void CWorksheet::StoreFormula(uint32_t row, uint32_t column, std::string text, const CCellValue& result,
                              bool spread, CompiledFormula tokens) {
    // A formula is stored whole or not at all: a cell that cannot be placed takes back the
    // formula just added, and adding one that does not fit changes nothing.
    m_formulas.push_back({std::move(text), result, std::move(tokens)});
    StoredCell* placed = nullptr;
    try {
        placed = &PlaceCell(row, column);
    } catch (...) {
        m_formulas.pop_back();
        throw;
    }
    StoredCell& cell = *placed;
    cell.kind = CellKind::Formula;
    // FORMULA_SPREAD marks one copy of a formula written over a range; IsSpreadFormula reads it
    // back.
    cell.code = spread ? FORMULA_SPREAD : 0;
    // The formula just pushed is the last one, so its index is size minus one.
    cell.index = uint32_t(m_formulas.size() - 1);
}

bool CWorksheet::IsSpreadFormula(uint32_t row, uint32_t column) const {
    const StoredCell* cell = FindCell(row, column);
    return cell != nullptr && cell->kind == CellKind::Formula && cell->code == FORMULA_SPREAD;
}

// Returns false for a cell holding a value, or for an empty cell outside any array. An array cell
// keeps its result in the array's map.
bool CWorksheet::SetFormulaResult(uint32_t row, uint32_t column, const CCellValue& result) {
    if (const StoredCell* cell = FindCell(row, column)) {
        if (cell->kind != CellKind::Formula) return false;
        m_formulas[cell->index].result = result;
        return true;
    }
    const ArrayFormula* array = FindArray(row, column);
    if (array == nullptr) return false;
    // FindArray returns a const pointer; its offset from m_arrays.data() gives the index to write
    // through.
    m_arrays[size_t(array - m_arrays.data())].results[ResultKey(row, column)] = result;
    return true;
}

void CWorksheet::StoreArrayFormula(ArrayFormula array) {
    // The index must never name an array that is not stored.
    ReserveOneMore(m_arrays);
    // The id is the slot the array is about to take: with two arrays stored, the new one gets id
    // 2.
    m_arrayIndex.Add(array.range, uint32_t(m_arrays.size()));
    // The covered cells leave m_cells, so GetValue and SetFormulaResult reach them through
    // FindArray.
    m_cells.Erase(array.range);
    // An array widens the used area just as a placed cell does.
    m_pastRow = std::max(m_pastRow, array.range.lastRow + 1);
    m_pastColumn = std::max(m_pastColumn, array.range.lastColumn + 1);
    m_arrays.push_back(std::move(array));
}

void CWorksheet::CheckNotInArray(const CellRect& rect) const {
    if (!m_arrayIndex.Empty() && m_arrayIndex.FindMeeting(rect))
        throw CEngineException("cannot change part of an array formula");
}

bool CWorksheet::IsAnyCellFilled(const CellRect& rect) const {
    // An array counts as filled even where no result was set.
    if (!m_arrayIndex.Empty() && m_arrayIndex.FindMeeting(rect)) return true;
    return m_cells.AnyIn(rect, [](const StoredCell& cell) { return cell.kind != CellKind::Blank; });
}

bool CWorksheet::FitsIn(SheetSize size) const {
    // Example: a last cell in 0-based row 65535 gives m_pastRow 65536, which fits 65536 rows.
    return m_pastRow <= size.rows && m_pastColumn <= size.columns;
}

StoredCell& CWorksheet::PlaceCell(uint32_t row, uint32_t column) {
    StoredCell& cell = m_cells.Place(row, column);
    // The extents only grow; a later blank value in that cell does not shrink them.
    m_pastRow = std::max(m_pastRow, row + 1);
    m_pastColumn = std::max(m_pastColumn, column + 1);
    return cell;
}

bool CWorksheet::SetCellFormat(uint32_t row, uint32_t column, uint16_t format) {
    if (StoredCell* cell = m_cells.Find(row, column)) {
        cell->format = format;
        return true;
    }
    // A cell of an array formula keeps its look with the array, which writes the cell.
    const std::optional<uint32_t> id = m_arrayIndex.Empty() ? std::nullopt : m_arrayIndex.FindCell(row, column);
    if (!id) return false;
    // Same key as ResultKey: row above the low 16 bits, column in them.
    m_arrays[*id].formats[uint64_t(row) << 16 | column] = format;
    return true;
}

void CWorksheet::SetColumnWidth(const CColumnWidth& columns) {
    // Runs set before keep the parts outside the new one.
    std::vector<CColumnWidth> kept;
    kept.reserve(m_columnWidths.size() + 2);
    for (const CColumnWidth& c : m_columnWidths) {
        // A run that does not touch the new one stays whole; an overlapped run keeps only its
        // parts before and after it. Widths set for columns 0–9, then for 3–5, leave 0–2, 3–5 and
        // 6–9.
        if (c.last < columns.first || c.first > columns.last) {
            kept.push_back(c);
            continue;
        }
        if (c.first < columns.first) kept.push_back({c.first, uint16_t(columns.first - 1), c.width, c.hidden});
        if (c.last > columns.last) kept.push_back({uint16_t(columns.last + 1), c.last, c.width, c.hidden});
    }
    kept.push_back(columns);
    // Split parts and the new run can land out of order, so sorting restores the order by first
    // column.
    std::ranges::sort(kept, {}, &CColumnWidth::first);
    m_columnWidths = std::move(kept);
}

void CWorksheet::SetRowHeight(const CRowHeight& row) {
    // Rows mostly come in order: the common case appends.
    const auto at = std::ranges::lower_bound(m_rowHeights, row.row, {}, &CRowHeight::row);
    if (at != m_rowHeights.end() && at->row == row.row) {
        *at = row;
        return;
    }
    m_rowHeights.insert(at, row);
}

bool CWorksheet::AddComment(const CCellComment& comment) {
    // try_emplace keeps the first comment on a cell: a second one on the same cell gets false.
    return m_comments.try_emplace(uint64_t(comment.row) << 16 | comment.column, comment).second;
}

bool CWorksheet::AddHyperlink(const CHyperlink& link) {
    // Links are keyed by their top-left cell, so two links starting at the same cell cannot both
    // be held.
    return m_links.try_emplace(uint64_t(link.range.firstRow) << 16 | link.range.firstColumn, link).second;
}

bool CWorksheet::AddMergedRange(const CellRect& rect) {
    // A single cell is not merged, and a rectangle meeting any merged range already held is
    // refused.
    if (rect.Area() < 2) return false;
    if (std::ranges::any_of(m_merged, [&rect](const CellRect& m) { return m.Meets(rect); })) return false;
    m_merged.push_back(rect);
    return true;
}
