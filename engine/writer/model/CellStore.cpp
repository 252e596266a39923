#include "writer/model/CellStore.h"

#include <algorithm>
#include <utility>

namespace {

uint64_t CellKey(uint32_t row, uint32_t column) {
    return uint64_t(row) << 16 | column;
}

bool KeyBelow(const StoredCell& cell, uint64_t key) {
    return cell.Key() < key;
}

}  // namespace

auto CCellStore::LowerBound(uint64_t key) const -> Position {
    const auto chunk = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                            [key](const Chunk& c) { return c.back().Key() < key; });
    if (chunk == m_chunks.end()) return {m_chunks.size(), 0};
    const auto cell = std::lower_bound(chunk->begin(), chunk->end(), key, KeyBelow);
    return {size_t(chunk - m_chunks.begin()), size_t(cell - chunk->begin())};
}

const StoredCell* CCellStore::Find(uint32_t row, uint32_t column) const {
    const Position pos = LowerBound(CellKey(row, column));
    if (pos.chunk == m_chunks.size()) return nullptr;
    const StoredCell& cell = m_chunks[pos.chunk][pos.offset];
    return cell.row == row && cell.column == column ? &cell : nullptr;
}

StoredCell* CCellStore::Find(uint32_t row, uint32_t column) {
    return const_cast<StoredCell*>(std::as_const(*this).Find(row, column));
}

StoredCell& CCellStore::Place(uint32_t row, uint32_t column) {
    const uint64_t key = CellKey(row, column);
    // After every cell, the common case: it goes at the end of the last chunk.
    if (!m_chunks.empty() && m_chunks.back().back().Key() < key)
        return InsertAt({m_chunks.size() - 1, m_chunks.back().size()}, row, column);
    Position pos = LowerBound(key);
    if (pos.chunk < m_chunks.size()) {
        StoredCell& cell = m_chunks[pos.chunk][pos.offset];
        if (cell.row == row && cell.column == column) return cell;
    }
    return InsertAt(pos, row, column);
}

StoredCell& CCellStore::InsertAt(Position pos, uint32_t row, uint32_t column) {
    StoredCell& cell = InsertUncounted(pos, {row, uint16_t(column), CellKind::Blank, 0, {0}});
    ++m_size;
    return cell;
}

StoredCell& CCellStore::AppendChunk(const StoredCell& blank) {
    // A chunk started at the end is filled by the cells that follow: it takes its full size
    // at once rather than growing through every power of two.
    Chunk chunk;
    chunk.reserve(CHUNK_CELLS);
    chunk.push_back(blank);
    ReserveOneMore(m_chunks);
    return m_chunks.emplace_back(std::move(chunk)).back();
}

StoredCell& CCellStore::InsertUncounted(Position pos, const StoredCell& blank) {
    if (m_chunks.empty()) return AppendChunk(blank);
    Chunk& chunk = m_chunks[pos.chunk];
    if (chunk.size() < CHUNK_CELLS) return *chunk.insert(chunk.begin() + ptrdiff_t(pos.offset), blank);
    // A full last chunk is left full when the cell goes after it, so that cells arriving in
    // order fill every chunk; anywhere else the chunk is split in halves.
    if (pos.chunk + 1 == m_chunks.size() && pos.offset == chunk.size()) return AppendChunk(blank);
    // The chunk list gets its room before the chunk is cut, so that no cell can be lost.
    ReserveOneMore(m_chunks);
    Chunk& full = m_chunks[pos.chunk];
    const size_t half = full.size() / 2;
    Chunk upper(full.begin() + ptrdiff_t(half), full.end());
    full.erase(full.begin() + ptrdiff_t(half), full.end());
    const auto next = m_chunks.insert(m_chunks.begin() + ptrdiff_t(pos.chunk) + 1, std::move(upper));
    Chunk& target = pos.offset < half ? *(next - 1) : *next;
    const size_t offset = pos.offset < half ? pos.offset : pos.offset - half;
    return *target.insert(target.begin() + ptrdiff_t(offset), blank);
}

void CCellStore::Erase(const CellRect& rect) {
    const uint64_t first = CellKey(rect.firstRow, 0), last = CellKey(rect.lastRow, UINT16_MAX);
    for (Chunk& chunk : m_chunks) {
        if (chunk.back().Key() < first || chunk.front().Key() > last) continue;
        m_size -= std::erase_if(chunk, [&rect](const StoredCell& c) { return rect.Contains(c.row, c.column); });
    }
    std::erase_if(m_chunks, [](const Chunk& c) { return c.empty(); });
}
