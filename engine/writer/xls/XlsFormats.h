#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "writer/xls/XlsSource.h"
#include "writer/xls/XlsStream.h"

/// The fonts and number formats a formatted book's XF records refer to, each written once:
/// the default font takes the indexes Excel reserves for it (0 to 3 and 5), the formats'
/// own fonts follow; a number format that is built in keeps its id, any other gets one from
/// 164 on.
class CXlsFormatTable {
public:
    explicit CXlsFormatTable(const CXlsBook& book);

    /// FONT records, FORMAT records and one cell XF record per format, behind the given
    /// XF records of the built-in styles.
    void WriteFontsFormatsAndXfs(CXlsStream& s, std::span<const std::array<uint16_t, 10>> styleXfs) const;
    /// PALETTE: the book's colours for indexes 8 to 63.
    void WritePalette(CXlsStream& s) const;

    /// The words of the XF record of format, with the font and number format ids it uses.
    static std::array<uint16_t, 10> XfWords(const CCellFormat& format, uint16_t font, uint16_t numberFormat);

private:
    /// The font index of font, adding it when new.
    uint16_t FontIndex(const CCellFont& font);
    /// The id of a number format code, adding it when new.
    uint16_t NumberFormatId(std::string_view code);
    /// One FONT record.
    static void WriteFont(CXlsStream& s, const CCellFont& font);

    const CXlsBook& m_book;
    std::vector<CCellFont> m_fonts;           // from index 6 on
    std::vector<std::string_view> m_numberFormats;  // ids from 164 on
    std::vector<uint16_t> m_xfFonts;          // the font index of each format
    std::vector<uint16_t> m_xfNumberFormats;  // the number format id of each format
};
