#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>

/// Returns the letters of column n (1-based): "A" to "Z", then "AA" to "ZZ", then "AAA" on.
QString ColumnHeaderText(uint32_t n);

/// The recovered cells of one output sheet, as the engine reported them: a sparse table that
/// holds only the cells it was given, with column letters and row numbers as headers. Rows
/// reach a view in batches through fetchMore, so a sheet of a million cells stays quick.
class TReportSheetModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit TReportSheetModel(QObject* parent = nullptr);

    /// Puts preview (UTF-8) into the cell at row and column (1-based), replacing an earlier
    /// text, and grows the sheet to hold it. A row or column of 0 is ignored.
    void PutCell(uint32_t row, uint32_t column, std::string_view preview);
    /// Returns the text of the cell at row and column (1-based); empty when none was put.
    QString Cell(uint32_t row, uint32_t column) const;
    /// Returns the number of rows the sheet spans (the largest row put so far).
    uint32_t SheetRows() const { return FSheetRows; }
    /// Returns the number of cells held.
    size_t CellCount() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  private:
    /// One cell: its place (row in the high half, column in the low) and its text. A text of
    /// up to INLINE_TEXT bytes, which nearly every preview is, is held in the cell itself; a
    /// longer one lies in FText (see PackText).
    struct TCell {
        uint64_t key;
        uint64_t text;
    };
    static constexpr size_t INLINE_TEXT = 7;

    /// Returns the text field of a cell holding preview, putting a long preview into FText.
    uint64_t PackText(std::string_view preview);
    /// Returns the preview a text field holds.
    std::string TextOf(uint64_t text) const;

    /// The cells, in blocks of a fixed size that are never moved: growing never copies what
    /// is held (a sheet of millions of cells would need twice its memory, and the time to fill
    /// it, each time), and a few large blocks leave the heap the engine works in unbroken,
    /// where many small ones would scatter through it.
    class TCellBlocks {
      public:
        size_t Size() const { return FSize; }
        TCell& operator[](size_t i) { return FBlocks[i / BLOCK_CELLS][i % BLOCK_CELLS]; }
        const TCell& operator[](size_t i) const { return FBlocks[i / BLOCK_CELLS][i % BLOCK_CELLS]; }
        void PushBack(const TCell& cell);
        /// Keeps the first count cells.
        void Truncate(size_t count);

      private:
        static constexpr size_t BLOCK_CELLS = 65536;  // 1 MiB
        std::vector<std::unique_ptr<TCell[]>> FBlocks;
        size_t FSize = 0;
    };

    /// Returns the index of the first cell at key or after it.
    size_t LowerBound(uint64_t key) const;
    /// Sorts the cells by place once cells came out of order, keeping the last text put into
    /// each place; cells put in order (the engine's usual way) never need it.
    void SortCells() const;
    /// Grows the column count to column, telling views.
    void GrowColumns(uint32_t column);

    mutable TCellBlocks FCells;  // sorted by key unless FSorted is false
    mutable bool FSorted = true;
    std::deque<char> FText;  // the previews too long to be held in their cells
    uint32_t FSheetRows = 0;
    uint32_t FSheetColumns = 0;
    uint32_t FFetchedRows = 0;  // rows shown to views so far
};
