/*
 * Tests check CRectangleIndex against a brute-force scan. Disjoint tiles are added with their
 * positions as values. Thousands of probe rectangles must then meet some tile exactly when the
 * scan finds one.
 */
#include "writer/model/RectangleIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

/// Disjoint rectangles of every shape: whole columns and rows, single cells and blocks,
/// added in a scrambled order so that every level of the index is used.
std::vector<CellRect> Tiles() {
    std::vector<CellRect> tiles;
    for (uint32_t c = 0; c < 4; ++c) tiles.push_back({0, c, 65535, c});            // whole columns
    for (uint32_t r = 0; r < 200; r += 2) tiles.push_back({r, 10, r, 255});        // long rows
    for (uint32_t r = 201; r < 400; r += 6) tiles.push_back({r, 20 + r % 50, r + 3, 21 + r % 50});
    for (uint32_t r = 500; r < 2000; r += 17) tiles.push_back({r, 5, r, 5});       // single cells
    tiles.push_back({40000, 4, 65535, 255});
    std::shuffle(tiles.begin(), tiles.end(), std::mt19937(5));
    return tiles;
}

TEST(RectangleIndex, FindsWhatABruteForceSearchFinds) {
    const std::vector<CellRect> tiles = Tiles();
    for (size_t a = 0; a < tiles.size(); ++a)
        for (size_t b = a + 1; b < tiles.size(); ++b) ASSERT_FALSE(tiles[a].Meets(tiles[b])) << a << " " << b;
    CRectangleIndex index;
    EXPECT_TRUE(index.Empty());
    for (uint32_t i = 0; i < tiles.size(); ++i) index.Add(tiles[i], i);
    uint32_t x = 1;
    for (int probe = 0; probe < 3000; ++probe) {
        x = x * 1103515245 + 12345;
        // Even probes stay in rows under 2100, where most tiles lie; odd probes range over all
        // 65536 rows.
        const uint32_t row = (x >> 8) % (probe % 2 == 0 ? 2100 : 65536), column = (x >> 3) % 256;
        // Every third probe has height 0 and every fifth has width 0, so some probes are single
        // cells.
        const uint32_t height = probe % 3 == 0 ? 0 : (x >> 20) % 40, width = probe % 5 == 0 ? 0 : (x >> 26) % 8;
        const CellRect rect{row, column, row + height, std::min<uint32_t>(255, column + width)};
        std::vector<uint32_t> meeting;
        for (uint32_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].Meets(rect)) meeting.push_back(i);
        const std::optional<uint32_t> found = index.FindMeeting(rect);
        ASSERT_EQ(found.has_value(), !meeting.empty()) << row << "," << column;
        // Only meeting is required, not which tile, since a probe can meet several.
        if (found) {
            EXPECT_TRUE(tiles[*found].Meets(rect)) << row << "," << column;
        }
        if (height == 0 && width == 0) {
            // For a single cell, disjointness leaves at most one answer, so FindCell and
            // FindMeeting must agree exactly.
            EXPECT_EQ(index.FindCell(row, column), found);
        }
    }
}

}  // namespace
