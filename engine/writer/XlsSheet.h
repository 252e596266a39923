#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "writer/XlsGlobals.h"
#include "writer/XlsStream.h"
#include "writer/XlsWriter.h"

/// One cell in writing order: its position, and either its index in the sheet's m_cells or,
/// for a cell of an array formula, the array's index in m_arrays.
struct XlsCellAt {
    uint16_t row = 0;
    uint16_t col = 0;
    bool inArray = false;
    uint32_t index = 0;
};

/// A sheet's cells in the order they are written, row by row and by column within a row,
/// including one cell for each cell of each array formula; four bytes a cell.
class CXlsCellOrder {
  public:
    /// Orders the cells of sheet, whose positions must already be checked; sheet must
    /// outlive the order. Returns XLS_OK, or XLS_DUPLICATE_CELL when two cells share a position.
    XlsError Build(const CXlsSheet& sheet);
    size_t Size() const { return m_order.size(); }
    bool Empty() const { return m_order.empty(); }
    /// The i-th cell to write.
    XlsCellAt At(size_t i) const { return Locate(m_order[i]); }

  private:
    // The counting sort makes a pass over every row a sheet can have, which costs more than a
    // comparison sort of fewer cells than this; sheets of a workbook in pieces are often tiny.
    static constexpr uint32_t COUNTING_SORT_FROM = 4096;

    XlsCellAt Locate(uint32_t source) const;
    XlsError SortFewCells(uint32_t sources);
    XlsError SortByRows(uint32_t sources);

    const CXlsSheet* m_pSheet = nullptr;
    // A source below m_cells.size() is a cell; above, the cells of the array formulas follow
    // one another, each array's row by row from m_arrayStarts[array].
    std::vector<uint32_t> m_order;
    std::vector<uint32_t> m_arrayStarts;
};

/// Writes one worksheet substream, BOF to EOF, with the cells in the given order. The active
/// sheet is shown selected.
void WriteSheet(CXlsStream& stream, const CXlsSheet& sheet, const CXlsCellOrder& order,
                const CXlsSharedStrings& strings, bool active);

/// The RK encoding of v when it gives back exactly v (the sign of zero included), else none.
std::optional<uint32_t> EncodeRk(double v);
