#include "common/EngineError.h"
#include "recovery/RunHost.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/formula/FormulaParser.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>

#include "biff/ErrorCodes.h"
#include "biff/RecordIds.h"
#include "biff/TokenIds.h"
#include "common/ByteOrder.h"
#include "recovery/FieldRead.h"
#include "recovery/FormulaRender.h"

namespace {

/// Records that may stand between a FORMULA record and the STRING record with its text
/// result, CONTINUE records included, before the search gives up.
constexpr uint32_t MAX_RECORDS_BEFORE_STRING = 8;

/// A formula rendered in the token layout that fits its record exactly.
struct ProbedFormula {
    RenderedFormula formula;
    BiffVersion version;
};

/// Renders the formula with each version code from the newest down and keeps the first
/// rendering that uses the rest of the record exactly; reservedOf gives the bytes in front
/// of the formula for a version, and a version whose reserved bytes the record cannot hold
/// is passed by. With needText a rendering that left out every operand does not count.
/// None when no version fits. The reader is left where it was. versions narrows the probe.
template <class ReservedOf>
std::optional<ProbedFormula> ProbeVersions(CRecordReader& rd, ReservedOf reservedOf, uint16_t baseRow,
                                           uint16_t baseColumn, CTextCodec& codec, const CSheetReferences& sheets,
                                           bool needText, std::span<const BiffVersion> versions = BIFF_TRY_ORDER) {
    for (const BiffVersion version : versions) {
        const uint32_t reserved = reservedOf(version);
        if (rd.Left() < reserved) continue;
        const CReaderMark mark(rd);
        rd.Skip(reserved);
        ProbedFormula probed{{}, version};
        if (!RenderFormula(rd, version, probed.formula, baseRow, baseColumn, codec, &sheets) || !rd.AtEnd()) continue;
        if (needText && probed.formula.text == "=") continue;
        return probed;
    }
    return std::nullopt;
}

/// The cached result as its 8 bytes give it: a value, or a text that the STRING record
/// behind the FORMULA record holds, or nothing usable.
struct CachedResult {
    std::optional<CCellValue> value;
    bool textFollows = false;
};

/// Type 0: the text follows in a STRING record.
CachedResult TextResult(uint8_t) {
    return {std::nullopt, true};
}
/// Type 1: a boolean, 0 or 1.
CachedResult BoolResult(uint8_t b) {
    return {IsBoolByte(b) ? std::optional(CCellValue::Boolean(b == 1)) : std::nullopt};
}
/// Type 2: an error code.
CachedResult ErrorResult(uint8_t b) {
    return {IsErrorValueCode(b) ? std::optional(CCellValue::Error(b)) : std::nullopt};
}
/// Type 3: an empty text.
CachedResult EmptyTextResult(uint8_t) {
    return {CCellValue::Text({})};
}

/// Results that are no number, by their type byte; byte 2 holds the boolean or error code.
constexpr CachedResult (*SPECIAL_RESULTS[])(uint8_t) = {TextResult, BoolResult, ErrorResult, EmptyTextResult};

/// Decodes the 8 result bytes: an IEEE double, unless the top two bytes are 0xFFFF (a NaN
/// no calculation leaves), which marks a special result with its type in byte 0.
CachedResult DecodeCachedResult(const std::array<uint8_t, 8>& bytes) {
    if (LoadU16At(bytes, 6) != 0xFFFF) {
        const double number = LoadF64(bytes);
        return {std::isfinite(number) ? std::optional(CCellValue::Number(number)) : std::nullopt};
    }
    if (bytes[0] >= std::size(SPECIAL_RESULTS)) return {};
    return SPECIAL_RESULTS[bytes[0]](bytes[2]);
}

/// The text of a STRING record that must fill the record exactly: a unicode string with a
/// 2-byte count in BIFF8, a byte string with a 2-byte length in BIFF3 to BIFF7 and with a
/// 1-byte length in BIFF2.
std::optional<std::string> ReadStringRecord(CRecordReader& rd, BiffVersion version, CTextCodec& codec) {
    std::string text;
    const bool ok = version == BIFF_80 ? ReadUnicodeString(rd, 2, text)
                                       : ReadByteString(rd, version == BIFF_20 ? 1 : 2, text, codec);
    if (!ok || !rd.AtEnd()) return std::nullopt;
    return text;
}

/// The text result of the FORMULA record that ends at recordEnd: its STRING record follows
/// directly or after one SHRFMLA, ARRAY or TABLE record, past any CONTINUE records. None
/// when another record comes first or the STRING record is broken. The reader is left
/// where it was.
std::optional<std::string> ReadFollowingText(CRecordReader& rd, uint64_t recordEnd, BiffVersion version,
                                             CTextCodec& codec) {
    const CReaderMark mark(rd);
    bool rangeRecordPassed = false;
    uint64_t next = recordEnd;
    for (uint32_t i = 0; i < MAX_RECORDS_BEFORE_STRING; ++i) {
        if (!rd.EnterRecordAt(next)) return std::nullopt;
        const RecordHeader hdr = rd.Header();
        if (hdr.type == (version == BIFF_20 ? REC_STRING_B2 : REC_STRING))
            return ReadStringRecord(rd, version, codec);
        const bool rangeRecord = hdr.type == REC_SHRFMLA || hdr.type == REC_SHRFMLA_BC ||
                                 hdr.type == REC_ARRAY || hdr.type == REC_TABLE;
        if (hdr.type != REC_CONTINUE && (!rangeRecord || rangeRecordPassed)) return std::nullopt;
        rangeRecordPassed = rangeRecordPassed || rangeRecord;
        next += 4u + hdr.length;
    }
    return std::nullopt;
}

/// The cell value the FORMULA record caches, reading the STRING record for a text result.
std::optional<CCellValue> CachedValue(CRecordReader& rd, const std::array<uint8_t, 8>& bytes,
                                      uint64_t recordEnd, BiffVersion version, CTextCodec& codec) {
    const CachedResult result = DecodeCachedResult(bytes);
    if (!result.textFollows) return result.value;
    std::optional<std::string> text = ReadFollowingText(rd, recordEnd, version, codec);
    if (!text) return std::nullopt;
    return CCellValue::Text(std::move(*text));
}

/// The token of a formula that is a lone tExp or tTbl, naming the first cell of its shared
/// formula, array formula or data table.
struct RangeCellRef {
    uint8_t token = 0;
    CRangeAnchor anchor;
};

std::optional<RangeCellRef> LoneRangeToken(CRecordReader& rd) {
    constexpr uint16_t TOKEN_SIZE = 5;  // token id, row and column of the range's first cell
    const CReaderMark mark(rd);
    uint16_t cce = 0;
    RangeCellRef ref;
    const bool lone = rd.Left() == 2 + TOKEN_SIZE && rd.U16(cce) && cce == TOKEN_SIZE && rd.U8(ref.token) &&
                      (ref.token == PTG_EXP || ref.token == PTG_TBL) && rd.U16(ref.anchor.row) &&
                      rd.U16(ref.anchor.column);
    return lone ? std::optional(ref) : std::nullopt;
}

/// The cached result of a formula whose version is unknown: its STRING record may be BIFF8
/// or older.
std::optional<CCellValue> CachedValueOfAnyVersion(CRecordReader& rd, const std::array<uint8_t, 8>& bytes,
                                                  uint64_t recordEnd, CTextCodec& codec) {
    if (auto value = CachedValue(rd, bytes, recordEnd, BIFF_80, codec)) return value;
    return CachedValue(rd, bytes, recordEnd, BIFF_70, codec);
}

/// The cell range at the front of ARRAY and SHRFMLA records, and the 2 bytes behind it.
struct RangeFields {
    uint16_t firstRow = 0;
    uint16_t lastRow = 0;
    uint8_t firstColumn = 0;
    uint8_t lastColumn = 0;
};

/// Reads the range fields and the 2 bytes behind them; false when they do not fit.
bool ReadRangeFields(CRecordReader& rd, RangeFields& range) {
    return rd.U16(range.firstRow) && rd.U16(range.lastRow) && rd.U8(range.firstColumn) &&
           rd.U8(range.lastColumn) && rd.Skip(2, SPAN_SPLIT);
}

// Bounds the cells kept waiting for a shared formula that never arrives.
constexpr size_t MAX_WAITING_ANCHORS = 1 << 16;

/// The formula a shared range's text stands for, parsed once for all of its cells; null
/// when the text does not parse.
std::shared_ptr<const CFormula> ParsedOnce(const std::string& text) {
    try {
        return std::make_shared<const CFormula>(CFormulaParser::Parse(text));
    } catch (const CEngineException&) {
        return nullptr;
    }
}

/// The text of a formula moved by rows and columns, as it reads in another cell of its
/// shared range.
std::string MovedFormulaText(const CFormula& formula, int64_t rows, int64_t columns) {
    CFormula moved = formula;
    MoveReferences(moved, rows, columns, XLSX_SHEET_SIZE);
    return PrintFormula(moved);
}

/// The token layouts BIFF3's and BIFF4's FORMULA record types hold, their own first.
constexpr BiffVersion OLD_FORMULA_VERSIONS[] = {BIFF_40, BIFF_30, BIFF_80, BIFF_70, BIFF_50};
/// The token layouts of a sheet whose BOF says BIFF5 or BIFF7, its own first.
constexpr BiffVersion BIFF5_SHEET_VERSIONS[] = {BIFF_70, BIFF_50, BIFF_80, BIFF_40, BIFF_30};
constexpr uint16_t BOF_VERSION_BIFF5 = 0x0500;

/// The order in which to try the token layouts for a formula record of type in a sheet whose
/// BOF has bofVersion. The record's or the sheet's own layouts come first: read in a later
/// layout, references can fit and name other cells ("C31/B31" as "C$49183/448", "G7" as
/// "$G$49159"). Some writers put later tokens in earlier record types.
std::span<const BiffVersion> FormulaVersions(uint16_t type, uint16_t bofVersion) {
    if (type == REC_FORMULA_B3 || type == REC_FORMULA_B4) return OLD_FORMULA_VERSIONS;
    if (bofVersion == BOF_VERSION_BIFF5) return BIFF5_SHEET_VERSIONS;
    return BIFF_TRY_ORDER;
}

/// No reserved bytes in front of the formula, whatever the version.
uint32_t NothingReserved(BiffVersion) {
    return 0;
}

}  // namespace

bool CWorkbookBuilder::ReadFormula(CRecordReader& rd) {
    const RecordHeader& hdr = rd.Header();
    const uint32_t reserved = hdr.type == REC_FORMULA ? 4 : 0;
    if (hdr.length <= 16 + reserved) return false;
    const uint64_t recordEnd = rd.Position() + hdr.length;
    uint16_t row = 0, column = 0, xf = 0;
    std::array<uint8_t, 8> result{};
    if (!rd.U16(row) || !rd.U16(column) || !rd.U16(xf) || !rd.Bytes(result, SPAN_SPLIT) ||
        !rd.Skip(2 + reserved, SPAN_SPLIT)) {
        return false;
    }
    // The formula of a shared or array formula's cell is written by its range record; the
    // record still gives the cell its last result. It counts as refused all the same.
    if (const auto ref = LoneRangeToken(rd)) {
        const CCellValue value = CachedValueOfAnyVersion(rd, result, recordEnd, ByteText()).value_or(CCellValue::Empty());
        // A data table's cells compute through the table, which no formula text can
        // express; the values they last showed are what can be kept.
        if (ref->token == PTG_TBL) return value.kind != CCellValue::VT_EMPTY && PutCell(row, column, xf, value, false);
        m_lastRangeCellAnchor = ref->anchor;
        return PutSharedFormulaCell(row, column, xf, ref->anchor, value);
    }
    const auto probed = ProbeVersions(rd, NothingReserved, 0, 0, ByteText(), m_sheetRefs, false,
                                      FormulaVersions(hdr.type, m_sheetBofVersion));
    if (!probed) {
        // Tokens that no version renders (a macro function, a reference form of an old
        // version) do not make a genuine record's last result wrong: the cell keeps it.
        if (!hdr.chained) return false;
        const std::optional<CCellValue> cached = CachedValueOfAnyVersion(rd, result, recordEnd, ByteText());
        return cached && PutCell(row, column, xf, *cached, false);
    }
    const std::optional<CCellValue> cached = CachedValue(rd, result, recordEnd, probed->version, ByteText());
    // A formula without one of its operands would compute something else: the last value
    // it computed is the sound thing to keep.
    if (probed->formula.leftOutOperand) return cached && PutCell(row, column, xf, *cached, false);
    return PutCell(row, column, xf, CCellValue::Text(probed->formula.text), true,
                   cached.value_or(CCellValue::Empty()));
}

bool CWorkbookBuilder::ReadBiff2Formula(CRecordReader& rd) {
    // Row, column, three attribute bytes, the cached result and one option byte, then the
    // formula with its one-byte size.
    if (rd.Header().length <= 17) return false;
    const uint64_t recordEnd = rd.Position() + rd.Header().length;
    uint16_t row = 0, column = 0;
    std::array<uint8_t, 3> attributes{};
    std::array<uint8_t, 8> result{};
    if (!rd.U16(row) || !rd.U16(column) || !rd.Bytes(attributes, SPAN_SPLIT) ||
        !rd.Bytes(result, SPAN_SPLIT) ||
        !rd.Skip(1, SPAN_SPLIT)) {
        return false;
    }
    RenderedFormula formula;
    const bool rendered = RenderFormula(rd, BIFF_20, formula, 0, 0, ByteText(), &m_sheetRefs) && rd.AtEnd();
    if (!rendered && !rd.Header().chained) return false;
    const std::optional<CCellValue> cached = CachedValue(rd, result, recordEnd, BIFF_20, ByteText());
    // As in later versions, a formula that cannot be written whole keeps its last result.
    const uint16_t xf = Biff2CellXf(attributes);
    if (!rendered || formula.leftOutOperand) return cached && PutCell(row, column, xf, *cached, false);
    return PutCell(row, column, xf, CCellValue::Text(formula.text), true, cached.value_or(CCellValue::Empty()));
}

bool CWorkbookBuilder::ReadArrayFormula(CRecordReader& rd) {
    if (rd.Header().length <= 8) return false;
    RangeFields range;
    if (!ReadRangeFields(rd, range)) return false;
    // BIFF5 to BIFF8 keep 4 reserved bytes in front of the formula; BIFF3 and BIFF4 do not.
    const auto reservedOf = [](BiffVersion version) -> uint32_t { return version < BIFF_50 ? 0 : 4; };
    const auto probed = ProbeVersions(rd, reservedOf, 0, 0, ByteText(), m_sheetRefs, true,
                                      FormulaVersions(REC_ARRAY, m_sheetBofVersion));
    if (!probed) return false;
    const CRangeAnchor anchor{range.firstRow, range.firstColumn};
    // Without one of its operands the formula would compute something else: each cell keeps
    // the value it last showed instead, as the cells of such a shared formula do, and as
    // they do when array formulas are not recovered.
    const bool keepsValues = probed->formula.leftOutOperand || !m_host.m_options.m_bArrayFormulas;
    CSharedFormula formula{range.firstRow, range.lastRow, range.firstColumn, range.lastColumn, probed->formula.text,
                           keepsValues, nullptr};
    // A formula the new workbook cannot hold leaves the cells their values too.
    if (!formula.keepsValues &&
        !PutRangeFormula(range.firstRow, range.firstColumn, range.lastRow, range.lastColumn, formula.text, true))
        formula.keepsValues = true;
    if (formula.keepsValues) return AddSharedFormula(anchor, std::move(formula));
    // The first cell's record comes before the ARRAY record; its result waited for it.
    for (const CWaitingCell& cell : TakeWaitingCells(anchor, formula))
        NoteRangeCellResult(cell.row, cell.column, cell.xf, cell.result);
    return true;
}

bool CWorkbookBuilder::ReadSharedFormula(CRecordReader& rd) {
    if (rd.Header().length <= 8) return false;
    RangeFields range;
    if (!ReadRangeFields(rd, range)) return false;
    // Relative references are offsets from the range's first cell.
    const auto probed =
        ProbeVersions(rd, NothingReserved, range.firstRow, range.firstColumn, ByteText(), m_sheetRefs, true,
                      FormulaVersions(REC_SHRFMLA, m_sheetBofVersion));
    if (!probed) return false;
    // Not recovered as formulas, the range's cells still keep the values they showed.
    const bool keepsValues = probed->formula.leftOutOperand || !m_host.m_options.m_bSharedFormulas;
    return AddSharedFormula({range.firstRow, range.firstColumn},
                            {range.firstRow, range.lastRow, range.firstColumn, range.lastColumn,
                             probed->formula.text, keepsValues, nullptr});
}

std::vector<CRangeAnchor> CWorkbookBuilder::RangeNames(const CRangeAnchor& anchor, const CSharedFormula& formula) const {
    // Cells name their range by its first cell, or, as some writers do, by the cell whose
    // record stands right in front of the range's record.
    std::vector<CRangeAnchor> names{anchor};
    if (m_lastRangeCellAnchor && m_lastRangeCellAnchor->Key() != anchor.Key() &&
        m_lastRangeCellAnchor->row >= formula.firstRow && m_lastRangeCellAnchor->row <= formula.lastRow &&
        m_lastRangeCellAnchor->column >= formula.firstColumn && m_lastRangeCellAnchor->column <= formula.lastColumn)
        names.push_back(*m_lastRangeCellAnchor);
    return names;
}

std::vector<CWaitingCell> CWorkbookBuilder::TakeWaitingCells(const CRangeAnchor& anchor, const CSharedFormula& formula) {
    std::vector<CWaitingCell> cells;
    for (const CRangeAnchor& name : RangeNames(anchor, formula)) {
        const auto waiting = m_waitingSharedCells.find(name.Key());
        if (waiting == m_waitingSharedCells.end()) continue;
        cells.insert(cells.end(), waiting->second.begin(), waiting->second.end());
        m_waitingSharedCells.erase(waiting);
    }
    return cells;
}

bool CWorkbookBuilder::AddSharedFormula(const CRangeAnchor& anchor, CSharedFormula formula) {
    // Every cell of the range sees the same text moved; parsing it once spares a parse per cell.
    if (!formula.keepsValues) formula.parsed = ParsedOnce(formula.text);
    for (const CRangeAnchor& name : RangeNames(anchor, formula)) m_sharedFormulas[name.Key()] = formula;
    bool allWritten = true;
    for (const CWaitingCell& cell : TakeWaitingCells(anchor, formula))
        allWritten &= PutSharedFormulaCell(cell.row, cell.column, cell.xf, anchor, cell.result);
    return allWritten;
}

bool CWorkbookBuilder::PutSharedFormulaCell(uint16_t row, uint16_t column, uint16_t xf, const CRangeAnchor& anchor,
                                            const CCellValue& result) {
    const auto found = m_sharedFormulas.find(anchor.Key());
    if (found == m_sharedFormulas.end()) {
        // The cell belongs to an array formula already written, or its range record comes next.
        if (!NoteRangeCellResult(row, column, xf, result) && m_waitingSharedCells.size() < MAX_WAITING_ANCHORS)
            m_waitingSharedCells[anchor.Key()].push_back({row, column, xf, result});
        return false;
    }
    const CSharedFormula& shared = found->second;
    if (row < shared.firstRow || row > shared.lastRow || column < shared.firstColumn || column > shared.lastColumn)
        return false;
    // A formula that lost one of its operands would compute something else; its last
    // result is the sound thing to keep.
    if (shared.keepsValues) return result.kind != CCellValue::VT_EMPTY && PutCell(row, column, xf, result, false);
    // The text reads as in the range's first cell; each cell sees it moved to its place.
    if (!shared.parsed) return false;
    const std::string text = MovedFormulaText(*shared.parsed, row - shared.firstRow, column - shared.firstColumn);
    return PutCell(row, column, xf, CCellValue::Text(text), true, result);
}
