#include "writer/XlsSheet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

#include "common/ByteOrder.h"
#include "recovery/FieldRead.h"
#include "writer/XlsRecords.h"

namespace {

// Automatic calculation, at most 100 iterations of 0.001 when iteration is switched on (it is
// off), A1 references, recalculation before saving, no outline, default rows 255 twips high,
// and the sheet options Excel sets for a new sheet.
static_assert(std::bit_cast<uint64_t>(0.001) == 0x3F50624DD2F1A9FCull);
constexpr WordRecord SHEET_SETTINGS[] = {
    {REC_CALCMODE, 1, {1}},
    {REC_CALCCOUNT, 1, {100}},
    {REC_REFMODE, 1, {1}},
    {REC_ITERATION, 1, {0}},
    {REC_DELTA, 4, {0xA9FC, 0xD2F1, 0x624D, 0x3F50}},
    {REC_SAVERECALC, 1, {1}},
    {REC_GUTS, 4, {0, 0, 0, 0}},
    {REC_DEFAULTROWHEIGHT, 2, {0, 0x00FF}},
    {REC_WSBOOL, 1, {0x04C1}},
};
constexpr uint16_t DEFAULT_COLUMN_WIDTH = 8;
constexpr uint16_t DEFAULT_ROW_HEIGHT = 0x00FF;
// Row option bits Excel always sets; the low 12 bits of the next word name the row's XF.
constexpr uint16_t ROW_OPTIONS = 0x0100;
// WINDOW2 options: grid lines, headers, zeros, automatic grid colour and outline symbols
// shown; the active sheet is also selected and shown in the window.
constexpr uint16_t WINDOW2_SHOWN = 0x00B6, WINDOW2_ACTIVE = 0x0600;
constexpr uint16_t GRID_COLOUR_AUTOMATIC = 0x0040;

constexpr size_t ROW_RECORD_SIZE = 20;
constexpr size_t INDEX_FIXED_SIZE = 16;
constexpr size_t INDEX_DEFCOLWIDTH_AT = 12;

// The first byte of a FORMULA value that is not a number, whose last two bytes are 0xFFFF.
constexpr uint8_t RESULT_STRING = 0, RESULT_BOOLEAN = 1, RESULT_ERROR = 2, RESULT_EMPTY = 3;

/// The start of each row block in order, and its end as the last element.
std::vector<size_t> SplitBlocks(const CXlsCellOrder& order) {
    std::vector<size_t> starts;
    uint32_t block = UINT32_MAX;
    for (size_t i = 0; i < order.Size(); ++i) {
        if (order.At(i).row / XLS_ROWS_PER_BLOCK != block) starts.push_back(i);
        block = order.At(i).row / XLS_ROWS_PER_BLOCK;
    }
    starts.push_back(order.Size());
    return starts;
}

/// Where one row's cells lie in the order.
struct RowSpan {
    uint16_t row = 0;
    size_t begin = 0, end = 0;
};

/// The rows of one block, at most 32.
std::vector<RowSpan> SplitRows(const CXlsCellOrder& order, size_t begin, size_t end) {
    std::vector<RowSpan> rows;
    for (size_t i = begin; i < end; ++i) {
        const uint16_t row = order.At(i).row;
        if (rows.empty() || rows.back().row != row) rows.push_back({row, i, i});
        rows.back().end = i + 1;
    }
    return rows;
}

/// Writes a sheet's records; one instance per sheet.
class CXlsSheetWriter {
  public:
    CXlsSheetWriter(CXlsStream& stream, const CXlsSheet& sheet, const CXlsCellOrder& order,
                    const CXlsSharedStrings& strings)
        : m_stream(stream), m_sheet(sheet), m_order(order), m_strings(strings) {}

    void Write(bool active);

  private:
    size_t WriteIndex(size_t blocks);
    void WriteDimensions();
    size_t WriteRowBlock(size_t begin, size_t end);
    void WriteCell(const XlsCellAt& at);
    uint32_t FirstRow() const { return m_order.Empty() ? 0 : m_order.At(0).row; }
    uint32_t PastRow() const { return m_order.Empty() ? 0 : m_order.At(m_order.Size() - 1).row + 1u; }
    void PutCellStart(uint16_t type, uint16_t row, uint16_t col);
    void WriteConstant(uint16_t row, uint16_t col, const CCellValue& value);
    void WriteNumber(uint16_t row, uint16_t col, double value);
    void WriteBoolErr(uint16_t row, uint16_t col, uint8_t value, bool error);
    void WriteFormula(uint16_t row, uint16_t col, const CCellValue& result, const CXlsFormula& formula);
    void WriteArrayCell(uint16_t row, uint16_t col, const CXlsArrayFormula& array);
    void WriteArray(const CXlsArrayFormula& array);
    void PutFormulaValue(const CCellValue& result);
    void PutMarkedValue(uint8_t kind, uint8_t value);
    void WriteStringResult(const CCellValue& result);

    CXlsStream& m_stream;
    const CXlsSheet& m_sheet;
    const CXlsCellOrder& m_order;
    const CXlsSharedStrings& m_strings;
    std::u16string m_units;
};

/// The whole substream: BOF, INDEX, settings, DIMENSIONS, row blocks, WINDOW2, EOF.
void CXlsSheetWriter::Write(bool active) {
    PutBof(m_stream, BOF_WORKSHEET);
    const std::vector<size_t> blocks = SplitBlocks(m_order);
    const size_t index = WriteIndex(blocks.size() - 1);
    PutWordRecords(m_stream, SHEET_SETTINGS);
    m_stream.PatchU32(index + INDEX_DEFCOLWIDTH_AT, uint32_t(m_stream.Position()));
    PutWordRecord(m_stream, REC_DEFCOLWIDTH, std::array<uint16_t, 1>{DEFAULT_COLUMN_WIDTH});
    WriteDimensions();
    for (size_t b = 0; b + 1 < blocks.size(); ++b) {
        const size_t dbcell = WriteRowBlock(blocks[b], blocks[b + 1]);
        m_stream.PatchU32(index + INDEX_FIXED_SIZE + 4 * b, uint32_t(dbcell));
    }
    const uint16_t options = active ? WINDOW2_SHOWN | WINDOW2_ACTIVE : WINDOW2_SHOWN;
    PutWordRecord(m_stream, REC_WINDOW2, std::array<uint16_t, 9>{options, 0, 0, GRID_COLOUR_AUTOMATIC});
    PutWordRecord(m_stream, REC_EOF, {});
}

/// INDEX with the used rows; the DEFCOLWIDTH and DBCELL positions are patched in later.
/// Returns the stream position of its data.
size_t CXlsSheetWriter::WriteIndex(size_t blocks) {
    m_stream.BeginRecord(REC_INDEX);
    const size_t data = m_stream.Position();
    m_stream.PutU32(0);
    m_stream.PutU32(FirstRow());
    m_stream.PutU32(PastRow());
    for (size_t i = 0; i < 1 + blocks; ++i) m_stream.PutU32(0);
    m_stream.EndRecord();
    return data;
}

/// DIMENSIONS: the first used row and column and one past the last, all zero for no cells.
void CXlsSheetWriter::WriteDimensions() {
    uint16_t firstCol = m_order.Empty() ? 0 : 255, pastCol = 0;
    for (size_t i = 0; i < m_order.Size(); ++i) {
        firstCol = std::min(firstCol, m_order.At(i).col);
        pastCol = std::max<uint16_t>(pastCol, m_order.At(i).col + 1);
    }
    m_stream.BeginRecord(REC_DIMENSIONS);
    m_stream.PutU32(FirstRow());
    m_stream.PutU32(PastRow());
    m_stream.PutWords(std::array<uint16_t, 3>{firstCol, pastCol, 0});
    m_stream.EndRecord();
}

/// One row block: its ROW records, the cells row by row, and the DBCELL that finds them.
/// Returns the DBCELL's stream position.
size_t CXlsSheetWriter::WriteRowBlock(size_t begin, size_t end) {
    const std::vector<RowSpan> rows = SplitRows(m_order, begin, end);
    const size_t firstRow = m_stream.Position();
    for (const RowSpan& r : rows) {
        const uint16_t firstCol = m_order.At(r.begin).col, pastCol = uint16_t(m_order.At(r.end - 1).col + 1);
        const std::array<uint16_t, 8> words{r.row, firstCol, pastCol,     DEFAULT_ROW_HEIGHT,
                                            0,     0,        ROW_OPTIONS, XF_DEFAULT_CELL};
        PutWordRecord(m_stream, REC_ROW, words);
    }
    std::vector<size_t> rowStarts;
    for (const RowSpan& r : rows) {
        rowStarts.push_back(m_stream.Position());
        for (size_t i = r.begin; i < r.end; ++i) WriteCell(m_order.At(i));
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

/// The records of one cell: a constant, a formula, or a cell of an array formula.
void CXlsSheetWriter::WriteCell(const XlsCellAt& at) {
    if (at.inArray) return WriteArrayCell(at.row, at.col, m_sheet.m_arrays[at.index]);
    const CXlsCell& cell = m_sheet.m_cells[at.index];
    if (cell.m_nFormula == XLS_NO_FORMULA) return WriteConstant(at.row, at.col, cell.m_value);
    WriteFormula(at.row, at.col, cell.m_value, m_sheet.m_formulas[cell.m_nFormula]);
}

/// Starts a cell record with its row, column and XF.
void CXlsSheetWriter::PutCellStart(uint16_t type, uint16_t row, uint16_t col) {
    m_stream.BeginRecord(type);
    m_stream.PutWords(std::array<uint16_t, 3>{row, col, XF_DEFAULT_CELL});
}

/// NUMBER or RK, BOOLERR, LABELSST or BLANK for a constant.
void CXlsSheetWriter::WriteConstant(uint16_t row, uint16_t col, const CCellValue& value) {
    switch (value.kind) {
        case CCellValue::VT_R8:
            return WriteNumber(row, col, value.number);
        case CCellValue::VT_BOOL:
            return WriteBoolErr(row, col, value.boolean ? 1 : 0, false);
        case CCellValue::VT_ERROR:
            return WriteBoolErr(row, col, value.error, true);
        case CCellValue::VT_BSTR:
            PutCellStart(REC_LABELSST, row, col);
            m_stream.PutU32(m_strings.IndexOf(value.text));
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
void CXlsSheetWriter::WriteFormula(uint16_t row, uint16_t col, const CCellValue& result,
                                   const CXlsFormula& formula) {
    PutCellStart(REC_FORMULA, row, col);
    PutFormulaValue(result);
    m_stream.PutU16(FORMULA_ALWAYS_CALC);
    m_stream.PutU32(0);
    m_stream.PutU16(uint16_t(formula.m_tokens.size()));
    m_stream.PutBytes(formula.m_tokens);
    m_stream.PutBytes(formula.m_extra);
    m_stream.EndRecord();
    WriteStringResult(result);
}

/// A cell of an array formula: a FORMULA whose tExp token names the range's first cell.
/// The first cell's FORMULA is followed by the ARRAY record holding the formula itself.
void CXlsSheetWriter::WriteArrayCell(uint16_t row, uint16_t col, const CXlsArrayFormula& array) {
    const size_t width = size_t(array.m_nLastCol - array.m_nFirstCol + 1);
    const size_t at = (row - array.m_nFirstRow) * width + (col - array.m_nFirstCol);
    const CCellValue none;
    const CCellValue& result = array.m_results.empty() ? none : array.m_results[at];
    std::array<uint8_t, 5> exp{PTG_EXP};
    StoreU16(std::span(exp).subspan<1, 2>(), array.m_nFirstRow);
    StoreU16(std::span(exp).subspan<3, 2>(), array.m_nFirstCol);
    PutCellStart(REC_FORMULA, row, col);
    PutFormulaValue(result);
    m_stream.PutU16(FORMULA_ALWAYS_CALC);
    m_stream.PutU32(0);
    m_stream.PutU16(uint16_t(exp.size()));
    m_stream.PutBytes(exp);
    m_stream.EndRecord();
    if (at == 0) WriteArray(array);
    WriteStringResult(result);
}

/// ARRAY: the range and the formula its cells share, flagged to be calculated again.
void CXlsSheetWriter::WriteArray(const CXlsArrayFormula& array) {
    m_stream.BeginRecord(REC_ARRAY);
    m_stream.PutWords(std::array<uint16_t, 2>{array.m_nFirstRow, array.m_nLastRow});
    m_stream.PutU8(uint8_t(array.m_nFirstCol));
    m_stream.PutU8(uint8_t(array.m_nLastCol));
    m_stream.PutU16(FORMULA_ALWAYS_CALC);
    m_stream.PutU32(0);
    m_stream.PutU16(uint16_t(array.m_formula.m_tokens.size()));
    m_stream.PutBytes(array.m_formula.m_tokens);
    m_stream.PutBytes(array.m_formula.m_extra);
    m_stream.EndRecord();
}

/// The 8-byte result of a FORMULA record: the number itself, or a marked kind.
void CXlsSheetWriter::PutFormulaValue(const CCellValue& result) {
    switch (result.kind) {
        case CCellValue::VT_R8:
            return m_stream.PutF64(result.number);
        case CCellValue::VT_BSTR:
            return PutMarkedValue(result.text.empty() ? RESULT_EMPTY : RESULT_STRING, 0);
        case CCellValue::VT_BOOL:
            return PutMarkedValue(RESULT_BOOLEAN, result.boolean ? 1 : 0);
        case CCellValue::VT_ERROR:
            return PutMarkedValue(RESULT_ERROR, result.error);
        // Without a result the cell shows empty until the reader has calculated it.
        case CCellValue::VT_EMPTY:
            return PutMarkedValue(RESULT_EMPTY, 0);
    }
}

/// A FORMULA value that is not a number: its kind, the boolean or error, and the 0xFFFF mark.
void CXlsSheetWriter::PutMarkedValue(uint8_t kind, uint8_t value) {
    m_stream.PutU8(kind);
    m_stream.PutU8(0);
    m_stream.PutU8(value);
    m_stream.PutU8(0);
    m_stream.PutU16(0);
    m_stream.PutU16(0xFFFF);
}

/// The STRING record after a formula whose result is a non-empty text.
void CXlsSheetWriter::WriteStringResult(const CCellValue& result) {
    if (result.kind != CCellValue::VT_BSTR || result.text.empty()) return;
    Utf8ToUtf16(result.text, m_units);
    m_stream.BeginRecord(REC_STRING);
    m_stream.PutContinuedString(m_units);
    m_stream.EndRecord();
}

}  // namespace

XlsError CXlsCellOrder::Build(const CXlsSheet& sheet) {
    m_pSheet = &sheet;
    m_arrayStarts.clear();
    size_t sources = sheet.m_cells.size();
    for (const CXlsArrayFormula& a : sheet.m_arrays) {
        m_arrayStarts.push_back(uint32_t(sources));
        sources += size_t(a.m_nLastRow - a.m_nFirstRow + 1) * size_t(a.m_nLastCol - a.m_nFirstCol + 1);
    }
    if (sources > UINT32_MAX) return XLS_CELL_OUT_OF_RANGE;
    return sources < COUNTING_SORT_FROM ? SortFewCells(uint32_t(sources)) : SortByRows(uint32_t(sources));
}

XlsError CXlsCellOrder::SortFewCells(uint32_t sources) {
    const auto position = [this](uint32_t s) {
        const XlsCellAt at = Locate(s);
        return uint32_t(at.row) << 16 | at.col;
    };
    m_order.resize(sources);
    std::iota(m_order.begin(), m_order.end(), 0u);
    std::sort(m_order.begin(), m_order.end(),
              [&](uint32_t a, uint32_t b) { return position(a) < position(b); });
    const auto samePosition = [&](uint32_t a, uint32_t b) { return position(a) == position(b); };
    return std::adjacent_find(m_order.begin(), m_order.end(), samePosition) != m_order.end()
               ? XLS_DUPLICATE_CELL
               : XLS_OK;
}

XlsError CXlsCellOrder::SortByRows(uint32_t sources) {
    // A counting sort by row, then each row by column.
    std::vector<uint32_t> rowEnds(size_t(UINT16_MAX) + 2, 0);
    for (uint32_t s = 0; s < sources; ++s) ++rowEnds[Locate(s).row + 1];
    std::partial_sum(rowEnds.begin(), rowEnds.end(), rowEnds.begin());
    m_order.assign(sources, 0);
    for (uint32_t s = 0; s < sources; ++s) m_order[rowEnds[Locate(s).row]++] = s;
    const auto byColumn = [this](uint32_t a, uint32_t b) { return Locate(a).col < Locate(b).col; };
    const auto sameColumn = [this](uint32_t a, uint32_t b) { return Locate(a).col == Locate(b).col; };
    for (size_t row = 0, begin = 0; row <= UINT16_MAX; begin = rowEnds[row++]) {
        const auto first = m_order.begin() + begin, last = m_order.begin() + rowEnds[row];
        if (!std::is_sorted(first, last, byColumn)) std::sort(first, last, byColumn);
        if (std::adjacent_find(first, last, sameColumn) != last) return XLS_DUPLICATE_CELL;
    }
    return XLS_OK;
}

/// The position of a source and what it refers to.
XlsCellAt CXlsCellOrder::Locate(uint32_t source) const {
    const std::vector<CXlsCell>& cells = m_pSheet->m_cells;
    if (source < cells.size()) return {cells[source].m_nRow, cells[source].m_nCol, false, source};
    const size_t a =
        size_t(std::upper_bound(m_arrayStarts.begin(), m_arrayStarts.end(), source) - m_arrayStarts.begin()) -
        1;
    const CXlsArrayFormula& array = m_pSheet->m_arrays[a];
    const uint32_t offset = source - m_arrayStarts[a], width = array.m_nLastCol - array.m_nFirstCol + 1u;
    return {uint16_t(array.m_nFirstRow + offset / width), uint16_t(array.m_nFirstCol + offset % width), true,
            uint32_t(a)};
}

void WriteSheet(CXlsStream& stream, const CXlsSheet& sheet, const CXlsCellOrder& order,
                const CXlsSharedStrings& strings, bool active) {
    CXlsSheetWriter(stream, sheet, order, strings).Write(active);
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
