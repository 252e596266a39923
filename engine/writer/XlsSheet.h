#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "writer/XlsGlobals.h"
#include "writer/XlsStream.h"
#include "writer/XlsWriter.h"

/// A sheet's cells in the order they are written, one entry per cell: the row and column in
/// the high 32 bits (row << 8 | column) and the source in the low 32 bits, an index into the
/// sheet's m_cells or, from m_cells.size() on, into its m_arrays.
using XlsCellOrder = std::vector<uint64_t>;

constexpr uint16_t EntryRow(uint64_t entry) {
    return uint16_t(entry >> 40);
}
constexpr uint16_t EntryCol(uint64_t entry) {
    return uint16_t((entry >> 32) & 0xFF);
}
constexpr uint32_t EntrySource(uint64_t entry) {
    return uint32_t(entry);
}

/// Puts the cells of sheet, including one per cell of each array formula, in writing order.
/// The positions must already be checked. Returns XLS_OK, or XLS_DUPLICATE_CELL when two
/// cells share a position.
XlsError OrderCells(const CXlsSheet& sheet, XlsCellOrder& order);

/// Writes one worksheet substream, BOF to EOF, with the cells in the given order. The active
/// sheet is shown selected.
void WriteSheet(CXlsStream& stream, const CXlsSheet& sheet, const XlsCellOrder& order,
                const CXlsSharedStrings& strings, bool active);

/// The RK encoding of v when it gives back exactly v (the sign of zero included), else none.
std::optional<uint32_t> EncodeRk(double v);
/// The number an RK value stands for.
double DecodeRk(uint32_t rk);
