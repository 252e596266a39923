// Cell comments. In BIFF2-BIFF7 a NOTE record holds the text; in BIFF8 it names a drawing
// object (OBJ) whose text box (TXO, with the text in the CONTINUE records behind it) came
// earlier in the sheet.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "biff/RecordIds.h"
#include "recovery/FieldRead.h"
#include "recovery/RecordReader.h"
#include "recovery/TextCodec.h"
#include "recovery/WorkbookBuilder.h"

namespace {

// The common part an OBJ record starts with: its subrecord id and size, the object's type and id.
constexpr uint16_t OBJ_COMMON = 0x0015, OBJ_COMMON_SIZE = 0x0012, OBJ_TYPE_NOTE = 0x0019;
constexpr uint32_t TXO_SIZE = 18;
constexpr uint32_t TXO_TEXT_LENGTH_AT = 10;
// A BIFF8 NOTE's options: shown, row hidden, column hidden; the other bits are reserved.
constexpr uint16_t NOTE_OPTION_BITS = 0x0182, NOTE_SHOWN = 0x0002;
// A BIFF2-BIFF7 note's first record holds this many characters at most; the rest go on in
// NOTE records marked by a row of 0xFFFF.
constexpr uint16_t NOTE_CHARS_PER_RECORD = 2048;
constexpr uint16_t NOTE_CONTINUED_ROW = 0xFFFF;
constexpr uint16_t LAST_ROW_BIFF7 = 16383;
constexpr uint16_t LAST_COLUMN = 255;

/// The rest of a BIFF8 NOTE after its options: the object id and the author. The comment
/// when the object's text was recovered, else none.
std::optional<CCellComment> ReadBiff8Note(CRecordReader& rd, uint16_t row, uint16_t column, uint16_t options,
                                          const std::unordered_map<uint16_t, std::string>& texts) {
    uint16_t object = 0;
    std::string author;
    if ((options & ~NOTE_OPTION_BITS) != 0 || !rd.U16(object) || !ReadUnicodeString(rd, 2, author)) return {};
    // Writers pad the record to an even length.
    if (rd.Left() > 1) return {};
    const auto text = texts.find(object);
    if (text == texts.end()) return {};
    return CCellComment{row, column, text->second, std::move(author), (options & NOTE_SHOWN) != 0};
}

/// Appends count bytes of the record to bytes; false when they are not all there.
bool AppendBytes(CRecordReader& rd, uint16_t count, std::vector<uint8_t>& bytes) {
    const size_t start = bytes.size();
    bytes.resize(start + count);
    return rd.Bytes(std::span(bytes).subspan(start));
}

/// The rest of a BIFF2-BIFF7 NOTE after the text's length, with the NOTE records that carry
/// the rest of a long text. None when the text does not fill the records exactly.
std::optional<CCellComment> ReadBiff7Note(CRecordReader& rd, uint16_t row, uint16_t column, uint16_t length,
                                          CTextCodec& codec) {
    const uint16_t first = std::min(length, NOTE_CHARS_PER_RECORD);
    std::vector<uint8_t> bytes;
    if (row > LAST_ROW_BIFF7 || rd.Left() != first || !AppendBytes(rd, first, bytes)) return {};
    // Each further record adds at least one character, so the walk ends.
    while (bytes.size() < length) {
        uint16_t mark = 0, unused = 0, count = 0;
        if (!rd.EnterRecordAt(rd.Position()) || rd.Header().type != REC_NOTE || !rd.U16(mark) ||
            !rd.U16(unused) || !rd.U16(count))
            return {};
        if (mark != NOTE_CONTINUED_ROW || count == 0 || count > length - bytes.size() || rd.Left() != count ||
            !AppendBytes(rd, count, bytes))
            return {};
    }
    return CCellComment{row, column, codec.Decode(bytes), {}};
}

}  // namespace

bool CWorkbookBuilder::ReadObject(CRecordReader& rd) {
    uint16_t id = 0, size = 0, type = 0, object = 0;
    if (!rd.U16(id) || !rd.U16(size) || !rd.U16(type) || !rd.U16(object)) return false;
    if (id != OBJ_COMMON || size != OBJ_COMMON_SIZE || !m_bHasSheet) return false;
    // Only the text box right behind a note's object holds the note's text.
    m_noteObject = type == OBJ_TYPE_NOTE ? std::optional(object) : std::nullopt;
    return true;
}

bool CWorkbookBuilder::ReadTextObject(CRecordReader& rd) {
    uint16_t length = 0;
    if (rd.Header().length != TXO_SIZE || !rd.Skip(TXO_TEXT_LENGTH_AT) || !rd.U16(length) ||
        !rd.Skip(rd.Left()))
        return false;
    if (!m_noteObject || !m_bHasSheet) return false;
    std::string text;
    if (length != 0 && !ReadUnicodeChars(rd, length, text)) return false;
    m_noteTexts.insert_or_assign(*m_noteObject, std::move(text));
    m_noteObject.reset();
    return true;
}

bool CWorkbookBuilder::ReadNote(CRecordReader& rd) {
    uint16_t row = 0, column = 0, third = 0;
    if (!rd.U16(row) || !rd.U16(column) || !rd.U16(third) || column > LAST_COLUMN) return false;
    std::optional<CCellComment> comment;
    {
        // The third field is a BIFF8 note's options, an older note's text length.
        const CReaderMark mark(rd);
        comment = ReadBiff8Note(rd, row, column, third, m_noteTexts);
    }
    if (!comment) comment = ReadBiff7Note(rd, row, column, third, m_byteText);
    return comment && m_bHasSheet && m_sink.AddComment(*comment);
}
