#include "writer/xls/XlsHyperlinks.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "writer/xls/XlsRecords.h"
#include "writer/xls/XlsStream.h"

namespace {

/// The ANSI path of a file moniker stands for characters it cannot hold with this one;
/// its Unicode path then follows.
constexpr char UNMAPPED_CHAR = '?';
/// A file moniker's bytes between its ANSI path and the size of its Unicode path: the end
/// of the server part, the version, and 20 reserved zeros.
constexpr uint16_t FILE_MONIKER_END_SERVER = 0xFFFF;
constexpr size_t FILE_MONIKER_RESERVED = 20;
/// The size field of the Unicode part counts its path's size and key too.
constexpr uint32_t FILE_MONIKER_UNICODE_HEAD = 6;

/// The little-endian fields of one record's data, gathered before the record is written.
class CRecordBytes {
  public:
    void U16(uint16_t v) { m_bytes.insert(m_bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void Bytes(std::span<const uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void Units(std::u16string_view units) {
        for (const char16_t u : units) U16(uint16_t(u));
    }
    /// A string of a hyperlink: its count of units with the closing NUL, the units, the NUL.
    void LinkString(std::string_view text) {
        std::u16string units;
        Utf8ToUtf16(text, units);
        U32(uint32_t(units.size() + 1));
        Units(units);
        U16(0);
    }
    std::vector<uint8_t>& Data() { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

void PutUrlMoniker(CRecordBytes& out, std::string_view url) {
    std::u16string units;
    Utf8ToUtf16(url, units);
    out.Bytes(HLINK_CLSID_URL_MONIKER);
    out.U32(uint32_t(2 * (units.size() + 1)));
    out.Units(units);
    out.U16(0);
}

/// A file moniker: the steps up that a relative path starts with counted apart, the path in
/// bytes and, when a character does not fit a byte, in Unicode too.
void PutFileMoniker(CRecordBytes& out, std::string_view file) {
    uint16_t stepsUp = 0;
    for (; file.starts_with(FILE_PATH_UP); file.remove_prefix(std::string_view(FILE_PATH_UP).size()))
        ++stepsUp;
    std::u16string units;
    Utf8ToUtf16(file, units);
    std::vector<uint8_t> bytes;
    for (const char16_t u : units) bytes.push_back(u < 0x80 ? uint8_t(u) : uint8_t(UNMAPPED_CHAR));
    bytes.push_back(0);
    out.Bytes(HLINK_CLSID_FILE_MONIKER);
    out.U16(stepsUp);
    out.U32(uint32_t(bytes.size()));
    out.Bytes(bytes);
    out.U16(FILE_MONIKER_END_SERVER);
    out.U16(FILE_MONIKER_VERSION);
    out.Bytes(std::vector<uint8_t>(FILE_MONIKER_RESERVED, 0));
    if (std::ranges::all_of(units, [](char16_t u) { return u < 0x80; })) return out.U32(0);
    out.U32(FILE_MONIKER_UNICODE_HEAD + uint32_t(2 * units.size()));
    out.U32(uint32_t(2 * units.size()));
    out.U16(FILE_MONIKER_UNICODE_KEY);
    out.Units(units);
}

/// A network path ("\\server\share\...") goes in as text, which the file moniker cannot hold.
bool IsNetworkPath(std::string_view file) {
    return file.starts_with("\\\\");
}

uint32_t LinkFlags(const CHyperlink& link) {
    uint32_t flags = 0;
    const bool absoluteFile = IsNetworkPath(link.file) || (link.file.size() > 1 && link.file[1] == ':');
    if (!link.url.empty() || !link.file.empty()) flags |= HLINK_HAS_MONIKER;
    if (!link.url.empty() || absoluteFile) flags |= HLINK_ABSOLUTE;
    if (IsNetworkPath(link.file)) flags |= HLINK_MONIKER_AS_TEXT;
    if (!link.location.empty()) flags |= HLINK_HAS_LOCATION;
    if (!link.description.empty()) flags |= HLINK_SITE_NAMED | HLINK_HAS_DESCRIPTION;
    return flags;
}

}  // namespace

std::vector<uint8_t> HyperlinkRecordData(const CHyperlink& link) {
    CRecordBytes out;
    const CellRect& r = link.range;
    for (const uint32_t v : {r.firstRow, r.lastRow, r.firstColumn, r.lastColumn}) out.U16(uint16_t(v));
    out.Bytes(HLINK_CLSID_STD);
    out.U32(HLINK_STREAM_VERSION);
    const uint32_t flags = LinkFlags(link);
    out.U32(flags);
    if ((flags & HLINK_HAS_DESCRIPTION) != 0) out.LinkString(link.description);
    if ((flags & HLINK_MONIKER_AS_TEXT) != 0)
        out.LinkString(link.file);
    else if (!link.url.empty())
        PutUrlMoniker(out, link.url);
    else if (!link.file.empty())
        PutFileMoniker(out, link.file);
    if ((flags & HLINK_HAS_LOCATION) != 0) out.LinkString(link.location);
    if (out.Data().size() > XLS_MAX_RECORD_DATA) return {};
    return std::move(out.Data());
}
