#include "ReportModel.h"

#include <algorithm>
#include <ranges>
#include <string>

namespace {

/// Rows handed to a view per fetch.
constexpr uint32_t FETCH_ROWS = 4096;
/// The top byte of a cell's text field: this bit and the length for a text held in the cell;
/// clear for one in the text store, whose length is then in the bits below and its offset in
/// the low half.
constexpr uint64_t INLINE_FLAG = 0x80;

}  // namespace

QString ColumnHeaderText(uint32_t n) {
    QString letters;
    for (; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

TReportSheetModel::TReportSheetModel(QObject* parent) : QAbstractTableModel(parent) {}

void TReportSheetModel::PutCell(uint32_t row, uint32_t column, std::string_view preview) {
    if (row == 0 || column == 0) return;
    const uint64_t key = uint64_t(row) << 32 | column;
    // Appending is all a cell costs while a repair runs; order is restored only when read.
    if (FCells.Size() != 0 && FCells[FCells.Size() - 1].key >= key) FSorted = false;
    FCells.PushBack(TCell{key, PackText(preview)});
    FSheetRows = std::max(FSheetRows, row);
    GrowColumns(column);
    if (row <= FFetchedRows) {
        const QModelIndex changed = index(int(row - 1), int(column - 1));
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

QString TReportSheetModel::Cell(uint32_t row, uint32_t column) const {
    SortCells();
    const uint64_t key = uint64_t(row) << 32 | column;
    const size_t at = LowerBound(key);
    if (at == FCells.Size() || FCells[at].key != key) return {};
    const std::string bytes = TextOf(FCells[at].text);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

uint64_t TReportSheetModel::PackText(std::string_view preview) {
    if (preview.size() <= INLINE_TEXT) {
        uint64_t text = (INLINE_FLAG | preview.size()) << 56;
        for (size_t i = 0; i < preview.size(); ++i) text |= uint64_t(uint8_t(preview[i])) << (8 * i);
        return text;
    }
    // A preview is a few characters, so its length fits the 24 bits below the flag.
    const uint64_t offset = FText.size();
    FText.insert(FText.end(), preview.begin(), preview.end());
    return uint64_t(preview.size() & 0xFFFFFF) << 32 | uint32_t(offset);
}

std::string TReportSheetModel::TextOf(uint64_t text) const {
    std::string bytes;
    if ((text >> 56 & INLINE_FLAG) != 0) {
        const size_t length = text >> 56 & ~INLINE_FLAG;
        for (size_t i = 0; i < length; ++i) bytes += char(text >> (8 * i));
        return bytes;
    }
    const auto start = FText.begin() + ptrdiff_t(uint32_t(text));
    return std::string(start, start + ptrdiff_t(text >> 32 & 0xFFFFFF));
}

size_t TReportSheetModel::CellCount() const {
    SortCells();
    return FCells.Size();
}

void TReportSheetModel::TCellBlocks::PushBack(const TCell& cell) {
    if (FSize == FBlocks.size() * BLOCK_CELLS) FBlocks.push_back(std::make_unique_for_overwrite<TCell[]>(BLOCK_CELLS));
    (*this)[FSize++] = cell;
}

void TReportSheetModel::TCellBlocks::Truncate(size_t count) {
    FSize = std::min(FSize, count);
    FBlocks.resize((FSize + BLOCK_CELLS - 1) / BLOCK_CELLS);
}

size_t TReportSheetModel::LowerBound(uint64_t key) const {
    const auto places = std::views::iota(size_t{0}, FCells.Size());
    return size_t(std::ranges::partition_point(places, [&](size_t i) { return FCells[i].key < key; }) -
                  places.begin());
}

void TReportSheetModel::SortCells() const {
    if (FSorted) return;
    // A stable sort needs a buffer as large as what it sorts, so sorting a copy costs no more.
    std::vector<TCell> cells(FCells.Size());
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = FCells[i];
    std::stable_sort(cells.begin(), cells.end(), [](const TCell& a, const TCell& b) { return a.key < b.key; });
    // Of cells put into one place, the last one put stands.
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].key == cells[i].key) continue;
        FCells[kept++] = cells[i];
    }
    FCells.Truncate(kept);
    FSorted = true;
}

int TReportSheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FFetchedRows);
}

int TReportSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FSheetColumns);
}

QVariant TReportSheetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Cell(uint32_t(index.row()) + 1, uint32_t(index.column()) + 1);
}

QVariant TReportSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return QAbstractTableModel::headerData(section, orientation, role);
    return orientation == Qt::Horizontal ? ColumnHeaderText(uint32_t(section) + 1) : QString::number(section + 1);
}

bool TReportSheetModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && FFetchedRows < FSheetRows;
}

void TReportSheetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    const uint32_t count = std::min(FETCH_ROWS, FSheetRows - FFetchedRows);
    beginInsertRows(QModelIndex(), int(FFetchedRows), int(FFetchedRows + count - 1));
    FFetchedRows += count;
    endInsertRows();
}

void TReportSheetModel::GrowColumns(uint32_t column) {
    if (column <= FSheetColumns) return;
    beginInsertColumns(QModelIndex(), int(FSheetColumns), int(column - 1));
    FSheetColumns = column;
    endInsertColumns();
}
