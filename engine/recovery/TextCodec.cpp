#include "recovery/TextCodec.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

/// Characters of Windows-1252 bytes 0x80 to 0x9F; the rest equal their byte value.
constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// The iconv name of a code page number, or "" when it is UTF-16 or Windows-1252 itself,
/// which need no converter.
std::string IconvName(uint16_t codePage) {
    switch (codePage) {
        case 367: return "ASCII";
        case 1200:   // UTF-16: the workbook keeps no byte strings of its own
        case 1252:
        case 32769: return "";  // 32769 is Windows-1252 as written by Excel 2.x
        case 10000:
        case 32768: return "MACINTOSH";
        case 10007: return "MAC-CYRILLIC";
        case 10017: return "MAC-UK";
        case 10029: return "MAC-CENTRALEUROPE";
        case 10079: return "MAC-IS";
        default: return "CP" + std::to_string(codePage);
    }
}

}  // namespace

void CTextCodec::IconvCloser::operator()(void* handle) const { ::iconv_close(static_cast<iconv_t>(handle)); }

uint16_t CTextCodec::SelectCodePage(uint16_t codePage) {
    m_converter.reset();
    m_codePage = CODEPAGE_WINDOWS_1252;
    const std::string name = IconvName(codePage);
    if (name.empty()) return m_codePage;
    const iconv_t handle = ::iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) return m_codePage;
    m_converter.reset(handle);
    m_codePage = codePage;
    return m_codePage;
}

std::string CTextCodec::Decode(std::span<const uint8_t> bytes) {
    return m_converter ? DecodeWithIconv(bytes) : Windows1252ToUtf8(bytes);
}

std::string CTextCodec::DecodeWithIconv(std::span<const uint8_t> bytes) {
    const iconv_t handle = static_cast<iconv_t>(m_converter.get());
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);  // a string never inherits shift state
    std::string out;
    // Four UTF-8 bytes per input byte cover every code page iconv knows.
    std::string chunk(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* dst = chunk.data();
        size_t dstLeft = chunk.size();
        const size_t rc = ::iconv(handle, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk.data(), size_t(dst - chunk.data()));
        if (rc != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // An invalid or cut-off sequence costs one byte and one replacement character.
        AppendUtf8(out, REPLACEMENT);
        ++in;
        --inLeft;
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

namespace {

/// Writes c as UTF-8 at out, which has room for 4 bytes; returns the end of what it wrote.
char* PutUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | c >> 6);
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | c >> 12);
        *out++ = char(0x80 | (c >> 6 & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | c >> 18);
        *out++ = char(0x80 | (c >> 12 & 0x3F));
        *out++ = char(0x80 | (c >> 6 & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

/// Encodes count characters that next() yields into UTF-8, each taking at most
/// maxBytesPerChar bytes. Strings of the scanner's false starts are long and mostly
/// thrown away, so the encoding writes into room made once, not byte by byte.
template <class Next>
std::string EncodeUtf8(size_t count, size_t maxBytesPerChar, Next next) {
    std::string out(count * maxBytesPerChar, '\0');
    char* end = out.data();
    for (size_t i = 0; i < count;) end = PutUtf8(end, next(i));
    out.resize(size_t(end - out.data()));
    return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, size_t(PutUtf8(bytes, c) - bytes));
}

std::string Utf16ToUtf8(std::u16string_view units) {
    // A surrogate pair gives 4 bytes for 2 units; any other unit at most 3.
    return EncodeUtf8(units.size(), 3, [&units](size_t& i) -> char32_t {
        const char32_t u = units[i++];
        if (u < 0xD800 || u > 0xDFFF) return u;
        if (u <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
            return 0x10000 + ((u - 0xD800) << 10) + (units[i++] - 0xDC00);
        return REPLACEMENT;
    });
}

std::string Windows1252ToUtf8(std::span<const uint8_t> bytes) {
    return EncodeUtf8(bytes.size(), 3, [&bytes](size_t& i) -> char32_t {
        const uint8_t b = bytes[i++];
        return (b >= 0x80 && b < 0xA0) ? WINDOWS_1252_HIGH[b - 0x80] : b;
    });
}
