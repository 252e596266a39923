#include "ReportModel.h"

#include <algorithm>

namespace {

/// Rows handed to a view per fetch.
constexpr uint32_t FETCH_ROWS = 4096;

}  // namespace

QString ColumnHeaderText(uint32_t n) {
    QString letters;
    for (; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

TReportSheetModel::TReportSheetModel(QObject* parent) : QAbstractTableModel(parent) {}

void TReportSheetModel::PutCell(uint32_t row, uint32_t column, std::string_view preview) {
    if (row == 0 || column == 0) return;
    TRow& entry = RowEntry(row);
    const TCell cell{column, uint32_t(FText.size()), uint32_t(preview.size())};
    FText.append(preview);
    auto at = entry.cells.end();
    // Cells mostly come left to right, so the end is the usual place.
    if (!entry.cells.empty() && entry.cells.back().column >= column) {
        at = std::lower_bound(entry.cells.begin(), entry.cells.end(), column,
                              [](const TCell& c, uint32_t col) { return c.column < col; });
    }
    if (at != entry.cells.end() && at->column == column) {
        *at = cell;  // the earlier text stays in FText unused: replacements are rare
    } else {
        entry.cells.insert(at, cell);
        ++FCellCount;
    }
    FSheetRows = std::max(FSheetRows, row);
    GrowColumns(column);
    if (row <= FFetchedRows) {
        const QModelIndex changed = index(int(row - 1), int(column - 1));
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

QString TReportSheetModel::Cell(uint32_t row, uint32_t column) const {
    const TRow* entry = FindRow(row);
    if (entry == nullptr) return {};
    const auto at = std::lower_bound(entry->cells.begin(), entry->cells.end(), column,
                                     [](const TCell& c, uint32_t col) { return c.column < col; });
    if (at == entry->cells.end() || at->column != column) return {};
    return QString::fromUtf8(FText.data() + at->offset, at->length);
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

TReportSheetModel::TRow& TReportSheetModel::RowEntry(uint32_t row) {
    if (FRows.empty() || FRows.back().row < row) return FRows.emplace_back(TRow{row, {}});
    if (FRows.back().row == row) return FRows.back();
    const auto at = std::lower_bound(FRows.begin(), FRows.end(), row,
                                     [](const TRow& r, uint32_t wanted) { return r.row < wanted; });
    if (at != FRows.end() && at->row == row) return *at;
    return *FRows.insert(at, TRow{row, {}});
}

const TReportSheetModel::TRow* TReportSheetModel::FindRow(uint32_t row) const {
    const auto at = std::lower_bound(FRows.begin(), FRows.end(), row,
                                     [](const TRow& r, uint32_t wanted) { return r.row < wanted; });
    return at != FRows.end() && at->row == row ? &*at : nullptr;
}

void TReportSheetModel::GrowColumns(uint32_t column) {
    if (column <= FSheetColumns) return;
    beginInsertColumns(QModelIndex(), int(FSheetColumns), int(column - 1));
    FSheetColumns = column;
    endInsertColumns();
}
