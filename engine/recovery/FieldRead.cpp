#include "recovery/FieldRead.h"

#include <algorithm>
#include <array>
#include <vector>

#include "biff/ColumnLetters.h"
#include "common/ByteOrder.h"
#include "recovery/TextCodec.h"

namespace {

constexpr uint8_t OPTION_WIDE = 0x01;
constexpr uint8_t OPTION_PHONETIC = 0x04;
constexpr uint8_t OPTION_RICH = 0x08;

/// Bytes to pass over once a string's characters are read: its runs, then its phonetic block.
struct StringTail {
    uint32_t runBytes = 0;
    uint32_t phoneticBytes = 0;
};

/// Reads a string segment's option byte and the run count and phonetic size it announces.
bool ReadStringOptions(CRecordReader& rd, uint8_t& option, StringTail& tail) {
    tail = {};
    if (!rd.U8(option, SPAN_WHOLE)) return false;
    if ((option & OPTION_RICH) != 0) {
        uint16_t runs = 0;
        if (!rd.U16(runs, SPAN_WHOLE)) return false;
        tail.runBytes = 4u * runs;
    }
    return (option & OPTION_PHONETIC) == 0 || rd.U32(tail.phoneticBytes, SPAN_WHOLE);
}

/// Characters of one string segment still missing after the record ran out, and whether
/// the segment ran out at all (a 16-bit segment can end in half a character).
struct SegmentEnd {
    uint32_t missing = 0;
    bool cut = false;
};

/// Reads up to count 16-bit characters, as many as the record holds, up to the first zero
/// character. A short read leaves zeros, which end the text early.
SegmentEnd ReadWideSegment(CRecordReader& rd, uint32_t count, std::u16string& units) {
    const uint32_t n = uint32_t(std::min<uint64_t>(2ull * count, rd.Left()));
    std::vector<uint8_t> bytes((size_t(n) + 1) & ~size_t(1), 0);
    rd.ReadInRecord(std::span(bytes).first(n));
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t unit = LoadU16At(bytes, i);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return {(2 * count - n) / 2, n < 2 * count};
}

/// Reads up to count 8-bit (ISO-8859-1) characters, as many as the record holds; a short
/// read leaves spaces.
SegmentEnd ReadNarrowSegment(CRecordReader& rd, uint32_t count, std::u16string& units) {
    const uint32_t d = std::min(count, rd.Left());
    std::vector<uint8_t> bytes(d, ' ');
    rd.ReadInRecord(bytes);
    units.append(bytes.begin(), bytes.end());
    return {count - d, d < count};
}

/// A cell reference corner as stored: position and relative flags.
struct RefCorner {
    uint32_t row = 0;
    uint16_t column = 0;
    bool columnRelative = false;
    bool rowRelative = false;
};

/// A corner of BIFF3-BIFF7 layout: the flags live in the row field.
RefCorner CornerFromRowField(uint16_t rowField, uint8_t column) {
    return {uint32_t(rowField & 0x3FFF), column, (rowField & 0x4000) != 0, (rowField & 0x8000) != 0};
}

/// A corner of BIFF8 layout: the flags live in the column field.
RefCorner CornerFromColumnField(uint16_t row, uint16_t columnField) {
    return {row, uint16_t(columnField & 0xFF), (columnField & 0x4000) != 0, (columnField & 0x8000) != 0};
}

/// Turns the relative parts of a shared formula's corner from offsets into positions seen
/// from the range's first cell, wrapping as the row and column fields do.
RefCorner Rebase(RefCorner c, uint8_t version, uint16_t baseRow, uint16_t baseColumn) {
    const uint32_t rowSpan = version < BIFF_80 ? 16384 : 65536;
    if (c.rowRelative) c.row = (c.row + baseRow) % rowSpan;
    if (c.columnRelative) c.column = uint16_t((c.column + baseColumn) % 256);
    return c;
}

/// The corner's text, rebased first when relativeMode is set.
std::string CornerText(const RefCorner& stored, uint8_t version, bool relativeMode, uint16_t baseRow,
                       uint16_t baseColumn) {
    const RefCorner c = relativeMode ? Rebase(stored, version, baseRow, baseColumn) : stored;
    return CellRefText(c.column, c.row, c.columnRelative, c.rowRelative);
}

}  // namespace

bool ReadByteString(CRecordReader& rd, uint8_t lengthSize, std::string& text, CTextCodec& codec) {
    text.clear();
    uint16_t length = 0;
    if (lengthSize == 1) {
        uint8_t shortLength = 0;
        if (!rd.U8(shortLength, SPAN_SPLIT)) return false;
        length = shortLength;
    } else if (!rd.U16(length, SPAN_SPLIT)) {
        return false;
    }
    // A length that neither this record nor a CONTINUE record can hold is refused before
    // room is made for it.
    if (!rd.Fits(length)) return false;
    std::vector<uint8_t> bytes(length, ' ');
    const bool complete = rd.Bytes(bytes, SPAN_SPLIT);
    text = codec.Decode(bytes);
    return complete;
}

bool ReadUnicodeString(CRecordReader& rd, uint8_t countSize, std::string& text) {
    text.clear();
    uint16_t count = 0;
    if (countSize == 1) {
        uint8_t shortCount = 0;
        if (!rd.U8(shortCount, SPAN_WHOLE)) return false;
        count = shortCount;
    } else if (!rd.U16(count, SPAN_WHOLE)) {
        return false;
    }
    return ReadUnicodeChars(rd, count, text);
}

bool ReadUnicodeChars(CRecordReader& rd, uint16_t count, std::string& text) {
    text.clear();
    std::u16string units;
    // A loop, not recursion, over the segments: a chain of tiny CONTINUE records can be as
    // long as the file. Each segment's runs and phonetic data are passed over after all
    // characters, the last segment's first.
    std::vector<StringTail> tails;
    SegmentEnd end{count, false};
    for (;;) {
        uint8_t option = 0;
        StringTail tail;
        if (!ReadStringOptions(rd, option, tail)) return false;
        if (tail.runBytes != 0 || tail.phoneticBytes != 0) tails.push_back(tail);
        end = (option & OPTION_WIDE) != 0 ? ReadWideSegment(rd, end.missing, units)
                                          : ReadNarrowSegment(rd, end.missing, units);
        if (!end.cut) break;
        // A cut segment took every byte the record had; its characters go on in a CONTINUE record.
        if (!rd.EnterContinue()) return false;
    }
    for (auto t = tails.rbegin(); t != tails.rend(); ++t) {
        if (!rd.Skip(t->runBytes, SPAN_SPLIT) || !rd.Skip(t->phoneticBytes, SPAN_SPLIT)) return false;
    }
    text = Utf16ToUtf8(units);
    return true;
}

std::string BoolText(uint8_t b) {
    if (b == 0) return "FALSE";
    if (b == 1) return "TRUE";
    return {};
}

std::string CellRefText(uint16_t column, uint32_t row, bool columnRelative, bool rowRelative) {
    std::string text = columnRelative ? "" : "$";
    text += ColumnLetters(column);
    if (!rowRelative) text += '$';
    text += std::to_string(row % 65536 + 1);
    return text;
}

bool RenderRef(CRecordReader& rd, uint8_t version, std::string& text, bool relativeMode, uint16_t baseRow,
               uint16_t baseColumn) {
    RefCorner corner;
    if (version < BIFF_80) {
        uint16_t rowField = 0;
        uint8_t column = 0;
        if (!rd.U16(rowField) || !rd.U8(column)) return false;
        corner = CornerFromRowField(rowField, column);
    } else {
        uint16_t row = 0, columnField = 0;
        if (!rd.U16(row) || !rd.U16(columnField)) return false;
        corner = CornerFromColumnField(row, columnField);
    }
    text = CornerText(corner, version, relativeMode, baseRow, baseColumn);
    return true;
}

bool RenderArea(CRecordReader& rd, uint8_t version, std::string& text, bool relativeMode, uint16_t baseRow,
                uint16_t baseColumn) {
    RefCorner first, last;
    uint16_t firstRow = 0, lastRow = 0;
    if (!rd.U16(firstRow) || !rd.U16(lastRow)) return false;
    if (version < BIFF_80) {
        uint8_t firstColumn = 0, lastColumn = 0;
        if (!rd.U8(firstColumn) || !rd.U8(lastColumn)) return false;
        first = CornerFromRowField(firstRow, firstColumn);
        last = CornerFromRowField(lastRow, lastColumn);
    } else {
        uint16_t firstColumn = 0, lastColumn = 0;
        if (!rd.U16(firstColumn) || !rd.U16(lastColumn)) return false;
        first = CornerFromColumnField(firstRow, firstColumn);
        last = CornerFromColumnField(lastRow, lastColumn);
    }
    text = CornerText(first, version, relativeMode, baseRow, baseColumn) + ":" +
           CornerText(last, version, relativeMode, baseRow, baseColumn);
    return true;
}
