#include "writer/xls/XlsSheet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <utility>

#include "biff/RecordIds.h"
#include "biff/Rk.h"
#include "biff/TokenIds.h"
#include "common/ByteOrder.h"
#include "writer/xls/XlsHyperlinks.h"
#include "writer/xls/XlsNotes.h"
#include "writer/xls/XlsRecords.h"
#include "writer/xls/XlsStream.h"

namespace {

// Automatic calculation, at most 100 iterations of 0.001 when iteration is switched on (it is
// off), A1 references, recalculation before saving and no outline; the default row height and
// the sheet options Excel sets for a new sheet follow.
static_assert(std::bit_cast<uint64_t>(0.001) == 0x3F50624DD2F1A9FCull);
constexpr WordRecord SHEET_SETTINGS[] = {
    {REC_CALCMODE, 1, {1}},
    {REC_CALCCOUNT, 1, {100}},
    {REC_REFMODE, 1, {1}},
    {REC_ITERATION, 1, {0}},
    {REC_DELTA, 4, {0xA9FC, 0xD2F1, 0x624D, 0x3F50}},
    {REC_SAVERECALC, 1, {1}},
    {REC_GUTS, 4, {0, 0, 0, 0}},
};
constexpr uint16_t SHEET_OPTIONS = 0x04C1;
constexpr uint16_t DEFAULT_COLUMN_WIDTH = 8;
constexpr uint16_t DEFAULT_ROW_HEIGHT = 0x00FF;
// DEFAULTROWHEIGHT options: a height of the sheet's own, not the default font's, and empty
// rows hidden.
constexpr uint16_t DEFAULT_ROW_UNSYNCED = 0x0001, DEFAULT_ROW_HIDDEN = 0x0002;
// Row option bits Excel always sets; the low 12 bits of the next word name the row's XF.
constexpr uint16_t ROW_OPTIONS = 0x0100;
constexpr uint16_t ROW_HIDDEN = 0x0020, ROW_CUSTOM_HEIGHT = 0x0040;
// WINDOW2 options: grid lines, headers, zeros, automatic grid colour and outline symbols
// shown; the active sheet is also selected and shown in the window.
constexpr uint16_t WINDOW2_SHOWN = 0x00B6, WINDOW2_ACTIVE = 0x0600;
constexpr uint16_t GRID_COLOUR_AUTOMATIC = 0x0040;
// WINDOW2 option of frozen panes (frozen, not split), and the PANE record's active panes.
constexpr uint16_t WINDOW2_FROZEN = 0x0108;
constexpr uint8_t PANE_BOTTOM_RIGHT = 0, PANE_TOP_RIGHT = 1, PANE_BOTTOM_LEFT = 2;
// MERGEDCELLS holds at most 1026 rectangles of 8 bytes in one record.
constexpr size_t MERGES_PER_RECORD = 1026;
constexpr uint32_t BIFF8_ROWS = 65536;

constexpr size_t ROW_RECORD_SIZE = 20;
constexpr size_t INDEX_FIXED_SIZE = 16;
constexpr size_t INDEX_DEFCOLWIDTH_AT = 12;

// The first byte of a FORMULA value that is not a number, whose last two bytes are 0xFFFF.
constexpr uint8_t RESULT_STRING = 0, RESULT_BOOLEAN = 1, RESULT_ERROR = 2, RESULT_EMPTY = 3;

constexpr std::u16string_view SHEET_NAME_FORBIDDEN = u":\\/?*[]";
constexpr size_t MAX_SHEET_NAME = 31;
// The fixed parts of FORMULA and ARRAY records in front of the tokens, their length included.
constexpr size_t FORMULA_FIXED = 22, ARRAY_FIXED = 14;
// The error codes a cell can hold: #NULL!, #DIV/0!, #VALUE!, #REF!, #NAME?, #NUM!, #N/A.
constexpr uint8_t ERROR_CODES[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
constexpr uint16_t LAST_COLUMN = 255;
constexpr uint32_t BLOCKS_PER_SHEET = 65536 / XLS_ROWS_PER_BLOCK;
constexpr uint32_t NO_ROW = UINT32_MAX;
// The smallest cell record (BLANK), and the record of an array formula's cell (a FORMULA
// holding one tExp token: the token and the row and column of the range's first cell).
constexpr size_t EXP_TOKEN_BYTES = 5;
constexpr uint64_t LEAST_CELL_BYTES = 4 + 6, ARRAY_CELL_BYTES = 4 + FORMULA_FIXED + EXP_TOKEN_BYTES;

/// XLS_OK when text has at most 32767 UTF-16 units.
XlsError CheckText(std::string_view text) {
    // Every unit takes at least one UTF-8 byte, so only long texts need counting.
    if (text.size() <= XLS_MAX_TEXT_UNITS) return XLS_OK;
    std::u16string units;
    Utf8ToUtf16(text, units);
    return units.size() <= XLS_MAX_TEXT_UNITS ? XLS_OK : XLS_TEXT_TOO_LONG;
}

/// XLS_OK when the tokens and extra data fit one record behind a fixed part of `fixed` bytes.
XlsError CheckFormula(const CXlsTokens& f, size_t fixed) {
    return fixed + f.tokens.size() + f.extra.size() <= XLS_MAX_RECORD_DATA ? XLS_OK : XLS_BAD_FORMULA;
}

/// XLS_OK when the array's range is the right way round and its formula fits.
XlsError CheckArray(const CXlsArrayView& a) {
    if (a.firstRow > a.lastRow || a.firstCol > a.lastCol || a.lastCol > LAST_COLUMN) return XLS_CELL_OUT_OF_RANGE;
    return CheckFormula(a.formula, ARRAY_FIXED);
}

bool ColumnsMeet(const CXlsArrayView& a, uint16_t firstCol, uint16_t lastCol) {
    return a.firstCol <= lastCol && a.lastCol >= firstCol;
}

/// The arrays that reach a row, kept while the rows are walked in order: arrays join
/// when the walk reaches their first row and leave after their last.
class CArraySweep {
  public:
    CArraySweep(const CXlsSheetSource& sheet, const std::vector<uint32_t>& byRow) : m_sheet(sheet), m_byRow(byRow) {}

    /// Moves on to rows from `from` to `to`: arrays starting by `to` join, those ending
    /// before `from` leave. Rows only move forward.
    void Reach(uint32_t from, uint32_t to) {
        while (m_next < m_byRow.size() && m_sheet.Array(m_byRow[m_next]).firstRow <= to)
            m_active.push_back(m_byRow[m_next++]);
        std::erase_if(m_active, [&](uint32_t a) { return m_sheet.Array(a).lastRow < from; });
    }
    /// The arrays that joined and have not left.
    const std::vector<uint32_t>& Active() const { return m_active; }
    /// The first row from `row` on that an array reaches, or NO_ROW.
    uint32_t NextRow(uint32_t row) const {
        if (!m_active.empty()) return row;
        return m_next < m_byRow.size() ? m_sheet.Array(m_byRow[m_next]).firstRow : NO_ROW;
    }

  private:
    const CXlsSheetSource& m_sheet;
    const std::vector<uint32_t>& m_byRow;
    size_t m_next = 0;
    std::vector<uint32_t> m_active;
};

/// Checks the array formulas and that no two meet; orders them by first row.
XlsError PlanArrays(const CXlsSheetSource& sheet, CXlsSheetPlan& plan) {
    for (size_t i = 0; i < sheet.ArrayCount(); ++i) {
        if (const XlsError e = CheckArray(sheet.Array(i)); e != XLS_OK) return e;
        plan.arraysByRow.push_back(uint32_t(i));
    }
    std::ranges::stable_sort(plan.arraysByRow, {}, [&](uint32_t a) { return sheet.Array(a).firstRow; });
    CArraySweep sweep(sheet, plan.arraysByRow);
    for (const uint32_t a : plan.arraysByRow) {
        const CXlsArrayView array = sheet.Array(a);
        sweep.Reach(array.firstRow, array.firstRow);
        for (const uint32_t other : sweep.Active()) {
            if (other != a && ColumnsMeet(sheet.Array(other), array.firstCol, array.lastCol))
                return XLS_DUPLICATE_CELL;
        }
    }
    return XLS_OK;
}

/// The first pass over a sheet's cells: checks each, collects the constant texts, and
/// notes the rows, columns and row blocks in use.
class CSheetPlanner {
  public:
    CSheetPlanner(const CXlsSheetSource& sheet, CXlsSharedStrings& strings, CXlsSheetPlan& plan)
        : m_sheet(sheet), m_strings(strings), m_plan(plan), m_sweep(sheet, plan.arraysByRow) {}

    XlsError Run() {
        for (const uint32_t a : m_plan.arraysByRow) {
            const CXlsArrayView array = m_sheet.Array(a);
            Note(array.firstRow, array.lastRow, array.firstCol, array.lastCol);
            m_plan.leastBytes += ARRAY_CELL_BYTES * (array.lastRow - array.firstRow + 1u) *
                                 (array.lastCol - array.firstCol + 1u);
        }
        const std::unique_ptr<CXlsCellCursor> cursor = m_sheet.Cells();
        for (CXlsCellView cell; cursor->Next(cell);) {
            if (const XlsError e = Take(cell); e != XLS_OK) return e;
        }
        // A row of its own height, or hidden, keeps its ROW record without a cell too.
        for (const CRowHeight& r : m_sheet.Layout().rows) {
            if (r.row < BIFF8_ROWS) NoteBlock(r.row / XLS_ROWS_PER_BLOCK);
        }
        m_plan.blocks = m_blockCount;
        m_plan.leastBytes += LEAST_CELL_BYTES * m_cells;
        return XLS_OK;
    }

  private:
    XlsError Take(const CXlsCellView& cell) {
        if (cell.col > LAST_COLUMN) return XLS_CELL_OUT_OF_RANGE;
        const uint32_t key = uint32_t(cell.row) << 16 | cell.col;
        // Cells come in order, so one that does not follow the last shares its place.
        if (m_cells != 0 && key <= m_lastKey) return XLS_DUPLICATE_CELL;
        m_lastKey = key;
        ++m_cells;
        m_sweep.Reach(cell.row, cell.row);
        for (const uint32_t a : m_sweep.Active()) {
            if (ColumnsMeet(m_sheet.Array(a), cell.col, cell.col)) return XLS_DUPLICATE_CELL;
        }
        if (const XlsError e = CheckValue(cell.value); e != XLS_OK) return e;
        if (cell.isFormula) {
            if (const XlsError e = CheckFormula(cell.formula, FORMULA_FIXED); e != XLS_OK) return e;
        } else if (cell.value.kind == CCellValue::VT_BSTR) {
            m_strings.Add(cell.value.text, cell.value.textId);
        }
        Note(cell.row, cell.row, cell.col, cell.col);
        return XLS_OK;
    }

    void Note(uint32_t firstRow, uint32_t lastRow, uint16_t firstCol, uint16_t lastCol) {
        const bool first = m_plan.pastRow == 0;
        m_plan.firstRow = first ? firstRow : std::min(m_plan.firstRow, firstRow);
        m_plan.pastRow = std::max(m_plan.pastRow, lastRow + 1);
        m_plan.firstCol = first ? firstCol : std::min(m_plan.firstCol, firstCol);
        m_plan.pastCol = std::max<uint16_t>(m_plan.pastCol, lastCol + 1);
        for (uint32_t b = firstRow / XLS_ROWS_PER_BLOCK; b <= lastRow / XLS_ROWS_PER_BLOCK; ++b) NoteBlock(b);
    }

    void NoteBlock(uint32_t block) {
        m_blockCount += m_blocks[block] ? 0 : 1;
        m_blocks[block] = true;
    }

    const CXlsSheetSource& m_sheet;
    CXlsSharedStrings& m_strings;
    CXlsSheetPlan& m_plan;
    CArraySweep m_sweep;
    std::vector<bool> m_blocks = std::vector<bool>(BLOCKS_PER_SHEET, false);
    size_t m_blockCount = 0;  // counted as they are noted: a sheet has 2,048 blocks to count
    size_t m_cells = 0;
    uint32_t m_lastKey = 0;
};

/// One cell of a row block: a cell of the sheet, or one that an array formula makes.
struct BlockCell {
    CXlsCellView cell;
    uint32_t array = UINT32_MAX;  // the array formula it belongs to, if any
};

/// Where one row's cells lie in a block.
struct RowSpan {
    uint16_t row = 0;
    size_t begin = 0, end = 0;
};

/// The rows of one block, at most 32: those of its cells, and those of ownRows (the rows of
/// their own look, in order) that it reaches, which may hold no cell.
std::vector<RowSpan> SplitRows(const std::vector<BlockCell>& cells, uint32_t block,
                               std::span<const CRowHeight> ownRows) {
    std::vector<RowSpan> rows;
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint16_t row = cells[i].cell.row;
        if (rows.empty() || rows.back().row != row) rows.push_back({row, i, i});
        rows.back().end = i + 1;
    }
    const uint32_t firstRow = block * XLS_ROWS_PER_BLOCK;
    const size_t withCells = rows.size();
    for (auto r = std::ranges::lower_bound(ownRows, firstRow, {}, &CRowHeight::row);
         r != ownRows.end() && r->row < firstRow + XLS_ROWS_PER_BLOCK; ++r) {
        if (!std::ranges::binary_search(rows.begin(), rows.begin() + ptrdiff_t(withCells), r->row, {}, &RowSpan::row))
            rows.push_back({uint16_t(r->row), 0, 0});
    }
    std::ranges::inplace_merge(rows, rows.begin() + ptrdiff_t(withCells), {}, &RowSpan::row);
    return rows;
}

/// A FORMULA value that is not a number: its kind, the boolean or error, and the 0xFFFF mark.
void StoreMarkedValue(std::span<uint8_t, 8> bytes, uint8_t kind, uint8_t value) {
    std::ranges::copy(std::array<uint8_t, 8>{kind, 0, value, 0, 0, 0, 0xFF, 0xFF}, bytes.begin());
}

/// The 8-byte result of a FORMULA record: the number itself, or a marked kind.
void StoreFormulaValue(std::span<uint8_t, 8> bytes, const CXlsValue& result) {
    switch (result.kind) {
        case CCellValue::VT_R8:
            return StoreF64(bytes, result.number);
        case CCellValue::VT_BSTR:
            return StoreMarkedValue(bytes, result.text.empty() ? RESULT_EMPTY : RESULT_STRING, 0);
        case CCellValue::VT_BOOL:
            return StoreMarkedValue(bytes, RESULT_BOOLEAN, result.code);
        case CCellValue::VT_ERROR:
            return StoreMarkedValue(bytes, RESULT_ERROR, result.code);
        // Without a result the cell shows empty until the reader has calculated it.
        case CCellValue::VT_EMPTY:
            return StoreMarkedValue(bytes, RESULT_EMPTY, 0);
    }
}

/// Writes a sheet's records; one instance per sheet.
class CXlsSheetWriter {
  public:
    CXlsSheetWriter(CXlsStream& stream, const CXlsSheetSource& sheet, const CXlsSheetPlan& plan,
                    const CXlsSharedStrings& strings)
        : m_stream(stream), m_sheet(sheet), m_plan(plan), m_strings(strings), m_sweep(sheet, plan.arraysByRow) {}

    XlsError Write(bool active, const CXlsNoteDrawing& notes);

  private:
    size_t WriteIndex();
    void WriteDimensions();
    void WriteDefaultRowHeight(const CSheetDefaults& defaults);
    void WriteColumnWidths(std::span<const CColumnWidth> columns);
    void WriteWindow(bool active, const CXlsSheetLayout& layout);
    void WriteTabColour(uint16_t colour);
    void WriteMergedCells(std::span<const CellRect> merged);
    void WriteHyperlinks(std::span<const CHyperlink> links);
    XlsError WriteBlocks(size_t index);
    void CollectBlock(uint32_t block, CXlsCellCursor& cursor);
    void AddArrayCells(uint32_t firstRow, uint32_t lastRow);
    size_t WriteRowBlock(uint32_t block);
    uint32_t NextOwnRow(uint32_t row) const;
    std::pair<uint16_t, uint16_t> RowLook(uint16_t row) const;
    void WriteCell(const BlockCell& at);
    void PutCellStart(uint16_t type, uint16_t row, uint16_t col);
    void WriteConstant(uint16_t row, uint16_t col, const CXlsValue& value);
    void WriteNumber(uint16_t row, uint16_t col, double value);
    void WriteBoolErr(uint16_t row, uint16_t col, uint8_t value, bool error);
    void WriteFormula(uint16_t row, uint16_t col, const CXlsValue& result, const CXlsTokens& formula);
    void WriteArrayCell(uint16_t row, uint16_t col, uint32_t array);
    void WriteArray(const CXlsArrayView& array);
    const CXlsArrayView& ReachingArrayView(uint32_t index) const;
    void PutFormulaValue(const CXlsValue& result);
    void WriteStringResult(const CXlsValue& result);

    CXlsStream& m_stream;
    const CXlsSheetSource& m_sheet;
    const CXlsSheetPlan& m_plan;
    const CXlsSharedStrings& m_strings;
    CArraySweep m_sweep;
    std::vector<BlockCell> m_block;
    struct ReachingArray {
        uint32_t index;
        CXlsArrayView view;
    };
    std::vector<ReachingArray> m_reaching;  // the arrays that reach the block being written
    CXlsCellView m_next;           // the cursor's next cell, when m_haveNext
    bool m_haveNext = false;
    XlsError m_error = XLS_OK;     // a cached result of an array cell that cannot be stored
    uint16_t m_xf = XF_DEFAULT_CELL;  // the XF of the cell being written
    std::span<const CRowHeight> m_rowHeights;
    uint16_t m_defaultRowHeight = DEFAULT_ROW_HEIGHT;
    std::u16string m_units;
};

/// The whole substream: BOF, INDEX, settings, DIMENSIONS, row blocks, comments, WINDOW2, EOF.
XlsError CXlsSheetWriter::Write(bool active, const CXlsNoteDrawing& notes) {
    PutBof(m_stream, BOF_WORKSHEET);
    const size_t index = WriteIndex();
    const CXlsSheetLayout layout = m_sheet.Layout();
    PutWordRecords(m_stream, SHEET_SETTINGS);
    WriteDefaultRowHeight(layout.defaults);
    PutWordRecord(m_stream, REC_WSBOOL, std::array<uint16_t, 1>{SHEET_OPTIONS});
    m_stream.PatchU32(index + INDEX_DEFCOLWIDTH_AT, uint32_t(m_stream.Position()));
    const uint16_t columnCharacters = layout.defaults.columnCharacters;
    PutWordRecord(m_stream, REC_DEFCOLWIDTH,
                  std::array<uint16_t, 1>{columnCharacters != 0 ? columnCharacters : DEFAULT_COLUMN_WIDTH});
    m_rowHeights = layout.rows;
    WriteColumnWidths(layout.columns);
    WriteDimensions();
    if (const XlsError e = WriteBlocks(index); e != XLS_OK) return e;
    WriteNotes(m_stream, layout.comments, notes);
    WriteWindow(active, layout);
    if (layout.defaults.standardWidth != 0)
        PutWordRecord(m_stream, REC_STANDARDWIDTH, std::array<uint16_t, 1>{layout.defaults.standardWidth});
    WriteMergedCells(layout.merged);
    WriteHyperlinks(layout.links);
    WriteTabColour(layout.tabColour);
    PutWordRecord(m_stream, REC_EOF, {});
    return XLS_OK;
}

/// SHEETEXT for a coloured tab: a future-record header (its type, no flags), its own length
/// and the colour index, without the optional part.
void CXlsSheetWriter::WriteTabColour(uint16_t colour) {
    if (colour == COLOUR_AUTOMATIC) return;
    m_stream.BeginRecord(REC_SHEETEXT);
    m_stream.PutWords(std::array<uint16_t, 6>{REC_SHEETEXT, 0, 0, 0, 0, 0});
    m_stream.PutU32(SHEETEXT_SIZE);
    m_stream.PutU32(colour);
    m_stream.EndRecord();
}

/// DEFAULTROWHEIGHT: the sheet's own height of rows without one, else that of the default font.
void CXlsSheetWriter::WriteDefaultRowHeight(const CSheetDefaults& defaults) {
    uint16_t options = 0;
    if (defaults.rowHeight != 0) {
        m_defaultRowHeight = defaults.rowHeight;
        options = uint16_t(DEFAULT_ROW_UNSYNCED | (defaults.unusedRowsHidden ? DEFAULT_ROW_HIDDEN : 0));
    }
    PutWordRecord(m_stream, REC_DEFAULTROWHEIGHT, std::array<uint16_t, 2>{options, m_defaultRowHeight});
}

/// COLINFO for each run of columns with a width of its own.
void CXlsSheetWriter::WriteColumnWidths(std::span<const CColumnWidth> columns) {
    for (const CColumnWidth& c : columns) {
        if (c.first > LAST_COLUMN) break;
        const uint16_t last = std::min<uint16_t>(c.last, LAST_COLUMN);
        PutWordRecord(m_stream, REC_COLINFO,
                      std::array<uint16_t, 6>{c.first, last, c.width, XF_DEFAULT_CELL, uint16_t(c.hidden ? 1 : 0), 0});
    }
}

/// WINDOW2, and PANE when rows or columns are frozen: the panes below and right of them
/// start where the frozen part ends, and the one holding the first free cell is active.
void CXlsSheetWriter::WriteWindow(bool active, const CXlsSheetLayout& layout) {
    const bool frozen = layout.frozenRows != 0 || layout.frozenColumns != 0;
    uint16_t options = active ? WINDOW2_SHOWN | WINDOW2_ACTIVE : WINDOW2_SHOWN;
    if (frozen) options |= WINDOW2_FROZEN;
    PutWordRecord(m_stream, REC_WINDOW2, std::array<uint16_t, 9>{options, 0, 0, GRID_COLOUR_AUTOMATIC});
    if (!frozen) return;
    const auto rows = uint16_t(std::min<uint32_t>(layout.frozenRows, UINT16_MAX));
    const auto columns = uint16_t(std::min<uint32_t>(layout.frozenColumns, LAST_COLUMN));
    const uint8_t pane = rows != 0 && columns != 0 ? PANE_BOTTOM_RIGHT : rows != 0 ? PANE_BOTTOM_LEFT : PANE_TOP_RIGHT;
    m_stream.BeginRecord(REC_PANE);
    m_stream.PutWords(std::array<uint16_t, 4>{columns, rows, rows, columns});
    m_stream.PutU8(pane);
    m_stream.PutU8(0);
    m_stream.EndRecord();
}

/// MERGEDCELLS records, each holding as many rectangles as fit.
void CXlsSheetWriter::WriteMergedCells(std::span<const CellRect> merged) {
    std::vector<CellRect> kept;
    for (const CellRect& r : merged) {
        if (r.lastRow < BIFF8_ROWS && r.lastColumn <= LAST_COLUMN) kept.push_back(r);
    }
    for (size_t at = 0; at < kept.size(); at += MERGES_PER_RECORD) {
        const size_t count = std::min(MERGES_PER_RECORD, kept.size() - at);
        m_stream.BeginRecord(REC_MERGEDCELLS);
        m_stream.PutU16(uint16_t(count));
        for (const CellRect& r : std::span(kept).subspan(at, count))
            m_stream.PutWords(std::array<uint16_t, 4>{uint16_t(r.firstRow), uint16_t(r.lastRow),
                                                      uint16_t(r.firstColumn), uint16_t(r.lastColumn)});
        m_stream.EndRecord();
    }
}

/// HLINK for each hyperlink within the sheet's size whose record fits.
void CXlsSheetWriter::WriteHyperlinks(std::span<const CHyperlink> links) {
    for (const CHyperlink& link : links) {
        if (link.range.lastRow >= BIFF8_ROWS || link.range.lastColumn > LAST_COLUMN) continue;
        const std::vector<uint8_t> data = HyperlinkRecordData(link);
        if (data.empty()) continue;
        m_stream.BeginRecord(REC_HLINK);
        m_stream.PutBytes(data);
        m_stream.EndRecord();
    }
}

/// INDEX with the used rows; the DEFCOLWIDTH and DBCELL positions are patched in later.
/// Returns the stream position of its data.
size_t CXlsSheetWriter::WriteIndex() {
    m_stream.BeginRecord(REC_INDEX);
    const size_t data = m_stream.Position();
    m_stream.PutU32(0);
    m_stream.PutU32(m_plan.firstRow);
    m_stream.PutU32(m_plan.pastRow);
    for (size_t i = 0; i < 1 + m_plan.blocks; ++i) m_stream.PutU32(0);
    m_stream.EndRecord();
    return data;
}

/// DIMENSIONS: the first used row and column and one past the last, all zero for no cells.
void CXlsSheetWriter::WriteDimensions() {
    m_stream.BeginRecord(REC_DIMENSIONS);
    m_stream.PutU32(m_plan.firstRow);
    m_stream.PutU32(m_plan.pastRow);
    m_stream.PutWords(std::array<uint16_t, 3>{m_plan.firstCol, m_plan.pastCol, 0});
    m_stream.EndRecord();
}

/// Every row block in order, each the next group of 32 rows that holds a cell of the sheet
/// or of an array formula; INDEX gets each block's DBCELL position.
XlsError CXlsSheetWriter::WriteBlocks(size_t index) {
    const std::unique_ptr<CXlsCellCursor> cursor = m_sheet.Cells();
    m_haveNext = cursor->Next(m_next);
    for (size_t b = 0, row = 0;; ++b) {
        m_sweep.Reach(uint32_t(row), uint32_t(row));
        const uint32_t next = std::min({m_haveNext ? m_next.row : NO_ROW, m_sweep.NextRow(uint32_t(row)),
                                         NextOwnRow(uint32_t(row))});
        if (next == NO_ROW) break;
        const uint32_t block = next / XLS_ROWS_PER_BLOCK;
        CollectBlock(block, *cursor);
        const size_t dbcell = WriteRowBlock(block);
        if (m_error != XLS_OK) return m_error;
        if (m_stream.Failed()) return XLS_WRITE_FAILED;  // a full disk: the rest would be lost
        if (b < m_plan.blocks) m_stream.PatchU32(index + INDEX_FIXED_SIZE + 4 * b, uint32_t(dbcell));
        row = (block + 1) * XLS_ROWS_PER_BLOCK;
    }
    return XLS_OK;
}

/// Gathers the cells of one block in writing order: the cursor's, then those of the array
/// formulas that reach it, merged in among them. Both come in order already.
void CXlsSheetWriter::CollectBlock(uint32_t block, CXlsCellCursor& cursor) {
    const uint32_t firstRow = block * XLS_ROWS_PER_BLOCK, lastRow = firstRow + XLS_ROWS_PER_BLOCK - 1;
    m_block.clear();
    while (m_haveNext && m_next.row <= lastRow) {
        m_block.push_back({m_next});
        m_haveNext = cursor.Next(m_next);
    }
    const size_t own = m_block.size();
    AddArrayCells(firstRow, lastRow);
    if (own == 0 || own == m_block.size()) return;
    std::ranges::inplace_merge(m_block, m_block.begin() + ptrdiff_t(own), {},
                               [](const BlockCell& c) { return uint32_t(c.cell.row) << 16 | c.cell.col; });
}

/// The cells of the arrays that reach the rows, row by row and by column within a row:
/// arrays never meet, so in each row they follow each other by first column.
void CXlsSheetWriter::AddArrayCells(uint32_t firstRow, uint32_t lastRow) {
    m_sweep.Reach(firstRow, lastRow);
    m_reaching.clear();
    for (const uint32_t a : m_sweep.Active()) m_reaching.push_back({a, m_sheet.Array(a)});
    std::ranges::sort(m_reaching, {}, [](const ReachingArray& r) { return r.view.firstCol; });
    for (uint32_t row = firstRow; row <= lastRow; ++row) {
        for (const ReachingArray& r : m_reaching) {
            if (row < r.view.firstRow || row > r.view.lastRow) continue;
            for (uint32_t col = r.view.firstCol; col <= r.view.lastCol; ++col)
                m_block.push_back({{uint16_t(row), uint16_t(col), false, {}, {}}, r.index});
        }
    }
}

/// One row block: its ROW records, the cells row by row, and the DBCELL that finds them.
/// Returns the DBCELL's stream position.
size_t CXlsSheetWriter::WriteRowBlock(uint32_t block) {
    const std::vector<RowSpan> rows = SplitRows(m_block, block, m_rowHeights);
    const size_t firstRow = m_stream.Position();
    for (const RowSpan& r : rows) {
        const bool empty = r.begin == r.end;
        const uint16_t firstCol = empty ? 0 : m_block[r.begin].cell.col;
        const uint16_t pastCol = empty ? 0 : uint16_t(m_block[r.end - 1].cell.col + 1);
        const auto [height, options] = RowLook(r.row);
        const std::array<uint16_t, 8> words{r.row, firstCol, pastCol, height, 0, 0, options, XF_DEFAULT_CELL};
        PutWordRecord(m_stream, REC_ROW, words);
    }
    std::vector<size_t> rowStarts;
    for (const RowSpan& r : rows) {
        if (r.begin == r.end) continue;
        rowStarts.push_back(m_stream.Position());
        for (size_t i = r.begin; i < r.end; ++i) WriteCell(m_block[i]);
    }
    const size_t dbcell = m_stream.Position();
    m_stream.BeginRecord(REC_DBCELL);
    m_stream.PutU32(uint32_t(dbcell - firstRow));
    // The first offset counts from the end of the first ROW record, each other one from the
    // previous row's first cell. A row holding more than 64 KB of records cannot be described,
    // so its offset wraps; readers find cells without DBCELL.
    size_t from = firstRow + ROW_RECORD_SIZE;
    for (const size_t start : rowStarts) {
        m_stream.PutU16(uint16_t(start - from));
        from = start;
    }
    m_stream.EndRecord();
    return dbcell;
}

/// The first row from row on with a look of its own, or NO_ROW.
uint32_t CXlsSheetWriter::NextOwnRow(uint32_t row) const {
    const auto own = std::ranges::lower_bound(m_rowHeights, row, {}, &CRowHeight::row);
    return own != m_rowHeights.end() && own->row < BIFF8_ROWS ? own->row : NO_ROW;
}

/// The height and options of a ROW record: the default, or the row's own height (flagged as
/// set by the user) and hidden flag.
std::pair<uint16_t, uint16_t> CXlsSheetWriter::RowLook(uint16_t row) const {
    const auto own = std::ranges::lower_bound(m_rowHeights, uint32_t(row), {}, &CRowHeight::row);
    if (own == m_rowHeights.end() || own->row != row) return {m_defaultRowHeight, ROW_OPTIONS};
    return {own->height, uint16_t(ROW_OPTIONS | ROW_CUSTOM_HEIGHT | (own->hidden ? ROW_HIDDEN : 0))};
}

/// The records of one cell: a constant, a formula, or a cell of an array formula.
void CXlsSheetWriter::WriteCell(const BlockCell& at) {
    const CXlsCellView& cell = at.cell;
    if (at.array != UINT32_MAX) return WriteArrayCell(cell.row, cell.col, at.array);
    m_xf = XfOfFormat(cell.format);
    if (!cell.isFormula) return WriteConstant(cell.row, cell.col, cell.value);
    WriteFormula(cell.row, cell.col, cell.value, cell.formula);
}

/// Starts a cell record with its row, column and XF.
void CXlsSheetWriter::PutCellStart(uint16_t type, uint16_t row, uint16_t col) {
    m_stream.BeginRecord(type);
    m_stream.PutWords(std::array<uint16_t, 3>{row, col, m_xf});
}

/// NUMBER or RK, BOOLERR, LABELSST or BLANK for a constant.
void CXlsSheetWriter::WriteConstant(uint16_t row, uint16_t col, const CXlsValue& value) {
    switch (value.kind) {
        case CCellValue::VT_R8:
            return WriteNumber(row, col, value.number);
        case CCellValue::VT_BOOL:
            return WriteBoolErr(row, col, value.code, false);
        case CCellValue::VT_ERROR:
            return WriteBoolErr(row, col, value.code, true);
        case CCellValue::VT_BSTR:
            PutCellStart(REC_LABELSST, row, col);
            m_stream.PutU32(m_strings.IndexOf(value.text, value.textId));
            return m_stream.EndRecord();
        case CCellValue::VT_EMPTY:
            PutCellStart(REC_BLANK, row, col);
            return m_stream.EndRecord();
    }
}

/// RK when it holds the number exactly, else NUMBER.
void CXlsSheetWriter::WriteNumber(uint16_t row, uint16_t col, double value) {
    if (const std::optional<uint32_t> rk = EncodeRk(value)) {
        PutCellStart(REC_RK, row, col);
        m_stream.PutU32(*rk);
    } else {
        PutCellStart(REC_NUMBER, row, col);
        m_stream.PutF64(value);
    }
    m_stream.EndRecord();
}

/// BOOLERR holding a boolean (0 or 1) or an error code.
void CXlsSheetWriter::WriteBoolErr(uint16_t row, uint16_t col, uint8_t value, bool error) {
    PutCellStart(REC_BOOLERR, row, col);
    m_stream.PutU8(value);
    m_stream.PutU8(error ? 1 : 0);
    m_stream.EndRecord();
}

/// FORMULA with its cached result, flagged so that readers calculate it again, then the
/// STRING record holding a text result.
void CXlsSheetWriter::WriteFormula(uint16_t row, uint16_t col, const CXlsValue& result,
                                   const CXlsTokens& formula) {
    PutCellStart(REC_FORMULA, row, col);
    PutFormulaValue(result);
    m_stream.PutU16(FORMULA_ALWAYS_CALC);
    m_stream.PutU32(0);
    m_stream.PutU16(uint16_t(formula.tokens.size()));
    m_stream.PutBytes(formula.tokens);
    m_stream.PutBytes(formula.extra);
    m_stream.EndRecord();
    WriteStringResult(result);
}

/// A cell of an array formula: a FORMULA whose tExp token names the range's first cell.
/// The first cell's FORMULA is followed by the ARRAY record holding the formula itself.
/// A large array makes most of a sheet's records, so each is built whole and added at once.
void CXlsSheetWriter::WriteArrayCell(uint16_t row, uint16_t col, uint32_t index) {
    const CXlsArrayView& array = ReachingArrayView(index);
    const CXlsValue result = m_sheet.ArrayResult(index, row, col);
    if (const XlsError e = CheckValue(result); e != XLS_OK) m_error = e;
    std::array<uint8_t, FORMULA_FIXED + EXP_TOKEN_BYTES> data{};
    const std::span<uint8_t> bytes(data);
    StoreU16(bytes.subspan<0, 2>(), row);
    StoreU16(bytes.subspan<2, 2>(), col);
    StoreU16(bytes.subspan<4, 2>(), XfOfFormat(m_sheet.ArrayCellFormat(index, row, col)));
    StoreFormulaValue(bytes.subspan<6, 8>(), result);
    StoreU16(bytes.subspan<14, 2>(), FORMULA_ALWAYS_CALC);
    StoreU16(bytes.subspan<20, 2>(), EXP_TOKEN_BYTES);
    data[22] = PTG_EXP;
    StoreU16(bytes.subspan<23, 2>(), array.firstRow);
    StoreU16(bytes.subspan<25, 2>(), array.firstCol);
    m_stream.BeginRecord(REC_FORMULA);
    m_stream.PutBytes(data);
    m_stream.EndRecord();
    if (row == array.firstRow && col == array.firstCol) WriteArray(array);
    WriteStringResult(result);
}

/// The view of an array that reaches the block being written.
const CXlsArrayView& CXlsSheetWriter::ReachingArrayView(uint32_t index) const {
    return std::ranges::find(m_reaching, index, &ReachingArray::index)->view;
}

/// ARRAY: the range and the formula its cells share, flagged to be calculated again.
void CXlsSheetWriter::WriteArray(const CXlsArrayView& array) {
    m_stream.BeginRecord(REC_ARRAY);
    m_stream.PutWords(std::array<uint16_t, 2>{array.firstRow, array.lastRow});
    m_stream.PutU8(uint8_t(array.firstCol));
    m_stream.PutU8(uint8_t(array.lastCol));
    m_stream.PutU16(FORMULA_ALWAYS_CALC);
    m_stream.PutU32(0);
    m_stream.PutU16(uint16_t(array.formula.tokens.size()));
    m_stream.PutBytes(array.formula.tokens);
    m_stream.PutBytes(array.formula.extra);
    m_stream.EndRecord();
}

/// The 8-byte result of a FORMULA record: the number itself, or a marked kind.
void CXlsSheetWriter::PutFormulaValue(const CXlsValue& result) {
    std::array<uint8_t, 8> bytes{};
    StoreFormulaValue(bytes, result);
    m_stream.PutBytes(bytes);
}

/// The STRING record after a formula whose result is a non-empty text.
void CXlsSheetWriter::WriteStringResult(const CXlsValue& result) {
    if (result.kind != CCellValue::VT_BSTR || result.text.empty()) return;
    Utf8ToUtf16(result.text, m_units);
    m_stream.BeginRecord(REC_STRING);
    m_stream.PutContinuedString(m_units);
    m_stream.EndRecord();
}

}  // namespace

XlsError CheckValue(const CXlsValue& v) {
    switch (v.kind) {
        case CCellValue::VT_R8:
            return std::isfinite(v.number) ? XLS_OK : XLS_BAD_VALUE;
        case CCellValue::VT_ERROR:
            return std::ranges::count(ERROR_CODES, v.code) != 0 ? XLS_OK : XLS_BAD_VALUE;
        case CCellValue::VT_BSTR:
            return CheckText(v.text);
        case CCellValue::VT_EMPTY:
        case CCellValue::VT_BOOL:
            return XLS_OK;
    }
    return XLS_BAD_VALUE;
}

bool IsStorableSheetName(std::string_view name) {
    std::u16string units;
    Utf8ToUtf16(name, units);
    return !units.empty() && units.size() <= MAX_SHEET_NAME &&
           units.find_first_of(SHEET_NAME_FORBIDDEN) == std::u16string::npos;
}

XlsError PlanSheet(const CXlsSheetSource& sheet, CXlsSharedStrings& strings, CXlsSheetPlan& plan) {
    plan = {};
    if (!IsStorableSheetName(sheet.Name())) return XLS_BAD_SHEET_NAME;
    if (const XlsError e = PlanArrays(sheet, plan); e != XLS_OK) return e;
    return CSheetPlanner(sheet, strings, plan).Run();
}

XlsError WriteSheet(CXlsStream& stream, const CXlsSheetSource& sheet, const CXlsSheetPlan& plan,
                    const CXlsNoteDrawing& notes, const CXlsSharedStrings& strings, bool active) {
    return CXlsSheetWriter(stream, sheet, plan, strings).Write(active, notes);
}

std::optional<uint32_t> EncodeRk(double v) {
    const auto exact = [v](uint32_t rk) {
        return std::bit_cast<uint64_t>(DecodeRk(rk)) == std::bit_cast<uint64_t>(v);
    };
    // Integers first, as Excel writes them, then the top 30 bits of the double; each also
    // for the value times 100.
    for (const uint32_t x100 : {0u, 1u}) {
        const double scaled = x100 != 0 ? v * 100 : v;
        if (scaled >= -(1 << 29) && scaled < (1 << 29) && scaled == std::floor(scaled)) {
            const uint32_t rk = uint32_t(int32_t(scaled)) << 2 | 2 | x100;
            if (exact(rk)) return rk;
        }
        const uint64_t bits = std::bit_cast<uint64_t>(scaled);
        if ((bits & 0x3FFFFFFFFull) == 0 && exact(uint32_t(bits >> 32) | x100))
            return uint32_t(bits >> 32) | x100;
    }
    return std::nullopt;
}
