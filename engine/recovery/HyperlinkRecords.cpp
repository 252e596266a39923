// Hyperlinks: the HLINK records of a BIFF8 sheet. The target is named by a moniker (a web
// address or a file), or by a place in the workbook, or both.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "biff/CellNotes.h"
#include "recovery/RecordReader.h"
#include "recovery/TextCodec.h"
#include "recovery/WorkbookBuilder.h"

namespace {

constexpr uint16_t LAST_COLUMN = 255;
/// More steps up than a path has folders make no sense; a count above this is damage.
constexpr uint16_t MOST_STEPS_UP = 64;
/// What a file moniker holds between its byte path and its Unicode path's size.
constexpr uint32_t FILE_MONIKER_RESERVED = 20;

using ClassId = std::array<uint8_t, 16>;

/// True when text has no control character, which no link's target or text holds.
bool IsPlainText(std::string_view text) {
    return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

/// count UTF-16 units as UTF-8, up to the first NUL; false when they do not fit the record.
bool ReadUnits(CRecordReader& rd, uint32_t count, std::string& text) {
    if (!rd.Fits(2 * count)) return false;
    std::u16string units(count, u'\0');
    for (char16_t& u : units) {
        uint16_t unit = 0;
        if (!rd.U16(unit)) return false;
        u = char16_t(unit);
    }
    units.resize(std::min(units.find(u'\0'), units.size()));
    text = Utf16ToUtf8(units);
    return IsPlainText(text);
}

/// A string of a hyperlink: a 32-bit count of UTF-16 units, the NUL that ends them included.
bool ReadLinkString(CRecordReader& rd, std::string& text) {
    uint32_t count = 0;
    return rd.U32(count) && ReadUnits(rd, count, text);
}

/// A URL moniker's data: its size in bytes, the URL ending in NUL, maybe more after it.
bool ReadUrlMoniker(CRecordReader& rd, std::string& url) {
    uint32_t size = 0;
    return rd.U32(size) && size % 2 == 0 && ReadUnits(rd, size / 2, url) && !url.empty();
}

/// A file moniker's data: the steps up from the workbook's folder, the path in bytes of the
/// workbook's code page and, when it needs one, the path in Unicode.
bool ReadFileMoniker(CRecordReader& rd, CTextCodec& codec, std::string& file) {
    uint16_t stepsUp = 0, endServer = 0, version = 0;
    uint32_t byteSize = 0, unicodeSize = 0;
    if (!rd.U16(stepsUp) || stepsUp > MOST_STEPS_UP || !rd.U32(byteSize) || !rd.Fits(byteSize)) return false;
    std::vector<uint8_t> bytes(byteSize);
    if (!rd.Bytes(bytes) || !rd.U16(endServer) || !rd.U16(version) || version != FILE_MONIKER_VERSION ||
        !rd.Skip(FILE_MONIKER_RESERVED) || !rd.U32(unicodeSize))
        return false;
    std::string path;
    if (unicodeSize != 0) {
        uint32_t pathSize = 0;
        uint16_t key = 0;
        if (!rd.U32(pathSize) || !rd.U16(key) || pathSize % 2 != 0 || !ReadUnits(rd, pathSize / 2, path))
            return false;
    } else {
        bytes.erase(std::ranges::find(bytes, 0), bytes.end());
        path = codec.Decode(bytes);
        if (!IsPlainText(path)) return false;
    }
    file.clear();
    for (uint16_t i = 0; i < stepsUp; ++i) file += FILE_PATH_UP;
    file += path;
    return !file.empty();
}

/// The target's moniker: a class id and the data of its kind. Other kinds of moniker
/// (composite, item) are refused: nothing tells where their data ends.
bool ReadMoniker(CRecordReader& rd, CTextCodec& codec, CHyperlink& link) {
    ClassId kind{};
    if (!rd.Bytes(kind)) return false;
    if (kind == HLINK_CLSID_URL_MONIKER) return ReadUrlMoniker(rd, link.url);
    return kind == HLINK_CLSID_FILE_MONIKER && ReadFileMoniker(rd, codec, link.file);
}

/// The cells the link covers.
bool ReadLinkRange(CRecordReader& rd, CellRect& range) {
    uint16_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    if (!rd.U16(firstRow) || !rd.U16(lastRow) || !rd.U16(firstColumn) || !rd.U16(lastColumn)) return false;
    if (firstRow > lastRow || firstColumn > lastColumn || lastColumn > LAST_COLUMN) return false;
    range = {firstRow, firstColumn, lastRow, lastColumn};
    return true;
}

/// What follows the range: the class id, version and flags, then the parts the flags name.
bool ReadLinkParts(CRecordReader& rd, CTextCodec& codec, CHyperlink& link) {
    ClassId kind{};
    uint32_t version = 0, flags = 0;
    std::string frame;
    if (!rd.Bytes(kind) || kind != HLINK_CLSID_STD || !rd.U32(version) || version != HLINK_STREAM_VERSION ||
        !rd.U32(flags))
        return false;
    if ((flags & HLINK_HAS_DESCRIPTION) != 0 && !ReadLinkString(rd, link.description)) return false;
    if ((flags & HLINK_HAS_FRAME) != 0 && !ReadLinkString(rd, frame)) return false;
    if ((flags & HLINK_HAS_MONIKER) != 0) {
        // A moniker kept as text is a path the file moniker cannot hold (a network share's).
        const bool read = (flags & HLINK_MONIKER_AS_TEXT) != 0 ? ReadLinkString(rd, link.file)
                                                               : ReadMoniker(rd, codec, link);
        if (!read) return false;
    }
    if ((flags & HLINK_HAS_LOCATION) != 0 && !ReadLinkString(rd, link.location)) return false;
    if ((flags & HLINK_HAS_GUID) != 0 && !rd.Skip(16)) return false;
    if ((flags & HLINK_HAS_CREATION_TIME) != 0 && !rd.Skip(8)) return false;
    return !link.url.empty() || !link.file.empty() || !link.location.empty();
}

}  // namespace

bool CWorkbookBuilder::ReadHyperlink(CRecordReader& rd) {
    CHyperlink link;
    if (!ReadLinkRange(rd, link.range) || !ReadLinkParts(rd, m_byteText, link) || !rd.AtEnd()) return false;
    return m_bHasSheet && m_sink.AddHyperlink(link);
}
