/*
 * Numbers the fonts and number formats that a book's cell formats use, and writes them ahead of
 * the XF records that refer to them. The constructor walks book.formats once, giving each format a
 * font index and a number format id and collecting each new font and code in first-seen order.
 * WriteFontsFormatsAndXfs then writes only what was collected: the default font's records, the
 * collected fonts, one FORMAT record per own code, the given style XFs, and one cell XF per format
 * in book order. XfWords packs a format's attributes into an XF's ten words.
 */
#include "writer/xls/XlsFormats.h"

#include <algorithm>
#include <string>

#include "biff/RecordIds.h"
#include "writer/xls/XlsGlobals.h"

namespace {

// Fonts 0 to 3 and 5 are the default font; readers skip index 4.
constexpr uint16_t DEFAULT_FONT_RECORDS = 5;
constexpr uint16_t FIRST_OWN_FONT = 6;
constexpr uint16_t FIRST_OWN_NUMBER_FORMAT = 164;
// Codes and font names carry a one-byte or 255-unit count.
constexpr size_t MAX_CODE_UNITS = 255;
constexpr size_t MAX_FONT_NAME_UNITS = 255;
// Readers take bold from the flag as well as from the weight.
constexpr uint16_t FONT_BOLD = 0x0001, FONT_ITALIC = 0x0002, FONT_STRIKEOUT = 0x0008;
// A cell XF whose attributes are its own rather than its parent style's.
constexpr uint16_t XF_OWN_ATTRIBUTES = 0xFC00;
// Palette indexes take seven bits, and two colours share a word: left 10 and right 12 give 10 | 12
// << 7, that is 1546.
constexpr uint16_t COLOUR_BITS = 0x7F;

uint16_t Colour(uint16_t index) {
    return uint16_t(index & COLOUR_BITS);
}

/// The two border words of the XF: the line styles, then the left and right colours.
std::array<uint16_t, 2> BorderStyleWords(const CCellFormat& f) {
    // Four 4-bit line styles with left lowest: left 1 and bottom 2 give 0x2001.
    const auto& b = f.borders;
    const uint16_t styles = uint16_t((b[CCellFormat::LEFT].style & 0xF) | (b[CCellFormat::RIGHT].style & 0xF) << 4 |
                                     (b[CCellFormat::TOP].style & 0xF) << 8 | (b[CCellFormat::BOTTOM].style & 0xF) << 12);
    const uint16_t sides = uint16_t(Colour(b[CCellFormat::LEFT].colour) | Colour(b[CCellFormat::RIGHT].colour) << 7);
    return {styles, sides};
}

}  // namespace

// m_xfFonts and m_xfNumberFormats match book.formats index for index. m_numberFormats keeps the
// views it is given, not copies, so what they point at must outlive the table.
CXlsFormatTable::CXlsFormatTable(const CXlsBook& book) : m_book(book) {
    m_xfFonts.reserve(book.formats.size());
    m_xfNumberFormats.reserve(book.formats.size());
    for (const CCellFormat& format : book.formats) {
        m_xfFonts.push_back(FontIndex(format.font));
        m_xfNumberFormats.push_back(NumberFormatId(format.numberFormat));
    }
}

// A linear search keeps first-seen order; the second distinct font after the default gets index 7.
uint16_t CXlsFormatTable::FontIndex(const CCellFont& font) {
    if (font == m_book.defaultFont) return 0;
    const auto found = std::ranges::find(m_fonts, font);
    if (found != m_fonts.end()) return uint16_t(FIRST_OWN_FONT + (found - m_fonts.begin()));
    m_fonts.push_back(font);
    return uint16_t(FIRST_OWN_FONT + m_fonts.size() - 1);
}

uint16_t CXlsFormatTable::NumberFormatId(std::string_view code) {
    // A built-in code keeps its id and is never stored; equal codes share one id, and the third
    // new code gets 166.
    if (const int builtin = BuiltinNumberFormatId(code); builtin >= 0) return uint16_t(builtin);
    std::u16string units;
    Utf8ToUtf16(code, units);
    if (units.size() > MAX_CODE_UNITS) return 0;  // no reader takes it: General instead
    const auto found = std::ranges::find(m_numberFormats, code);
    if (found != m_numberFormats.end()) return uint16_t(FIRST_OWN_NUMBER_FORMAT + (found - m_numberFormats.begin()));
    m_numberFormats.push_back(code);
    return uint16_t(FIRST_OWN_NUMBER_FORMAT + m_numberFormats.size() - 1);
}

void CXlsFormatTable::WriteFont(CXlsStream& s, const CCellFont& font) {
    const uint16_t flags = uint16_t((font.Bold() ? FONT_BOLD : 0) | (font.italic ? FONT_ITALIC : 0) |
                                    (font.strikeout ? FONT_STRIKEOUT : 0));
    s.BeginRecord(REC_FONT);
    s.PutWords(std::array<uint16_t, 7>{font.height, flags, font.colour, font.weight, font.script, font.underline, 0});
    std::u16string name;
    Utf8ToUtf16(font.name, name);
    s.PutShortString(std::u16string_view(name).substr(0, MAX_FONT_NAME_UNITS));
    s.EndRecord();
}

void CXlsFormatTable::WriteFontsFormatsAndXfs(CXlsStream& s,
                                              std::span<const std::array<uint16_t, 10>> styleXfs) const {
    // The collected fonts follow these five records in the order FontIndex numbered them, so each
    // record lands at its index.
    for (uint16_t i = 0; i < DEFAULT_FONT_RECORDS; ++i) WriteFont(s, m_book.defaultFont);
    for (const CCellFont& font : m_fonts) WriteFont(s, font);
    std::u16string units;
    // Record i carries id 164 + i, matching NumberFormatId's numbering; units is reused from one
    // code to the next.
    for (size_t i = 0; i < m_numberFormats.size(); ++i) {
        s.BeginRecord(REC_FORMAT);
        s.PutU16(uint16_t(FIRST_OWN_NUMBER_FORMAT + i));
        Utf8ToUtf16(m_numberFormats[i], units);
        s.PutContinuedString(units);
        s.EndRecord();
    }
    // Style XFs come first, so the cell XF of format i is record styleXfs.size() + i.
    for (const auto& xf : styleXfs) PutWordRecord(s, REC_XF, xf);
    for (size_t i = 0; i < m_book.formats.size(); ++i)
        PutWordRecord(s, REC_XF, XfWords(m_book.formats[i], m_xfFonts[i], m_xfNumberFormats[i]));
}

void CXlsFormatTable::WritePalette(CXlsStream& s) const {
    s.BeginRecord(REC_PALETTE);
    s.PutU16(uint16_t(PALETTE_SIZE));
    // Swaps the low and high bytes of each colour: 0x123456 is written as 0x563412.
    for (const uint32_t rgb : m_book.palette) s.PutU32((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    s.EndRecord();
}

std::array<uint16_t, 10> CXlsFormatTable::XfWords(const CCellFormat& f, uint16_t font, uint16_t numberFormat) {
    const uint16_t protection = uint16_t((f.locked ? 1 : 0) | (f.hidden ? 2 : 0));  // parent: the Normal style
    // Horizontal takes bits 0 to 2, wrap bit 3, vertical bits 4 to 6 and rotation the high byte:
    // horizontal 2, wrapped, vertical 1 give 0x1A.
    const uint16_t alignment =
        uint16_t((f.horizontal & 7) | (f.wrap ? 8 : 0) | (f.vertical & 7) << 4 | f.rotation << 8);
    const uint16_t indent = uint16_t((f.indent & 0xF) | (f.shrink ? 0x10 : 0) | XF_OWN_ATTRIBUTES);
    const auto [styles, sides] = BorderStyleWords(f);
    const uint16_t topBottom =
        uint16_t(Colour(f.borders[CCellFormat::TOP].colour) | Colour(f.borders[CCellFormat::BOTTOM].colour) << 7);
    // The pattern takes the top six bits of its word.
    const uint16_t pattern = uint16_t((f.pattern & 0x3F) << 10);
    const uint16_t colours = uint16_t(Colour(f.patternColour) | Colour(f.backgroundColour) << 7);
    return {font, numberFormat, protection, alignment, indent, styles, sides, topBottom, pattern, colours};
}
