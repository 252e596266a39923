#include "recovery/FieldRead.h"

#include <algorithm>
#include <array>
#include <vector>

#include "biff/ColumnLetters.h"
#include "common/ByteOrder.h"
#include "recovery/RecordHeader.h"
#include "recovery/TextCodec.h"
#include "storage/FileEx.h"

namespace {

constexpr uint8_t OPTION_WIDE = 0x01;
constexpr uint8_t OPTION_PHONETIC = 0x04;
constexpr uint8_t OPTION_RICH = 0x08;

/// Reads the header of the record that follows; true when it is a CONTINUE record, whose
/// length then goes to length.
bool ReadContinueHeader(CFileEx& rd, uint32_t& length) {
    std::array<uint8_t, 4> header{};
    if (rd.Read(header.data(), 4) != 4) return false;
    if (LoadU16(std::span(header).first<2>()) != REC_CONTINUE) return false;
    length = LoadU16(std::span(header).last<2>());
    return true;
}

/// True when `size` bytes from the reader fit into the `left` bytes of this record and
/// the CONTINUE record behind it. Looks ahead without moving the reader, so that a length
/// field of a false record start costs nothing before it is refused.
bool FitsWithContinue(CFileEx& rd, uint32_t size, uint32_t left) {
    if (size <= left) return true;
    const uint32_t back = rd.GetPosition();
    rd.Seek(left, CFileEx::SEEK_FROM_CURRENT);
    uint32_t continued = 0;
    const bool fits = ReadContinueHeader(rd, continued) && continued >= size - left;
    rd.Seek(back, CFileEx::SEEK_FROM_START);
    return fits;
}

/// Reads count bytes straight from the reader; true when all came.
bool ReadExactly(CFileEx& rd, uint8_t* out, uint32_t count) { return count == 0 || rd.Read(out, count) == count; }

/// Bytes to pass over once a string's characters are read: its runs, then its phonetic block.
struct StringTail {
    uint32_t runBytes = 0;
    uint32_t phoneticBytes = 0;
};

/// Reads a string segment's option byte and the run count and phonetic size it announces.
bool ReadStringOptions(CFileEx& rd, uint8_t& option, StringTail& tail, uint32_t& left) {
    tail = {};
    if (!ReadU8(rd, option, left, SPAN_WHOLE)) return false;
    if ((option & OPTION_RICH) != 0) {
        uint16_t runs = 0;
        if (!ReadU16(rd, runs, left, SPAN_WHOLE)) return false;
        tail.runBytes = 4u * runs;
    }
    return (option & OPTION_PHONETIC) == 0 || ReadU32(rd, tail.phoneticBytes, left, SPAN_WHOLE);
}

/// Characters of one string segment still missing after the record ran out, and whether
/// the segment ran out at all (a 16-bit segment can end in half a character).
struct SegmentEnd {
    uint32_t missing = 0;
    bool cut = false;
};

/// Reads up to count 16-bit characters, as many as the record holds, up to the first zero
/// character. A short read leaves zeros, which end the text early.
SegmentEnd ReadWideSegment(CFileEx& rd, uint32_t count, std::u16string& units, uint32_t& left) {
    const uint32_t n = uint32_t(std::min<uint64_t>(2ull * count, left));
    std::vector<uint8_t> bytes((size_t(n) + 1) & ~size_t(1), 0);
    if (n != 0) rd.Read(bytes.data(), n);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t unit = LoadU16At(bytes, i);
        if (unit == 0) break;
        units.push_back(unit);
    }
    left -= n;
    return {(2 * count - n) / 2, n < 2 * count};
}

/// Reads up to count 8-bit (ISO-8859-1) characters, as many as the record holds; a short
/// read leaves spaces.
SegmentEnd ReadNarrowSegment(CFileEx& rd, uint32_t count, std::u16string& units, uint32_t& left) {
    const uint32_t d = std::min(count, left);
    std::vector<uint8_t> bytes(d, ' ');
    if (d != 0) rd.Read(bytes.data(), d);
    units.append(bytes.begin(), bytes.end());
    left -= d;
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

struct ErrorName {
    uint8_t code;
    const char* text;
};
constexpr ErrorName ERROR_NAMES[] = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"},
                                     {0x1D, "#NAME?"}, {0x24, "#NUM!"},   {0x2A, "#N/A"}};

}  // namespace

bool ReadSpanning(CFileEx& rd, std::span<uint8_t> out, uint32_t& left, SpanMode mode) {
    uint32_t size = uint32_t(out.size());
    if (left < size) {
        if (mode == SPAN_SPLIT) {
            if (!ReadExactly(rd, out.data(), left)) return false;
            out = out.subspan(left);
            size -= left;
        } else {
            rd.Seek(left, CFileEx::SEEK_FROM_CURRENT);
        }
        if (!ReadContinueHeader(rd, left)) return false;
    }
    if (left < size || !ReadExactly(rd, out.data(), size)) return false;
    left -= size;
    return true;
}

bool SkipSpanning(CFileEx& rd, uint32_t size, uint32_t& left, SpanMode mode) {
    if (left < size) {
        rd.Seek(left, CFileEx::SEEK_FROM_CURRENT);
        if (mode == SPAN_SPLIT) size -= left;
        if (!ReadContinueHeader(rd, left)) return false;
    }
    if (left < size) return false;
    rd.Seek(size, CFileEx::SEEK_FROM_CURRENT);
    left -= size;
    return true;
}

bool ReadU8(CFileEx& rd, uint8_t& value, uint32_t& left, SpanMode mode) {
    std::array<uint8_t, 1> b{};
    if (!ReadSpanning(rd, b, left, mode)) return false;
    value = b[0];
    return true;
}

bool ReadU16(CFileEx& rd, uint16_t& value, uint32_t& left, SpanMode mode) {
    std::array<uint8_t, 2> b{};
    if (!ReadSpanning(rd, b, left, mode)) return false;
    value = LoadU16(b);
    return true;
}

bool ReadU32(CFileEx& rd, uint32_t& value, uint32_t& left, SpanMode mode) {
    std::array<uint8_t, 4> b{};
    if (!ReadSpanning(rd, b, left, mode)) return false;
    value = LoadU32(b);
    return true;
}

bool ReadByteString(CFileEx& rd, uint8_t lengthSize, std::string& text, uint32_t& left, CTextCodec& codec) {
    text.clear();
    uint16_t length = 0;
    if (lengthSize == 1) {
        uint8_t shortLength = 0;
        if (!ReadU8(rd, shortLength, left, SPAN_SPLIT)) return false;
        length = shortLength;
    } else if (!ReadU16(rd, length, left, SPAN_SPLIT)) {
        return false;
    }
    // A length that neither this record nor a CONTINUE record can hold is refused before
    // room is made for it.
    if (!FitsWithContinue(rd, length, left)) return false;
    std::vector<uint8_t> bytes(length, ' ');
    const bool complete = ReadSpanning(rd, bytes, left, SPAN_SPLIT);
    text = codec.Decode(bytes);
    return complete;
}

bool ReadUnicodeString(CFileEx& rd, uint8_t countSize, std::string& text, uint32_t& left) {
    text.clear();
    uint16_t count = 0;
    if (countSize == 1) {
        uint8_t shortCount = 0;
        if (!ReadU8(rd, shortCount, left, SPAN_WHOLE)) return false;
        count = shortCount;
    } else if (!ReadU16(rd, count, left, SPAN_WHOLE)) {
        return false;
    }
    return ReadUnicodeChars(rd, count, text, left);
}

bool ReadUnicodeChars(CFileEx& rd, uint16_t count, std::string& text, uint32_t& left) {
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
        if (!ReadStringOptions(rd, option, tail, left)) return false;
        if (tail.runBytes != 0 || tail.phoneticBytes != 0) tails.push_back(tail);
        end = (option & OPTION_WIDE) != 0 ? ReadWideSegment(rd, end.missing, units, left)
                                          : ReadNarrowSegment(rd, end.missing, units, left);
        if (!end.cut) break;
        uint32_t more = 0;
        if (!ReadContinueHeader(rd, more)) return false;
        left += more;
    }
    for (auto t = tails.rbegin(); t != tails.rend(); ++t) {
        if (!SkipSpanning(rd, t->runBytes, left, SPAN_SPLIT) || !SkipSpanning(rd, t->phoneticBytes, left, SPAN_SPLIT))
            return false;
    }
    text = Utf16ToUtf8(units);
    return true;
}

std::string BoolText(uint8_t b) {
    if (b == 0) return "FALSE";
    if (b == 1) return "TRUE";
    return {};
}

bool IsErrorCode(uint8_t b) {
    return std::any_of(std::begin(ERROR_NAMES), std::end(ERROR_NAMES), [b](const ErrorName& e) { return e.code == b; });
}

std::string ErrorText(uint8_t b) {
    for (const ErrorName& e : ERROR_NAMES)
        if (e.code == b) return e.text;
    return {};
}

std::string CellRefText(uint16_t column, uint32_t row, bool columnRelative, bool rowRelative) {
    std::string text = columnRelative ? "" : "$";
    text += ColumnLetters(column);
    if (!rowRelative) text += '$';
    text += std::to_string(row % 65536 + 1);
    return text;
}

bool RenderRef(CFileEx& rd, uint8_t version, std::string& text, uint32_t& left, bool relativeMode, uint16_t baseRow,
               uint16_t baseColumn) {
    RefCorner corner;
    if (version < BIFF_80) {
        uint16_t rowField = 0;
        uint8_t column = 0;
        if (!ReadU16(rd, rowField, left) || !ReadU8(rd, column, left)) return false;
        corner = CornerFromRowField(rowField, column);
    } else {
        uint16_t row = 0, columnField = 0;
        if (!ReadU16(rd, row, left) || !ReadU16(rd, columnField, left)) return false;
        corner = CornerFromColumnField(row, columnField);
    }
    text = CornerText(corner, version, relativeMode, baseRow, baseColumn);
    return true;
}

bool RenderArea(CFileEx& rd, uint8_t version, std::string& text, uint32_t& left, bool relativeMode, uint16_t baseRow,
                uint16_t baseColumn) {
    RefCorner first, last;
    uint16_t firstRow = 0, lastRow = 0;
    if (!ReadU16(rd, firstRow, left) || !ReadU16(rd, lastRow, left)) return false;
    if (version < BIFF_80) {
        uint8_t firstColumn = 0, lastColumn = 0;
        if (!ReadU8(rd, firstColumn, left) || !ReadU8(rd, lastColumn, left)) return false;
        first = CornerFromRowField(firstRow, firstColumn);
        last = CornerFromRowField(lastRow, lastColumn);
    } else {
        uint16_t firstColumn = 0, lastColumn = 0;
        if (!ReadU16(rd, firstColumn, left) || !ReadU16(rd, lastColumn, left)) return false;
        first = CornerFromColumnField(firstRow, firstColumn);
        last = CornerFromColumnField(lastRow, lastColumn);
    }
    text = CornerText(first, version, relativeMode, baseRow, baseColumn) + ":" +
           CornerText(last, version, relativeMode, baseRow, baseColumn);
    return true;
}
