#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/model/RectangleIndex.h"

/// Makes room for one more element, growing as push_back would, so that a push_back of a
/// moved element that follows cannot fail: running out of memory here changes nothing.
template <class T>
void ReserveOneMore(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 4 : 2 * v.capacity());
}

/// What a stored cell holds.
enum class CellKind : uint8_t { Blank, Number, Text, Boolean, Error, Formula };

/// One cell as a sheet stores it, in 24 bytes: its place; number for a number; index for the
/// text (workbook string table) or the formula; code for a boolean or error code, and for a
/// formula FORMULA_SPREAD when it was put over a range rather than into this cell; format for
/// its look, an index into the workbook's formats (0 for the default look).
struct StoredCell {
    uint32_t row;
    uint16_t column;
    CellKind kind;
    uint8_t code;
    union {
        double number;
        uint32_t index;
    };
    uint16_t format = 0;

    /// Orders cells by row, then by column.
    uint64_t Key() const { return uint64_t(row) << 16 | column; }
};
static_assert(sizeof(StoredCell) == 24);
constexpr uint8_t FORMULA_SPREAD = 1;

/// The cells of one sheet in row order, and by column within a row. They sit in chunks of at
/// most CHUNK_CELLS, so that a cell arriving out of order moves only the cells of its chunk:
/// a sheet written column by column costs no more than one written row by row, and the store
/// holds 24 bytes a cell and a pointer a chunk, whichever rows are used.
class CCellStore {
public:
    /// The cell at row and column, or null when there is none.
    const StoredCell* Find(uint32_t row, uint32_t column) const;
    StoredCell* Find(uint32_t row, uint32_t column);
    /// The cell at row and column, added as a blank cell when there was none.
    StoredCell& Place(uint32_t row, uint32_t column);
    /// Removes every cell of the rectangle.
    void Erase(const CellRect& rect);
    /// True when test holds for a cell of the rectangle. The cost follows the rows of the
    /// rectangle that hold cells, never its area.
    template <class Test>
    bool AnyIn(const CellRect& rect, Test test) const;
    /// Calls visit for every cell, in order.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Chunk& chunk : m_chunks) {
            for (const StoredCell& cell : chunk) visit(cell);
        }
    }
    size_t Size() const { return m_size; }

    /// Reads the cells in order, one at a time; the store must not change meanwhile.
    class CReader {
    public:
        explicit CReader(const CCellStore& store) : m_chunks(store.m_chunks) {}
        /// The next cell, or null after the last.
        const StoredCell* Next() {
            if (m_chunk == m_chunks.size()) return nullptr;
            const StoredCell* cell = &m_chunks[m_chunk][m_offset];
            if (++m_offset == m_chunks[m_chunk].size()) ++m_chunk, m_offset = 0;
            return cell;
        }

    private:
        const std::vector<std::vector<StoredCell>>& m_chunks;
        size_t m_chunk = 0;
        size_t m_offset = 0;
    };

private:
    static constexpr size_t CHUNK_CELLS = 512;
    using Chunk = std::vector<StoredCell>;
    struct Position {
        size_t chunk = 0;
        size_t offset = 0;
    };

    /// The place of the first cell whose key is not below key; chunk is m_chunks.size() when
    /// every cell's key is below it.
    Position LowerBound(uint64_t key) const;
    /// Inserts a blank cell at pos, splitting a full chunk first. Running out of memory
    /// leaves the store as it was.
    StoredCell& InsertAt(Position pos, uint32_t row, uint32_t column);
    /// Adds a chunk after the last one, holding blank alone.
    StoredCell& AppendChunk(const StoredCell& blank);
    /// InsertAt without the count.
    StoredCell& InsertUncounted(Position pos, const StoredCell& blank);

    std::vector<Chunk> m_chunks;  // none empty
    size_t m_size = 0;
};

template <class Test>
bool CCellStore::AnyIn(const CellRect& rect, Test test) const {
    const auto key = [](uint64_t row, uint32_t column) { return row << 16 | column; };
    Position pos = LowerBound(key(rect.firstRow, rect.firstColumn));
    while (pos.chunk < m_chunks.size()) {
        const StoredCell& cell = m_chunks[pos.chunk][pos.offset];
        if (cell.row > rect.lastRow) return false;
        // Past the rectangle's columns, the next row's cells are found by one search.
        if (cell.column > rect.lastColumn) {
            pos = LowerBound(key(uint64_t(cell.row) + 1, rect.firstColumn));
            continue;
        }
        if (cell.column < rect.firstColumn) {
            pos = LowerBound(key(cell.row, rect.firstColumn));
            continue;
        }
        if (test(cell)) return true;
        if (++pos.offset == m_chunks[pos.chunk].size()) pos = {pos.chunk + 1, 0};
    }
    return false;
}
