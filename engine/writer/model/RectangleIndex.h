#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "biff/CellRect.h"

/// Rectangles that do not overlap one another, each with an id, found by a rectangle they
/// meet. The cost follows the number of rectangles, never their area: 24 bytes each, an
/// addition in O(log² n) amortised time, a search in O(log² n) plus the rectangles that share
/// rows with the one searched for.
class CRectangleIndex {
public:
    /// Adds a rectangle that meets none already held.
    void Add(const CellRect& rect, uint32_t id);
    /// The id of a held rectangle that meets rect, or none.
    std::optional<uint32_t> FindMeeting(const CellRect& rect) const;
    /// The id of the held rectangle holding the cell, or none.
    std::optional<uint32_t> FindCell(uint32_t row, uint32_t column) const {
        return FindMeeting({row, column, row, column});
    }
    bool Empty() const { return m_levels.empty(); }

private:
    struct Entry {
        CellRect rect;
        uint32_t id;
        uint32_t maxLastRow;  // the largest last row in the subtree this entry roots
    };
    // Level i holds 2^i entries or none, sorted by first row; each is read as the implicit
    // search tree whose root is its middle entry (the logarithmic method).
    using Level = std::vector<Entry>;

    static uint32_t Build(Level& level, size_t begin, size_t end);
    static std::optional<uint32_t> Search(const Level& level, size_t begin, size_t end, const CellRect& rect);

    std::vector<Level> m_levels;
};
