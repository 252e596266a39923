/*
 * Keeps rectangles that do not overlap in levels of arrays sorted by first row, each read as an
 * interval tree on rows. Add merges full levels into one new level, like a binary carry, and sets
 * its maxLastRow values with Build. FindMeeting asks each level in turn through Search, which
 * skips subtrees by those values.
 */
#include "writer/model/RectangleIndex.h"

#include <algorithm>
#include <iterator>

void CRectangleIndex::Add(const CellRect& rect, uint32_t id) {
    Level carry{{rect, id, rect.lastRow}};
    // Like a binary counter: full levels merge into the carry until an empty one takes it.
    size_t i = 0;
    for (; i < m_levels.size() && !m_levels[i].empty(); ++i) {
        Level merged;
        merged.reserve(carry.size() + m_levels[i].size());
        std::merge(carry.begin(), carry.end(), m_levels[i].begin(), m_levels[i].end(), std::back_inserter(merged),
                   [](const Entry& a, const Entry& b) { return a.rect.firstRow < b.rect.firstRow; });
        carry = std::move(merged);
        // Swapping with a fresh vector frees the level's memory and leaves it empty for a later
        // carry.
        Level().swap(m_levels[i]);
    }
    // Example: with full levels of 1, 2 and 4 entries, the carry grows to 8 and needs a new fourth
    // level.
    if (i == m_levels.size()) m_levels.emplace_back();
    Build(carry, 0, carry.size());
    m_levels[i] = std::move(carry);
}

std::optional<uint32_t> CRectangleIndex::FindMeeting(const CellRect& rect) const {
    for (const Level& level : m_levels) {
        if (const auto id = Search(level, 0, level.size(), rect)) return id;
    }
    return std::nullopt;
}

// Works bottom-up over the implicit tree rooted at the middle of [begin, end), returning the
// subtree's largest last row, or 0 when the range is empty.
uint32_t CRectangleIndex::Build(Level& level, size_t begin, size_t end) {
    if (begin >= end) return 0;
    const size_t mid = begin + (end - begin) / 2;
    const uint32_t left = Build(level, begin, mid), right = Build(level, mid + 1, end);
    level[mid].maxLastRow = std::max({level[mid].rect.lastRow, left, right});
    return level[mid].maxLastRow;
}

std::optional<uint32_t> CRectangleIndex::Search(const Level& level, size_t begin, size_t end, const CellRect& rect) {
    if (begin >= end) return std::nullopt;
    const size_t mid = begin + (end - begin) / 2;
    const Entry& root = level[mid];
    // Nothing in this subtree reaches down to the rows searched.
    if (root.maxLastRow < rect.firstRow) return std::nullopt;
    if (const auto id = Search(level, begin, mid, rect)) return id;
    // The entries from here on start below the rows searched.
    if (root.rect.firstRow > rect.lastRow) return std::nullopt;
    if (root.rect.Meets(rect)) return root.id;
    return Search(level, mid + 1, end, rect);
}
