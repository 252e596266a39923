// Handlers of the records that hold constant cell contents. The scanner hands them every
// byte offset whose type matches, so each first proves that the bytes can be its record.
#include <array>

#include "biff/Rk.h"
#include "common/ByteOrder.h"
#include "common/EngineStrings.h"
#include "recovery/FieldRead.h"
#include "storage/FileEx.h"
#include "recovery/WorkbookBuilder.h"

namespace {

constexpr uint32_t XF_SIZE = 2;
constexpr uint32_t BIFF2_ATTRIBUTES_SIZE = 3;
constexpr uint32_t RK_ENTRY_SIZE = 6;  // XF index, RK value

/// The row and column that open every cell record.
struct CellPlace {
    uint16_t row = 0;
    uint16_t column = 0;
};

bool ReadPlace(CFileEx& rd, CellPlace& place, uint32_t& left) {
    return ReadU16(rd, place.row, left) && ReadU16(rd, place.column, left);
}

/// The bytes between a cell's place and its data: BIFF2's attributes or a later XF index.
uint32_t FormatSize(const RecordHeader& hdr) { return IsBiff2CellType(hdr.type) ? BIFF2_ATTRIBUTES_SIZE : XF_SIZE; }

/// Row and column, then past the XF index (or BIFF2's attributes) to the cell's data.
bool ReadPlaceAndSkipXf(CFileEx& rd, const RecordHeader& hdr, CellPlace& place, uint32_t& left) {
    return ReadPlace(rd, place, left) && SkipSpanning(rd, FormatSize(hdr), left, SPAN_SPLIT);
}

bool ReadF64(CFileEx& rd, double& value, uint32_t& left) {
    std::array<uint8_t, 8> bytes{};
    if (!ReadSpanning(rd, bytes, left, SPAN_SPLIT)) return false;
    value = LoadF64(bytes);
    return true;
}

/// The last-column field at the end of a MULRK or MULBLANK record, read without moving
/// the reader; false when the file ends first.
bool PeekLastColumn(CFileEx& rd, uint32_t recordLength, uint32_t dataRead, uint16_t& lastColumn) {
    const uint32_t back = rd.GetPosition();
    rd.Seek(int64_t(recordLength) - dataRead - 2, CFileEx::SEEK_FROM_CURRENT);
    uint32_t left = 2;
    const bool read = ReadU16(rd, lastColumn, left, SPAN_WHOLE);
    rd.Seek(back, CFileEx::SEEK_FROM_START);
    return read;
}

/// The column count of a MULRK or MULBLANK record whose entries are entrySize bytes, or 0
/// when its last column and its length do not agree.
uint32_t MultiColumnCount(uint16_t first, uint16_t last, uint32_t entrySize, uint32_t length) {
    if (last < first) return 0;
    const uint32_t count = uint32_t(last - first) + 1;
    return entrySize * count + 6 == length ? count : 0;
}

/// The little-endian value of size (1 or 2) bytes at pos; false when the file ends first.
bool PeekValue(CFileEx& rd, uint32_t pos, uint32_t size, uint32_t& value) {
    uint8_t bytes[2] = {0, 0};
    rd.Seek(pos, CFileEx::SEEK_FROM_START);
    if (rd.Read(bytes, size) != size) return false;
    value = bytes[0] | (size == 2 ? uint32_t(bytes[1]) << 8 : 0);
    return true;
}

/// False when one attempt at a LABEL's or RSTRING's text surely cannot fill the record:
/// the characters and, for an RSTRING, its runs end short of the record's end within it.
/// Bytes that only look like such a record often declare long texts, and decoding them
/// would be wasted. A text that runs past the record, into a CONTINUE record, is left to
/// the decoding; so are BIFF8 texts with rich-text or phonetic parts.
bool MayFillRecord(CFileEx& rd, uint32_t textStart, uint32_t length, bool asUnicode, bool withRuns) {
    uint32_t count = 0, option = 0;
    if (!PeekValue(rd, textStart, 2, count)) return true;
    uint32_t avail = length - 8, textBytes = count;
    if (asUnicode) {
        if (length < 9 || !PeekValue(rd, textStart + 2, 1, option) || (option & 0x0C) != 0) return true;
        avail -= 1;
        textBytes = count * ((option & 0x01) != 0 ? 2 : 1);
    }
    if (textBytes > avail) return true;
    if (!withRuns) return textBytes == avail;
    // The run count follows the characters: 1 byte and 2 per run before BIFF8, 2 and 4 in BIFF8.
    const uint32_t countSize = asUnicode ? 2 : 1, runSize = asUnicode ? 4 : 2;
    uint32_t runs = 0;
    if (textBytes + countSize > avail) return true;
    if (!PeekValue(rd, textStart + (asUnicode ? 3 : 2) + textBytes, countSize, runs)) return true;
    return textBytes + countSize + runSize * runs == avail;
}

/// One attempt at the text of a LABEL or RSTRING (withRuns) from offset 6: a byte string
/// (asUnicode clear) or a BIFF8 unicode string with a 2-byte count. Leaves the bytes still
/// unread in left.
bool ReadCellText(CFileEx& rd, uint32_t textStart, uint32_t length, bool asUnicode, CTextCodec& codec,
                  std::string& text, uint32_t& left, bool withRuns) {
    if (!MayFillRecord(rd, textStart, length, asUnicode, withRuns)) return false;
    rd.Seek(textStart, CFileEx::SEEK_FROM_START);
    left = length - 6;
    text.clear();
    return asUnicode ? ReadUnicodeString(rd, 2, text, left) : ReadByteString(rd, 2, text, left, codec);
}

/// The formatting runs behind an RSTRING's text, taken on their count alone: 1-byte count
/// and 2 bytes a run before BIFF8, 2-byte count and 4 bytes a run in BIFF8.
bool TakeRuns(CFileEx& rd, bool biff8, uint32_t& left) {
    uint8_t count[2] = {0, 0};
    const uint32_t countSize = biff8 ? 2 : 1;
    if (rd.Read(count, countSize) != countSize) return false;
    const uint32_t runs = biff8 ? uint32_t(count[0] | count[1] << 8) : count[0];
    left -= countSize + (biff8 ? 4 : 2) * runs;  // unsigned: too many runs can never leave 0
    return true;
}

}  // namespace

bool CWorkbookBuilder::ReadNumber(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    double value = 0;
    if (hdr.length != 12 + FormatSize(hdr) || !ReadPlaceAndSkipXf(rd, hdr, place, left) || !ReadF64(rd, value, left))
        return false;
    return PutCell(place.row, place.column, CCellValue::Number(value), false);
}

bool CWorkbookBuilder::ReadInteger(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    uint16_t value = 0;
    if (hdr.length != 9 || !ReadPlaceAndSkipXf(rd, hdr, place, left) || !ReadU16(rd, value, left)) return false;
    return PutCell(place.row, place.column, CCellValue::Number(value), false);
}

bool CWorkbookBuilder::ReadRk(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length, rk = 0;
    CellPlace place;
    if (hdr.length != 10 || !ReadPlaceAndSkipXf(rd, hdr, place, left) || !ReadU32(rd, rk, left)) return false;
    return PutCell(place.row, place.column, CCellValue::Number(DecodeRk(rk)), false);
}

bool CWorkbookBuilder::ReadMulRk(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    uint16_t lastColumn = 0;
    if (hdr.length < 6 || !ReadPlace(rd, place, left) || !PeekLastColumn(rd, hdr.length, 4, lastColumn)) return false;
    const uint32_t count = MultiColumnCount(place.column, lastColumn, RK_ENTRY_SIZE, hdr.length);
    if (count == 0) return false;
    bool allWritten = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t rk = 0;
        if (!SkipSpanning(rd, XF_SIZE, left, SPAN_SPLIT) || !ReadU32(rd, rk, left)) return false;
        allWritten &= PutCell(place.row, uint16_t(place.column + i), CCellValue::Number(DecodeRk(rk)), false);
    }
    return allWritten;
}

bool CWorkbookBuilder::ReadMulBlank(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    uint16_t lastColumn = 0;
    if (hdr.length < 6 || !ReadPlace(rd, place, left)) return false;
    // The reader is left at the end of the record, where the scan goes on.
    rd.Seek(int64_t(hdr.length) - 6, CFileEx::SEEK_FROM_CURRENT);
    uint32_t lastLeft = 2;
    if (!ReadU16(rd, lastColumn, lastLeft, SPAN_WHOLE)) return false;
    const uint32_t count = MultiColumnCount(place.column, lastColumn, XF_SIZE, hdr.length);
    if (count == 0) return false;
    bool allWritten = true;
    for (uint32_t i = 0; i < count; ++i)
        allWritten &= PutCell(place.row, uint16_t(place.column + i), CCellValue::Empty(), false);
    return allWritten;
}

bool CWorkbookBuilder::ReadBlank(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    if (hdr.length != 4 + FormatSize(hdr) || !ReadPlace(rd, place, left)) return false;
    return PutCell(place.row, place.column, CCellValue::Empty(), false);
}

bool CWorkbookBuilder::ReadBoolErr(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    uint8_t value = 0, isError = 0;
    if (hdr.length != 6 + FormatSize(hdr) || !ReadPlaceAndSkipXf(rd, hdr, place, left) || !ReadU8(rd, value, left) ||
        !ReadU8(rd, isError, left))
        return false;
    if (isError == 0 && IsBoolByte(value)) return PutCell(place.row, place.column, CCellValue::Boolean(value == 1), false);
    if (isError == 1 && IsErrorCode(value)) return PutCell(place.row, place.column, CCellValue::Error(value), false);
    return false;
}

bool CWorkbookBuilder::ReadLabel(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    if (IsBiff2CellType(hdr.type)) return ReadBiff2Label(rd, hdr);
    if (hdr.length < 9 || !ReadPlaceAndSkipXf(rd, hdr, place, left)) return false;
    const uint32_t textStart = rd.GetPosition();
    std::string text;
    // A BIFF8 label's option byte makes the byte-string reading end short of the record.
    bool read = ReadCellText(rd, textStart, hdr.length, false, m_byteText, text, left, false);
    if (!read || left != 0) read = ReadCellText(rd, textStart, hdr.length, true, m_byteText, text, left, false);
    if (!read || left != 0) return false;
    return PutCell(place.row, place.column, CCellValue::Text(std::move(text)), false);
}

bool CWorkbookBuilder::ReadBiff2Label(CFileEx& rd, const RecordHeader& hdr) {
    // A byte string with a 1-byte length fills the record behind the attributes.
    uint32_t left = hdr.length;
    CellPlace place;
    std::string text;
    if (hdr.length < 8 || !ReadPlaceAndSkipXf(rd, hdr, place, left) || !ReadByteString(rd, 1, text, left, m_byteText) ||
        left != 0)
        return false;
    return PutCell(place.row, place.column, CCellValue::Text(std::move(text)), false);
}

bool CWorkbookBuilder::ReadLabelSst(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length, index = 0;
    CellPlace place;
    if (hdr.length != 10 || !ReadPlaceAndSkipXf(rd, hdr, place, left) || !ReadU32(rd, index, left)) return false;
    // An index past the table a recovered SST declares is no genuine LABELSST; one within
    // it whose text was lost to damage still marks the cell.
    if (m_sharedStringsDeclared != 0 && index >= m_sharedStringsDeclared) return false;
    std::string text = index < m_sharedStrings.size() ? m_sharedStrings[index] : EngineString(STR_MISSING_STRING);
    return PutCell(place.row, place.column, CCellValue::Text(std::move(text)), false);
}

bool CWorkbookBuilder::ReadRString(CFileEx& rd, const RecordHeader& hdr) {
    uint32_t left = hdr.length;
    CellPlace place;
    if (hdr.length < 10 || !ReadPlaceAndSkipXf(rd, hdr, place, left)) return false;
    const uint32_t textStart = rd.GetPosition();
    std::string text;
    bool read =
        ReadCellText(rd, textStart, hdr.length, false, m_byteText, text, left, true) && TakeRuns(rd, false, left);
    if (!read || left != 0)
        read = ReadCellText(rd, textStart, hdr.length, true, m_byteText, text, left, true) && TakeRuns(rd, true, left);
    if (!read || left != 0) return false;
    return PutCell(place.row, place.column, CCellValue::Text(std::move(text)), false);
}
