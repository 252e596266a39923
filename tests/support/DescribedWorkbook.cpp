/*
 * Adapts an in-memory workbook description to the writer's source interfaces, so that WriteXlsFile
 * writes it as it writes any workbook. The public WriteXlsFile checks each sheet with
 * CheckDescription, wraps it in a CDescribedSheet and hands their addresses, with the extern
 * sheets, to the overload taking a CXlsBook. CDescribedSheet sorts cell indexes by position once,
 * and each cursor from Cells() walks that order. Array results are sorted per array so that
 * ArrayResult can find one by binary search. Sources and cursors hold references into the
 * description, which must outlive the write.
 */
#include "support/DescribedWorkbook.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "writer/xls/XlsSheet.h"

namespace {

// A workbook described in memory, read as the writer reads any workbook.

/// The cells of a described sheet in writing order.
class CDescribedCells final : public CXlsCellCursor {
public:
    // The cursor keeps references to the sheet and to its source's order vector; both must stay
    // alive while it is used.
    CDescribedCells(const CXlsSheet& sheet, const std::vector<uint32_t>& order) : m_sheet(sheet), m_order(order) {}

    bool Next(CXlsCellView& view) override {
        if (m_next == m_order.size()) return false;
        const CXlsCell& cell = m_sheet.m_cells[m_order[m_next++]];
        // The formula field starts empty and is filled below only for formula cells; for those,
        // the value is the cached result.
        view = {cell.m_nRow, cell.m_nCol, cell.m_nFormula != XLS_NO_FORMULA, {}, CXlsValue::Of(cell.m_value)};
        if (view.isFormula) {
            const CXlsFormula& f = m_sheet.m_formulas[cell.m_nFormula];
            view.formula = {f.m_tokens, f.m_extra};
        }
        return true;
    }

private:
    const CXlsSheet& m_sheet;
    const std::vector<uint32_t>& m_order;
    size_t m_next = 0;
};

// Row goes in the high 16 bits and column in the low 16, so comparing keys orders by row, then
// column: (1,5) gives 0x10005, below (2,0) at 0x20000.
uint32_t PositionKey(uint16_t row, uint16_t col) {
    return uint32_t(row) << 16 | col;
}

/// A described sheet as a source: its cells and each array's results put in order.
class CDescribedSheet final : public CXlsSheetSource {
public:
    explicit CDescribedSheet(const CXlsSheet& sheet) : m_sheet(sheet), m_order(sheet.m_cells.size()) {
        std::iota(m_order.begin(), m_order.end(), 0u);
        // The stable sort keeps cells with the same position in their listed order.
        std::ranges::stable_sort(m_order, {}, [&](uint32_t c) {
            return PositionKey(sheet.m_cells[c].m_nRow, sheet.m_cells[c].m_nCol);
        });
        for (const CXlsArrayFormula& a : sheet.m_arrays) {
            std::vector<uint32_t>& results = m_resultOrder.emplace_back(a.m_results.size());
            std::iota(results.begin(), results.end(), 0u);
            std::ranges::sort(results, {}, [&](uint32_t r) {
                return PositionKey(a.m_results[r].m_nRow, a.m_results[r].m_nCol);
            });
        }
    }

    std::string_view Name() const override { return m_sheet.m_name; }
    std::unique_ptr<CXlsCellCursor> Cells() const override {
        return std::make_unique<CDescribedCells>(m_sheet, m_order);
    }
    size_t ArrayCount() const override { return m_sheet.m_arrays.size(); }
    CXlsArrayView Array(size_t index) const override {
        const CXlsArrayFormula& a = m_sheet.m_arrays[index];
        return {a.m_nFirstRow, a.m_nLastRow, a.m_nFirstCol, a.m_nLastCol, {a.m_formula.m_tokens, a.m_formula.m_extra}};
    }
    CXlsValue ArrayResult(size_t index, uint16_t row, uint16_t col) const override {
        const std::vector<CXlsArrayResult>& results = m_sheet.m_arrays[index].m_results;
        const std::vector<uint32_t>& order = m_resultOrder[index];
        const auto key = [&](uint32_t r) { return PositionKey(results[r].m_nRow, results[r].m_nCol); };
        // lower_bound gives the first result whose key is not below the asked position; it counts
        // only if its key is equal, otherwise an empty value means no cached result.
        const auto found = std::ranges::lower_bound(order, PositionKey(row, col), {}, key);
        return found != order.end() && key(*found) == PositionKey(row, col) ? CXlsValue::Of(results[*found].m_value)
                                                                             : CXlsValue{};
    }

private:
    const CXlsSheet& m_sheet;
    std::vector<uint32_t> m_order;
    std::vector<std::vector<uint32_t>> m_resultOrder;
};

/// What a source cannot express about a described sheet: formula indexes, and array
/// results that lie outside their range or cannot be stored.
XlsError CheckDescription(const CXlsSheet& sheet) {
    for (const CXlsCell& cell : sheet.m_cells) {
        // An index past m_formulas would make the cursor read outside the vector, so it is refused
        // here, before writing.
        if (cell.m_nFormula != XLS_NO_FORMULA && cell.m_nFormula >= sheet.m_formulas.size()) return XLS_BAD_FORMULA;
    }
    for (const CXlsArrayFormula& a : sheet.m_arrays) {
        for (const CXlsArrayResult& r : a.m_results) {
            // The array's range is inclusive at both ends.
            if (r.m_nRow < a.m_nFirstRow || r.m_nRow > a.m_nLastRow || r.m_nCol < a.m_nFirstCol ||
                r.m_nCol > a.m_nLastCol)
                return XLS_BAD_ARRAY;
            if (const XlsError e = CheckValue(CXlsValue::Of(r.m_value)); e != XLS_OK) return e;
        }
    }
    return XLS_OK;
}

}  // namespace

XlsError WriteXlsFile(const std::string& path, const CXlsWorkbook& book) {
    // The reserve matters: view.sheets keeps pointers into this vector, and growing it past its
    // capacity would leave earlier pointers dangling.
    std::vector<CDescribedSheet> sheets;
    sheets.reserve(book.m_sheets.size());
    CXlsBook view;
    view.externSheets = book.m_externSheets;
    for (const CXlsSheet& sheet : book.m_sheets) {
        // The first faulty sheet ends the call before anything is written.
        if (const XlsError e = CheckDescription(sheet); e != XLS_OK) return e;
        view.sheets.push_back(&sheets.emplace_back(sheet));
    }
    return WriteXlsFile(path, view);
}
