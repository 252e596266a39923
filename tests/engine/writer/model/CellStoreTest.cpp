/*
 * Tests check CCellStore against a std::map keyed by (row, column). Cells are placed in several
 * arrival orders, and then ForEach, CReader, Size and Find must all agree with the map. AnyIn and
 * Erase must touch exactly the cells inside a rectangle. Map keys order by row and then column, so
 * both walks of the store must come back in that row-major order.
 */
#include "writer/model/CellStore.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using Key = std::pair<uint32_t, uint32_t>;  // row, column

/// A store and the map it must agree with, each cell holding a number that tells it apart.
struct Pair {
    CCellStore store;
    std::map<Key, double> expected;

    void Place(uint32_t row, uint32_t column) {
        // The tag stays unique while columns stay under 100000: row 3, column 7 gives 300007.
        // Placing a cell again overwrites both the stored tag and the map entry, so a duplicate
        // counts once.
        const double tag = row * 100000.0 + column;
        StoredCell& cell = store.Place(row, column);
        cell.kind = CellKind::Number;
        cell.number = tag;
        expected[{row, column}] = tag;
    }

    /// The store's cells in order, through both ways of reading them.
    void ExpectSame(const std::string& what) const {
        std::vector<std::pair<Key, double>> visited, read;
        store.ForEach([&](const StoredCell& c) { visited.push_back({{c.row, c.column}, c.number}); });
        CCellStore::CReader reader(store);
        while (const StoredCell* c = reader.Next()) read.push_back({{c->row, c->column}, c->number});
        const std::vector<std::pair<Key, double>> want(expected.begin(), expected.end());
        EXPECT_EQ(visited, want) << what;
        EXPECT_EQ(read, want) << what;
        EXPECT_EQ(store.Size(), expected.size()) << what;
        for (const auto& [key, tag] : expected) {
            const StoredCell* found = store.Find(key.first, key.second);
            ASSERT_NE(found, nullptr) << what;
            EXPECT_EQ(found->number, tag) << what;
        }
    }
};

/// Cells arriving in the orders that sheets are written in, enough of them to fill and split
/// many chunks.
const struct {
    const char* name;
    std::vector<Key> (*cells)();
} ORDERS[] = {
    {"rows in order", [] {
         std::vector<Key> k;
         for (uint32_t r = 0; r < 300; ++r)
             for (uint32_t c = 0; c < 10; ++c) k.push_back({r, c});
         return k;
     }},
    {"column by column", [] {
         std::vector<Key> k;
         for (uint32_t c = 0; c < 10; ++c)
             for (uint32_t r = 0; r < 300; ++r) k.push_back({r, c});
         return k;
     }},
    {"backwards", [] {
         std::vector<Key> k;
         // Counts down from 2999, giving rows 428 down to 0 and columns that are multiples of 3 up
         // to 18, all in reverse order.
         for (uint32_t i = 3000; i-- > 0;) k.push_back({i / 7, i % 7 * 3});
         return k;
     }},
    {"scattered, some twice", [] {
         std::vector<Key> k;
         uint32_t x = 7;
         for (int i = 0; i < 4000; ++i) {
             // A linear congruential step with uint32_t wraparound. Rows end below 900 and columns
             // below 40, so positions repeat and overwrite earlier ones.
             x = x * 1103515245 + 12345;
             k.push_back({(x >> 8) % 1048576 % 900, (x >> 4) % 16384 % 40});
         }
         return k;
     }},
};

TEST(CellStore, AgreesWithAnOrderedMapWhateverTheOrderOfArrival) {
    for (const auto& order : ORDERS) {
        Pair p;
        for (const auto& [row, column] : order.cells()) p.Place(row, column);
        p.ExpectSame(order.name);
        // Row 1000000 lies past every placed row, so Find must return null.
        EXPECT_EQ(p.store.Find(1000000, 0), nullptr);
    }
}

TEST(CellStore, AnyInAndEraseSeeExactlyTheRectangle) {
    Pair p;
    for (const auto& [row, column] : ORDERS[3].cells()) p.Place(row, column);
    // The rectangles are inclusive: a single cell, thin columns, blocks, and two that reach past
    // the placed rows, the last of which holds no cells at all.
    const CellRect RECTS[] = {{0, 0, 0, 0},     {5, 3, 9, 3},       {100, 0, 899, 39}, {2, 39, 899, 39},
                              {450, 10, 460, 20}, {899, 0, 2000, 100}, {901, 0, 1048575, 16383}};
    for (const CellRect& rect : RECTS) {
        size_t inside = 0;
        for (const auto& [key, tag] : p.expected) inside += rect.Contains(key.first, key.second) ? 1 : 0;
        size_t seen = 0;
        // A callback returning false keeps AnyIn going over every cell inside, so the count must
        // match the map. Returning true stops at the first, making AnyIn true exactly when any
        // cell is inside.
        EXPECT_FALSE(p.store.AnyIn(rect, [&](const StoredCell& c) {
            EXPECT_TRUE(rect.Contains(c.row, c.column)) << c.row << "," << c.column;
            ++seen;
            return false;
        }));
        EXPECT_EQ(seen, inside) << rect.firstRow << ":" << rect.lastRow;
        EXPECT_EQ(p.store.AnyIn(rect, [](const StoredCell&) { return true; }), inside != 0);
    }
    for (const CellRect& rect : RECTS) {
        p.store.Erase(rect);
        std::erase_if(p.expected, [&](const auto& e) { return rect.Contains(e.first.first, e.first.second); });
        p.ExpectSame("after erasing");
    }
    // Placing into erased areas checks that the store still accepts cells after removal.
    for (uint32_t r = 0; r < 50; ++r) p.Place(r, 7);
    p.ExpectSame("placed again after erasing");
}

}  // namespace
