/*
 * Copies a finished .xlsx zip file entry by entry into a new one. Each worksheet that has typed
 * values is streamed through CXlsxCellRetyper, and, when asked, the workbook part goes through
 * CXlsxDate1904Marker; every other entry is copied still compressed. Both rewriters take inflated
 * XML in chunks through Feed, hold back only the bytes that might begin an element they look for,
 * and hand the rest on to be deflated into the target; Finish releases what is held back.
 * XlsxSafeText and the escaping helpers make a cell's text fit for its value element. Any failed
 * zip step throws CEngineException through Check.
 */
#include "writer/xlsx/XlsxCellTypes.h"

#include <unzip.h>
#include <zip.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "biff/ErrorCodes.h"
#include "common/EngineError.h"
#include "common/Utf8.h"

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// True when text holds _xHHHH_ at at, which a reader would take for an escaped character.
bool IsEscapeAt(std::string_view text, size_t at) {
    // Needs seven bytes, underscore, x, four hex digits, underscore: "_x0041_" at 0 matches,
    // "_x41_" does not, and a match that would run past the end is refused before any index is
    // read.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (size_t i = at + 2; i < at + 6; ++i) {
        if (!IsHexDigit(text[i])) return false;
    }
    return true;
}

// Escapes only what breaks element text; quotes stay as they are, since the result goes between
// tags and never into an attribute.
void AppendXmlEscaped(std::string_view text, std::string& out) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
                break;
        }
    }
}

/// The key (row << 16 | column) of the cell element's r attribute, or UINT64_MAX without one.
uint64_t CellKey(std::string_view element) {
    // Letters read as base 26 with A as 1, then digits as the 1-based row: r="AB12" gives column
    // 28 and row 12, so the key is 11 << 16 | 27. Lowercase letters, no letter or no row give
    // UINT64_MAX.
    const size_t at = element.find(" r=\"");
    if (at == std::string_view::npos) return UINT64_MAX;
    size_t i = at + 4;
    uint64_t column = 0;
    for (; i < element.size() && element[i] >= 'A' && element[i] <= 'Z'; ++i)
        column = column * 26 + (element[i] - 'A' + 1);
    uint64_t row = 0;
    const auto [end, error] = std::from_chars(element.data() + i, element.data() + element.size(), row);
    if (error != std::errc() || column == 0 || row == 0 || end == element.data() + i) return UINT64_MAX;
    return (row - 1) << 16 | (column - 1);
}

/// The start tag's attributes without the type attribute.
void AppendAttributesUntyped(std::string_view attributes, std::string& out) {
    // Drops the t attribute with its quoted value, so ' r="B2" s="3" t="n"' becomes ' r="B2"
    // s="3"'. A t attribute with no closing quote drops everything from it on.
    const size_t type = attributes.find(" t=\"");
    if (type == std::string_view::npos) {
        out.append(attributes);
        return;
    }
    const size_t close = attributes.find('"', type + 4);
    out.append(attributes.substr(0, type));
    if (close != std::string_view::npos) out.append(attributes.substr(close + 1));
}

// Every kind but VT_BOOL and VT_ERROR is written as a formula string.
const char* TypeName(CCellValue::Kind kind) {
    switch (kind) {
        case CCellValue::VT_BOOL:
            return "b";
        case CCellValue::VT_ERROR:
            return "e";
        default:
            return "str";
    }
}

void AppendValue(const XlsxTypedValue& value, std::string& out) {
    // Booleans go out as 1 or 0, errors as the text ErrorValueText gives for the code, and strings
    // made safe first and then escaped.
    switch (value.kind) {
        case CCellValue::VT_BOOL:
            out += value.code != 0 ? '1' : '0';
            break;
        case CCellValue::VT_ERROR:
            out += ErrorValueText(value.code);
            break;
        default:
            AppendXmlEscaped(XlsxSafeText(*value.text), out);
            break;
    }
}

// Deleters that close each open zip handle on every path, including when Check throws.
struct UnzipClose {
    void operator()(void* file) const { unzClose(file); }
};
struct ZipClose {
    void operator()(void* file) const { zipClose(file, nullptr); }
};
using UnzipPtr = std::unique_ptr<void, UnzipClose>;
using ZipPtr = std::unique_ptr<void, ZipClose>;

constexpr size_t COPY_CHUNK = 1 << 16;

void Check(bool ok, const std::string& what) {
    if (!ok) throw CEngineException("cannot write the cells' types: " + what);
}

/// The index of the worksheet a part holds, from its name as libxlsxwriter gives it, or -1.
int SheetIndex(std::string_view name) {
    // For example xl/worksheets/sheet3.xml gives 2, while sheet0.xml or sheet3a.xml give -1.
    constexpr std::string_view PREFIX = "xl/worksheets/sheet";
    constexpr std::string_view SUFFIX = ".xml";
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return -1;
    int number = 0;
    const char* first = name.data() + PREFIX.size();
    const char* last = name.data() + name.size() - SUFFIX.size();
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last && number > 0 ? number - 1 : -1;
}

zip_fileinfo EntryInfo(const unz_file_info64& info) {
    // Carries the entry's date and file attributes over so the copy keeps them; the other fields
    // stay zero.
    zip_fileinfo entry{};
    entry.dosDate = info.dosDate;
    entry.internal_fa = info.internal_fa;
    entry.external_fa = info.external_fa;
    return entry;
}

/// Copies the current part as it is stored, without inflating it.
void CopyRaw(void* in, void* out, const std::string& name, const unz_file_info64& info) {
    // With raw set to 1 the source yields its stored bytes together with their method and level.
    // The new entry is opened raw with the same method and level and closed with the source's size
    // and CRC, because nothing is inflated that would let them be computed again. Entries of
    // 0xFFFFFFFF bytes or more get zip64 sizes.
    int method = 0, level = 0;
    Check(unzOpenCurrentFile2(in, &method, &level, 1) == UNZ_OK, name);
    const zip_fileinfo entry = EntryInfo(info);
    Check(zipOpenNewFileInZip2_64(out, name.c_str(), &entry, nullptr, 0, nullptr, 0, nullptr, method, level,
                                  1, info.uncompressed_size >= 0xFFFFFFFF) == ZIP_OK,
          name);
    std::array<char, COPY_CHUNK> buffer{};
    // unzReadCurrentFile returns 0 at the end and a negative value on error, which Check turns
    // into an exception.
    for (int read; (read = unzReadCurrentFile(in, buffer.data(), buffer.size())) != 0;) {
        Check(read > 0 && zipWriteInFileInZip(out, buffer.data(), unsigned(read)) == ZIP_OK, name);
    }
    Check(unzCloseCurrentFile(in) == UNZ_OK, name);
    Check(zipCloseFileInZipRaw64(out, info.uncompressed_size, info.crc) == ZIP_OK, name);
}

/// Copies the current part through rewriter (Feed and Finish, as CXlsxCellRetyper has them),
/// which adds at most `growth` bytes to it.
template <class Rewriter>
void CopyRewritten(void* in, void* out, const std::string& name, const unz_file_info64& info, uint64_t growth,
                   Rewriter& rewriter) {
    Check(unzOpenCurrentFile(in) == UNZ_OK, name);
    const zip_fileinfo entry = EntryInfo(info);
    // Past 4 GB the part needs zip64's sizes. The part was deflated once already: the
    // fastest level halves what deflating it again costs a large sheet, for a part a fifth
    // larger.
    const bool large = info.uncompressed_size + growth >= 0xFFFFFFFF;
    Check(zipOpenNewFileInZip64(out, name.c_str(), &entry, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_BEST_SPEED, large) == ZIP_OK,
          name);
    std::array<char, COPY_CHUNK> buffer{};
    std::string written;
    // Each chunk the rewriter produces is written and cleared at once, so memory stays at one
    // input chunk plus what the rewriter holds back.
    const auto write = [&] {
        Check(zipWriteInFileInZip(out, written.data(), unsigned(written.size())) == ZIP_OK, name);
        written.clear();
    };
    for (int read; (read = unzReadCurrentFile(in, buffer.data(), buffer.size())) != 0;) {
        Check(read > 0, name);
        rewriter.Feed({buffer.data(), size_t(read)}, written);
        write();
    }
    // Finish must follow the last Feed, or the bytes the rewriter still holds would never reach
    // the part.
    rewriter.Finish(written);
    write();
    // The stored checksum is checked here, once the whole part is read.
    Check(unzCloseCurrentFile(in) == UNZ_OK, name);
    Check(zipCloseFileInZip(out) == ZIP_OK, name);
}

/// Copies the current part, a worksheet, with its cells retyped.
void CopyRetyped(void* in, void* out, const std::string& name, const unz_file_info64& info,
                 const std::vector<XlsxTypedValue>& values) {
    // The retyper keeps a reference to values, so they must outlive the copy.
    CXlsxCellRetyper retyper(values);
    // Each value adds a few bytes at most.
    CopyRewritten(in, out, name, info, values.size() * 64, retyper);
}

}  // namespace

// Works byte by byte on UTF-8. A control byte other than tab and newline, such as 0x01 or carriage
// return, becomes _x0001_ or _x000D_. The underscore of a literal _x0041_ becomes _x005F_, so a
// reader gets the text back as written. A sequence IsNonCharacterAt accepts becomes _xFFFE_ or
// _xFFFF_ by the low bit of its third byte, and its other two bytes are skipped.
std::string XlsxSafeText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    const auto escape = [&safe](uint16_t code) {
        constexpr char HEX[] = "0123456789ABCDEF";
        safe += "_x";
        for (int shift = 12; shift >= 0; shift -= 4) safe += HEX[(code >> shift) & 0xF];
        safe += '_';
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = uint8_t(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n') {
            escape(byte);
        } else if (IsEscapeAt(text, i)) {
            escape('_');
        } else if (IsNonCharacterAt(text, i)) {
            escape(uint16_t(0xFFFE | (uint8_t(text[i + 2]) & 1)));
            i += 2;
        } else {
            safe += text[i];
        }
    }
    return safe;
}

// m_pending holds the bytes kept back from earlier calls plus the new ones; done marks how many of
// them are already in out. Text between cells passes straight through, and each complete element
// from "<c " to its "/>" or "</c>" goes to PassCell. When a chunk ends inside an element, the loop
// stops and the element waits in m_pending for the next call.
void CXlsxCellRetyper::Feed(std::string_view bytes, std::string& out) {
    m_pending.append(bytes);
    size_t done = 0;
    while (m_next < m_values.size()) {
        const size_t start = m_pending.find("<c ", done);
        if (start == std::string::npos) {
            // The last bytes may begin a cell element that the next bytes complete.
            const size_t keep = std::min<size_t>(m_pending.size() - done, 2);
            out.append(m_pending, done, m_pending.size() - keep - done);
            done = m_pending.size() - keep;
            break;
        }
        out.append(m_pending, done, start - done);
        done = start;
        const size_t tagEnd = m_pending.find('>', start);
        if (tagEnd == std::string::npos) break;
        size_t end = tagEnd + 1;
        // A start tag ending in "/>" is the whole element; otherwise the element runs to the first
        // "</c>" after it.
        if (m_pending[tagEnd - 1] != '/') {
            const size_t close = m_pending.find("</c>", tagEnd);
            if (close == std::string::npos) break;
            end = close + 4;
        }
        PassCell(std::string_view(m_pending).substr(start, end - start), out);
        done = end;
    }
    // Past the last typed value the rest passes as it is.
    if (m_next == m_values.size()) {
        out.append(m_pending, done);
        done = m_pending.size();
    }
    // Dropping the bytes already handed on keeps m_pending to at most one unfinished element or
    // two trailing bytes.
    m_pending.erase(0, done);
}

void CXlsxCellRetyper::Finish(std::string& out) {
    out += m_pending;
    m_pending.clear();
}

void CXlsxCellRetyper::PassCell(std::string_view element, std::string& out) {
    const uint64_t key = CellKey(element);
    while (m_next < m_values.size() && m_values[m_next].key < key) ++m_next;
    if (m_next == m_values.size() || m_values[m_next].key != key) {
        out.append(element);
        return;
    }
    const XlsxTypedValue& value = m_values[m_next++];
    const size_t tagEnd = element.find('>');
    const bool empty = element[tagEnd - 1] == '/';
    // The formula stays; the placeholder value goes.
    std::string_view formula, rest;
    if (!empty) {
        // The body lies between the start tag and the closing "</c>". For <c
        // r="A1"><f>X</f><v>0</v></c> the formula is <f>X</f> and rest is empty, so a true boolean
        // gives <c r="A1" t="b"><f>X</f><v>1</v></c>. A self-closing cell gets a value element
        // with nothing before it.
        const std::string_view body = element.substr(tagEnd + 1, element.size() - 4 - (tagEnd + 1));
        const size_t valueAt = body.find("<v>");
        const size_t valueEnd = body.find("</v>");
        const bool hasValue = valueAt != std::string_view::npos && valueEnd != std::string_view::npos;
        formula = hasValue ? body.substr(0, valueAt) : body;
        if (hasValue) rest = body.substr(valueEnd + 4);
    }
    out += "<c";
    // Offset 2 skips "<c"; the attributes end before "/>" in an empty element and before ">"
    // otherwise.
    AppendAttributesUntyped(element.substr(2, (empty ? tagEnd - 1 : tagEnd) - 2), out);
    out += " t=\"";
    out += TypeName(value.kind);
    out += "\">";
    out += formula;
    out += "<v>";
    AppendValue(value, out);
    out += "</v>";
    out += rest;
    out += "</c>";
}

// Until the mark is placed, all but the last ten bytes (the element name's length less one) go
// out. Once "<workbookPr" is found, the attribute goes in right after the name, and m_bMarked lets
// every later chunk pass unchanged, so only the first occurrence is marked.
void CXlsxDate1904Marker::Feed(std::string_view bytes, std::string& out) {
    constexpr std::string_view ELEMENT = "<workbookPr";
    m_pending.append(bytes);
    if (!m_bMarked) {
        const size_t at = m_pending.find(ELEMENT);
        if (at == std::string::npos) {
            // The last bytes may begin the element that the next bytes complete.
            const size_t keep = std::min(m_pending.size(), ELEMENT.size() - 1);
            out.append(m_pending, 0, m_pending.size() - keep);
            m_pending.erase(0, m_pending.size() - keep);
            return;
        }
        m_pending.insert(at + ELEMENT.size(), " date1904=\"1\"");
        m_bMarked = true;
    }
    out += m_pending;
    m_pending.clear();
}

void CXlsxDate1904Marker::Finish(std::string& out) {
    out += m_pending;
    m_pending.clear();
}

// Entries are walked in the source's order and each is written once, so the target holds the same
// parts.
void RetypeXlsxCells(const std::string& source, const std::string& target,
                     const std::vector<std::vector<XlsxTypedValue>>& sheets, bool date1904) {
    const UnzipPtr in(unzOpen64(source.c_str()));
    if (!in) throw CEngineException("cannot read back " + source);
    ZipPtr out(zipOpen64(target.c_str(), APPEND_STATUS_CREATE));
    if (!out) throw CEngineException("cannot write " + target);
    int status = unzGoToFirstFile(in.get());
    for (; status == UNZ_OK; status = unzGoToNextFile(in.get())) {
        unz_file_info64 info{};
        std::array<char, 256> name{};
        Check(unzGetCurrentFileInfo64(in.get(), &info, name.data(), name.size(), nullptr, 0, nullptr, 0) ==
                  UNZ_OK,
              source);
        const int sheet = SheetIndex(name.data());
        CXlsxDate1904Marker marker;
        // A worksheet goes through the retyper only when its list of values is not empty. The
        // workbook part is rewritten only with date1904, with 16 bytes of growth allowed for the
        // inserted attribute.
        if (sheet >= 0 && size_t(sheet) < sheets.size() && !sheets[size_t(sheet)].empty())
            CopyRetyped(in.get(), out.get(), name.data(), info, sheets[size_t(sheet)]);
        else if (date1904 && std::string_view(name.data()) == "xl/workbook.xml")
            CopyRewritten(in.get(), out.get(), name.data(), info, 16, marker);
        else
            CopyRaw(in.get(), out.get(), name.data(), info);
    }
    // Anything but the end of the list means the directory could not be walked. zipClose runs on
    // the released handle so ZipClose does not close it a second time, and its result is checked
    // because the zip's directory is written only then.
    Check(status == UNZ_END_OF_LIST_OF_FILE, source);
    Check(zipClose(out.release(), nullptr) == ZIP_OK, target);
}
