/*
 * An inclusive cell rectangle with a point test, an overlap test and a cell count.
 */
#pragma once

#include <cstdint>

/// A rectangle of cells (0-based, corners included, first not after last).
struct CellRect {
    uint32_t firstRow = 0;
    uint32_t firstColumn = 0;
    uint32_t lastRow = 0;
    uint32_t lastColumn = 0;

    bool Contains(uint32_t row, uint32_t column) const {
        return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    // True when the rectangles share a cell; since the bounds are inclusive, a shared edge row
    // counts.
    bool Meets(const CellRect& other) const {
        return other.firstRow <= lastRow && other.lastRow >= firstRow && other.firstColumn <= lastColumn &&
               other.lastColumn >= firstColumn;
    }
    // The row count is widened first, so the product is taken in 64 bits.
    uint64_t Area() const { return uint64_t(lastRow - firstRow + 1) * (lastColumn - firstColumn + 1); }
};
