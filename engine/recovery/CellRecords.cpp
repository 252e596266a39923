// Handlers of the records that hold constant cell contents. The scanner hands them every
// byte offset whose type matches, so each first proves that the bytes can be its record.

#include <array>

#include "biff/ErrorCodes.h"
#include "biff/Rk.h"
#include "common/EngineStrings.h"
#include "recovery/FieldRead.h"
#include "recovery/WorkbookBuilder.h"

namespace {

constexpr uint32_t XF_SIZE = 2;
constexpr uint32_t BIFF2_ATTRIBUTES_SIZE = 3;
constexpr uint32_t RK_ENTRY_SIZE = 6;  // XF index, RK value

/// The row and column that open every cell record, and the XF index behind them.
struct CellPlace {
    uint16_t row = 0;
    uint16_t column = 0;
    uint16_t xf = 0;
};

bool ReadPlace(CRecordReader& rd, CellPlace& place) {
    return rd.U16(place.row) && rd.U16(place.column);
}

/// The bytes between a cell's place and its data: BIFF2's attributes or a later XF index.
uint32_t FormatSize(const RecordHeader& hdr) { return IsBiff2CellType(hdr.type) ? BIFF2_ATTRIBUTES_SIZE : XF_SIZE; }

/// Row, column and XF index; BIFF2's three attribute bytes give the index through the
/// builder. A file that ends inside the index costs the cell its look, never the cell: a
/// BLANK cut there still counts, as it did before its index was read.
bool ReadPlaceAndXf(CRecordReader& rd, CellPlace& place, CWorkbookBuilder& builder) {
    if (!ReadPlace(rd, place)) return false;
    const uint32_t size = FormatSize(rd.Header());
    const bool inRecord = rd.Left() >= size;
    std::array<uint8_t, BIFF2_ATTRIBUTES_SIZE> attributes{};
    const bool biff2 = IsBiff2CellType(rd.Header().type);
    const bool read = biff2 ? rd.Bytes(attributes, SPAN_SPLIT) : rd.U16(place.xf);
    if (!read) place.xf = 0;
    if (read && biff2) place.xf = builder.Biff2CellXf(attributes);
    return read || inRecord;
}

/// The last-column field at the end of a MULRK or MULBLANK record, which the reader moves
/// to; false when the file ends first.
bool ReadLastColumn(CRecordReader& rd, uint16_t& lastColumn) {
    return rd.Skip(rd.Left() - 2) && rd.U16(lastColumn, SPAN_WHOLE);
}

/// The column count of a MULRK or MULBLANK record whose entries are entrySize bytes, or 0
/// when its last column and its length do not agree.
uint32_t MultiColumnCount(uint16_t first, uint16_t last, uint32_t entrySize, uint32_t length) {
    if (last < first) return 0;
    const uint32_t count = uint32_t(last - first) + 1;
    return entrySize * count + 6 == length ? count : 0;
}

/// The row and first column of a MULRK or MULBLANK record, and its column count from the
/// last column at its end; 0 when they do not agree. The reader stands at the first entry.
uint32_t ReadMultiStart(CRecordReader& rd, CellPlace& place, uint32_t entrySize) {
    const uint32_t length = rd.Header().length;
    uint16_t lastColumn = 0;
    if (length < 6 || !ReadPlace(rd, place)) return 0;
    rd.PushPosition();
    const bool lastRead = ReadLastColumn(rd, lastColumn);
    rd.PopPosition();
    return lastRead ? MultiColumnCount(place.column, lastColumn, entrySize, length) : 0;
}

/// The little-endian value of size (1 or 2) bytes at offset from the reader's position,
/// read without moving the reader; false when the file ends first.
bool PeekValue(CRecordReader& rd, uint32_t offset, uint32_t size, uint32_t& value) {
    const CReaderMark mark(rd);
    uint8_t low = 0, high = 0;
    if (!rd.Skip(offset) || !rd.U8(low) || (size == 2 && !rd.U8(high))) return false;
    value = low | uint32_t(high) << 8;
    return true;
}

/// False when one attempt at a LABEL's or RSTRING's text, which starts at the reader's
/// position, surely cannot fill the record: the characters and, for an RSTRING, its runs
/// end short of the record's end within it. Bytes that only look like such a record often
/// declare long texts, and decoding them would be wasted. A text that runs past the
/// record, into a CONTINUE record, is left to the decoding; so are BIFF8 texts with
/// rich-text or phonetic parts.
bool MayFillRecord(CRecordReader& rd, bool asUnicode, bool withRuns) {
    const uint32_t length = rd.Header().length;
    uint32_t count = 0, option = 0;
    if (!PeekValue(rd, 0, 2, count)) return true;
    uint32_t avail = length - 8, textBytes = count;
    if (asUnicode) {
        if (length < 9 || !PeekValue(rd, 2, 1, option) || (option & 0x0C) != 0) return true;
        avail -= 1;
        textBytes = count * ((option & 0x01) != 0 ? 2 : 1);
    }
    if (textBytes > avail) return true;
    if (!withRuns) return textBytes == avail;
    // The run count follows the characters: 1 byte and 2 per run before BIFF8, 2 and 4 in BIFF8.
    const uint32_t countSize = asUnicode ? 2 : 1, runSize = asUnicode ? 4 : 2;
    uint32_t runs = 0;
    if (textBytes + countSize > avail) return true;
    if (!PeekValue(rd, (asUnicode ? 3 : 2) + textBytes, countSize, runs)) return true;
    return textBytes + countSize + runSize * runs == avail;
}

/// The formatting runs behind an RSTRING's text, taken on their count alone: 1-byte count
/// and 2 bytes a run before BIFF8, 2-byte count and 4 bytes a run in BIFF8. True when they
/// fill the rest of the record exactly; the runs never go on in a CONTINUE record.
bool TakeRuns(CRecordReader& rd, bool biff8) {
    const uint32_t countSize = biff8 ? 2 : 1;
    uint8_t count[2] = {0, 0};
    if (rd.Left() < countSize || !rd.U8(count[0]) || (biff8 && !rd.U8(count[1]))) return false;
    const uint32_t runBytes = (biff8 ? 4 : 2) * uint32_t(count[0] | count[1] << 8);
    return runBytes == rd.Left() && rd.Skip(runBytes);
}

/// One attempt at the text of a LABEL or RSTRING (withRuns) at the reader's position: a
/// byte string (asUnicode clear) or a BIFF8 unicode string with a 2-byte count. True when
/// the text fills the record exactly; the reader is left where it was.
bool ReadCellText(CRecordReader& rd, bool asUnicode, bool withRuns, CTextCodec& codec, std::string& text) {
    const CReaderMark mark(rd);
    if (!MayFillRecord(rd, asUnicode, withRuns)) return false;
    text.clear();
    const bool read = asUnicode ? ReadUnicodeString(rd, 2, text) : ReadByteString(rd, 2, text, codec);
    return read && (!withRuns || TakeRuns(rd, asUnicode)) && rd.AtEnd();
}

}  // namespace

bool CWorkbookBuilder::ReadNumber(CRecordReader& rd) {
    CellPlace place;
    double value = 0;
    if (rd.Header().length != 12 + FormatSize(rd.Header()) || !ReadPlaceAndXf(rd, place, *this) ||
        !rd.F64(value))
        return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Number(value), false);
}

bool CWorkbookBuilder::ReadInteger(CRecordReader& rd) {
    CellPlace place;
    uint16_t value = 0;
    if (rd.Header().length != 9 || !ReadPlaceAndXf(rd, place, *this) || !rd.U16(value)) return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Number(value), false);
}

bool CWorkbookBuilder::ReadRk(CRecordReader& rd) {
    uint32_t rk = 0;
    CellPlace place;
    if (rd.Header().length != 10 || !ReadPlaceAndXf(rd, place, *this) || !rd.U32(rk)) return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Number(DecodeRk(rk)), false);
}

bool CWorkbookBuilder::ReadMulRk(CRecordReader& rd) {
    CellPlace place;
    const uint32_t count = ReadMultiStart(rd, place, RK_ENTRY_SIZE);
    if (count == 0) return false;
    bool allWritten = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t rk = 0;
        uint16_t xf = 0;
        if (!rd.U16(xf) || !rd.U32(rk)) return false;
        allWritten &= PutCell(place.row, uint16_t(place.column + i), xf, CCellValue::Number(DecodeRk(rk)), false);
    }
    return allWritten;
}

bool CWorkbookBuilder::ReadMulBlank(CRecordReader& rd) {
    CellPlace place;
    const uint32_t count = ReadMultiStart(rd, place, XF_SIZE);
    if (count == 0) return false;
    bool allWritten = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t xf = 0;
        if (!rd.U16(xf)) return false;
        allWritten &= PutCell(place.row, uint16_t(place.column + i), xf, CCellValue::Empty(), false);
    }
    // The reader is left at the end of the record, where the scan goes on.
    uint16_t lastColumn = 0;
    return rd.U16(lastColumn) && allWritten;
}

bool CWorkbookBuilder::ReadBlank(CRecordReader& rd) {
    CellPlace place;
    if (rd.Header().length != 4 + FormatSize(rd.Header()) || !ReadPlaceAndXf(rd, place, *this)) return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Empty(), false);
}

bool CWorkbookBuilder::ReadBoolErr(CRecordReader& rd) {
    CellPlace place;
    uint8_t value = 0, isError = 0;
    if (rd.Header().length != 6 + FormatSize(rd.Header()) || !ReadPlaceAndXf(rd, place, *this) ||
        !rd.U8(value) || !rd.U8(isError))
        return false;
    if (isError == 0 && IsBoolByte(value)) return PutCell(place.row, place.column, place.xf, CCellValue::Boolean(value == 1), false);
    if (isError == 1 && IsErrorValueCode(value)) return PutCell(place.row, place.column, place.xf, CCellValue::Error(value), false);
    return false;
}

bool CWorkbookBuilder::ReadLabel(CRecordReader& rd) {
    CellPlace place;
    if (IsBiff2CellType(rd.Header().type)) return ReadBiff2Label(rd);
    if (rd.Header().length < 9 || !ReadPlaceAndXf(rd, place, *this)) return false;
    std::string text;
    // A BIFF8 label's option byte makes the byte-string reading end short of the record.
    if (!ReadCellText(rd, false, false, m_byteText, text) && !ReadCellText(rd, true, false, m_byteText, text))
        return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Text(std::move(text)), false);
}

bool CWorkbookBuilder::ReadBiff2Label(CRecordReader& rd) {
    // A byte string with a 1-byte length fills the record behind the attributes.
    CellPlace place;
    std::string text;
    if (rd.Header().length < 8 || !ReadPlaceAndXf(rd, place, *this) ||
        !ReadByteString(rd, 1, text, m_byteText) || !rd.AtEnd())
        return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Text(std::move(text)), false);
}

bool CWorkbookBuilder::ReadLabelSst(CRecordReader& rd) {
    uint32_t index = 0;
    CellPlace place;
    if (rd.Header().length != 10 || !ReadPlaceAndXf(rd, place, *this) || !rd.U32(index)) return false;
    // An index past the table a recovered SST declares is no genuine LABELSST; one within
    // it whose text was lost to damage still marks the cell.
    if (m_sharedStringsDeclared != 0 && index >= m_sharedStringsDeclared) return false;
    std::string text = index < m_sharedStrings.size() ? m_sharedStrings[index] : EngineString(STR_MISSING_STRING);
    return PutCell(place.row, place.column, place.xf, CCellValue::Text(std::move(text)), false);
}

bool CWorkbookBuilder::ReadRString(CRecordReader& rd) {
    CellPlace place;
    if (rd.Header().length < 10 || !ReadPlaceAndXf(rd, place, *this)) return false;
    std::string text;
    if (!ReadCellText(rd, false, true, m_byteText, text) && !ReadCellText(rd, true, true, m_byteText, text))
        return false;
    return PutCell(place.row, place.column, place.xf, CCellValue::Text(std::move(text)), false);
}
