// Handlers of the records that give the workbook its look: fonts, number formats, XF
// records, the palette and the tab the workbook opens on in the globals; column widths, row
// heights and their defaults, merged cells, frozen panes and tab colours in each sheet.
// Formatting never costs a cell: a record that fails its checks is refused and the cells it
// concerns keep the default look.

#include <array>

#include "biff/RecordIds.h"
#include "recovery/FieldRead.h"
#include "recovery/RunHost.h"
#include "recovery/WorkbookBuilder.h"

namespace {

constexpr uint16_t FONT_BOLD = 0x0001, FONT_ITALIC = 0x0002, FONT_UNDERLINE = 0x0004, FONT_STRIKEOUT = 0x0008;
constexpr uint16_t WEIGHT_NORMAL = 400, WEIGHT_BOLD = 700, WEIGHT_LEAST = 100, WEIGHT_MOST = 1000;
// Heights from 1 to 409 points, in twips.
constexpr uint16_t HEIGHT_MOST = 409 * 20;
constexpr uint16_t WINDOW2_FROZEN = 0x0008;
constexpr uint16_t COLINFO_HIDDEN = 0x0001;
// ROW: the height's top bit marks the default height (BIFF3-BIFF4); options mark a hidden
// row and a height the user set.
constexpr uint16_t ROW_HEIGHT_BITS = 0x7FFF, ROW_HIDDEN = 0x0020, ROW_CUSTOM_HEIGHT = 0x0040;
constexpr uint32_t ROW_RECORD_SIZE = 16;
// DEFAULTROWHEIGHT: options, of which only the low four bits are used, then the height; the
// BIFF2 record holds the height alone, its top bit set while the user left it unchanged.
constexpr uint16_t DEFAULT_ROW_OPTION_BITS = 0x000F, DEFAULT_ROW_HIDDEN = 0x0002;
constexpr uint32_t DEFAULT_ROW_SIZE = 4, DEFAULT_ROW_SIZE_B2 = 2;
constexpr uint16_t LAST_COLUMN = 255;
constexpr size_t MERGED_RANGE_SIZE = 8;
// WINDOW1 of BIFF5-BIFF8: window position and size, options, then the tab shown.
constexpr uint32_t WINDOW1_SIZE = 18, WINDOW1_TAB_AT = 10;
// A BIFF2 cell's XF index is the low six bits of its first attribute byte; 63 says that
// the last IXFE record holds it.
constexpr uint8_t BIFF2_XF_BITS = 0x3F, BIFF2_XF_OF_IXFE = 0x3F;
// SHEETEXT: a future-record header (type, flags, 8 reserved bytes), its own length (20, or 40
// with the optional part), then the tab's colour index in the low 7 bits; 0x7F for none.
constexpr uint32_t SHEETEXT_COLOUR_BITS = 0x7F, SHEETEXT_NO_COLOUR = 0x7F;

bool IsUnderline(uint8_t u) {
    return u == CCellFont::UNDERLINE_NONE || u == CCellFont::UNDERLINE_SINGLE || u == CCellFont::UNDERLINE_DOUBLE ||
           u == CCellFont::UNDERLINE_SINGLE_ACCOUNTING || u == CCellFont::UNDERLINE_DOUBLE_ACCOUNTING;
}

bool IsPlausibleFont(const CCellFont& f) {
    return f.height != 0 && f.height <= HEIGHT_MOST && f.weight >= WEIGHT_LEAST && f.weight <= WEIGHT_MOST &&
           IsUnderline(f.underline) && f.script <= CCellFont::SCRIPT_SUB && !f.name.empty();
}

/// The style flags of a BIFF2-BIFF4 font, where bold and underline are flags too.
void TakeFontFlags(CCellFont& f, uint16_t flags) {
    f.italic = (flags & FONT_ITALIC) != 0;
    f.strikeout = (flags & FONT_STRIKEOUT) != 0;
    if ((flags & FONT_BOLD) != 0) f.weight = WEIGHT_BOLD;
    if ((flags & FONT_UNDERLINE) != 0) f.underline = CCellFont::UNDERLINE_SINGLE;
}

/// A BIFF5-BIFF8 FONT: height, flags, colour, weight, script, underline, family and
/// character set, then the name as a BIFF8 (unicode) or byte string.
bool ReadFontAs(CRecordReader& rd, bool unicode, CTextCodec& codec, CCellFont& font) {
    const CReaderMark mark(rd);
    uint16_t flags = 0;
    uint8_t underline = 0, unused = 0;
    CCellFont f;
    if (!rd.U16(f.height) || !rd.U16(flags) || !rd.U16(f.colour) || !rd.U16(f.weight)) return false;
    uint16_t script = 0;
    if (!rd.U16(script) || !rd.U8(underline) || !rd.U8(unused) || !rd.U8(unused) || !rd.U8(unused)) return false;
    const bool named = unicode ? ReadUnicodeString(rd, 1, f.name) : ReadByteString(rd, 1, f.name, codec);
    if (!named || !rd.AtEnd()) return false;
    f.italic = (flags & FONT_ITALIC) != 0;
    f.strikeout = (flags & FONT_STRIKEOUT) != 0;
    if (script > CCellFont::SCRIPT_SUB) return false;
    f.script = uint8_t(script);
    f.underline = underline;
    if (!IsPlausibleFont(f)) return false;
    font = std::move(f);
    return true;
}

/// A BIFF2 FONT (height, flags, name) or a BIFF3-BIFF4 one (with a colour before the name).
bool ReadOldFont(CRecordReader& rd, bool withColour, CTextCodec& codec, CCellFont& font) {
    const CReaderMark mark(rd);
    uint16_t flags = 0;
    CCellFont f;
    if (!rd.U16(f.height) || !rd.U16(flags) || (withColour && !rd.U16(f.colour))) return false;
    if (!ReadByteString(rd, 1, f.name, codec)) return false;
    // Some writers leave bytes of their own behind a BIFF3 or BIFF4 font's name; where the
    // intact chain gives the record's end they cast no doubt on the fields in front.
    const bool trailingAllowed = withColour && rd.Header().chained;
    if (!rd.AtEnd() && !(trailingAllowed && rd.Skip(rd.Left()))) return false;
    f.weight = WEIGHT_NORMAL;
    TakeFontFlags(f, flags);
    if (!IsPlausibleFont(f)) return false;
    font = std::move(f);
    return true;
}

/// A number format's code as a BIFF8 unicode string with a 2-byte count or as a byte string.
bool ReadCodeAs(CRecordReader& rd, bool unicode, CTextCodec& codec, std::string& code) {
    const CReaderMark mark(rd);
    std::string text;
    const bool read = unicode ? ReadUnicodeString(rd, 2, text) : ReadByteString(rd, 1, text, codec);
    if (!read || !rd.AtEnd() || !IsPlausibleNumberFormat(text)) return false;
    code = std::move(text);
    return true;
}

/// Decodes the XF record in bytes of the layout its type and length name.
std::optional<CRecoveredXf> DecodeXf(uint16_t type, std::span<const uint8_t> bytes) {
    if (type == REC_XF && bytes.size() == 20) return DecodeXfBiff8(bytes.first<20>());
    if (type == REC_XF && bytes.size() == 16) return DecodeXfBiff5(bytes.first<16>());
    if (type == REC_XF_B4 && bytes.size() == 12) return DecodeXfBiff4(bytes.first<12>());
    if (type == REC_XF_B3 && bytes.size() == 12) return DecodeXfBiff3(bytes.first<12>());
    if (type == REC_XF_B2 && bytes.size() == 4) return DecodeXfBiff2(bytes.first<4>());
    return std::nullopt;
}

}  // namespace

bool CWorkbookBuilder::ReadFont(CRecordReader& rd) {
    CCellFont font;
    const bool read = rd.Header().type == REC_FONT_B3
                          ? ReadOldFont(rd, true, m_byteText, font)
                          : ReadFontAs(rd, true, m_byteText, font) || ReadFontAs(rd, false, m_byteText, font) ||
                                ReadOldFont(rd, false, m_byteText, font);
    // Fonts, XFs and BIFF2-BIFF3 number formats are numbered by their order: one in the
    // chain that fails its checks keeps its place with the default look, so that those
    // behind it keep their numbers.
    if (read || rd.Header().chained) m_formatCatalog.AddFont(font);
    return read;
}

bool CWorkbookBuilder::ReadNumberFormat(CRecordReader& rd) {
    std::string code;
    if (rd.Header().type == REC_FORMAT_B2) {
        const bool read = ReadCodeAs(rd, false, m_byteText, code);
        if (read || rd.Header().chained) m_formatCatalog.AddNumberFormat(std::nullopt, std::move(code));
        return read;
    }
    uint16_t id = 0;
    if (!rd.U16(id)) return false;
    if (!ReadCodeAs(rd, true, m_byteText, code) && !ReadCodeAs(rd, false, m_byteText, code)) return false;
    m_formatCatalog.AddNumberFormat(id, std::move(code));
    return true;
}

bool CWorkbookBuilder::ReadXf(CRecordReader& rd) {
    std::array<uint8_t, 20> bytes{};
    const uint32_t length = rd.Header().length;
    std::optional<CRecoveredXf> xf;
    if (length <= bytes.size() && rd.Bytes(std::span(bytes).first(length)) && rd.AtEnd())
        xf = DecodeXf(rd.Header().type, std::span(bytes).first(length));
    if (xf || rd.Header().chained) m_formatCatalog.AddXf(xf.value_or(CRecoveredXf{}));
    return xf.has_value();
}

bool CWorkbookBuilder::ReadIxfe(CRecordReader& rd) {
    uint16_t xf = 0;
    if (rd.Header().length != 2 || !rd.U16(xf)) return false;
    m_ixfe = xf;
    return true;
}

uint16_t CWorkbookBuilder::Biff2CellXf(std::span<const uint8_t, 3> attributes) {
    const uint16_t xf = attributes[0] & BIFF2_XF_BITS;
    if (m_formatCatalog.HasXfRecords()) return xf == BIFF2_XF_OF_IXFE ? m_ixfe : xf;
    if (!m_host.m_options.m_bFormatting) return xf;
    const std::optional<uint16_t> own = m_formatCatalog.XfOfCellAttributes(attributes);
    // Cells that come before the workbook is started get their formats with the rest.
    if (own && m_bCellsFormatted) AddRecoveredFormats();
    return own.value_or(NO_XF);
}

bool CWorkbookBuilder::ReadPalette(CRecordReader& rd) {
    uint16_t count = 0;
    if (!rd.U16(count) || count == 0 || count > PALETTE_SIZE || rd.Header().length != 2 + 4u * count) return false;
    std::array<uint32_t, PALETTE_SIZE> colours{};
    for (uint16_t i = 0; i < count; ++i) {
        std::array<uint8_t, 4> rgb{};
        if (!rd.Bytes(rgb)) return false;
        colours[i] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    m_formatCatalog.SetPalette(std::span(colours).first(count));
    return true;
}

bool CWorkbookBuilder::ReadColumnInfo(CRecordReader& rd) {
    uint16_t first = 0, last = 0, width = 0, xf = 0, options = 0;
    const uint32_t length = rd.Header().length;
    if (length < 10 || length > 12) return false;
    if (!rd.U16(first) || !rd.U16(last) || !rd.U16(width) || !rd.U16(xf) || !rd.U16(options)) return false;
    if (!rd.Skip(rd.Left()) || first > last || first > LAST_COLUMN) return false;
    // BIFF8 writers often end the last run at column 256, one past the sheet.
    return m_bHasSheet && m_sink.SetColumnWidth(first, std::min(last, LAST_COLUMN), width,
                                                (options & COLINFO_HIDDEN) != 0);
}

bool CWorkbookBuilder::ReadRow(CRecordReader& rd) {
    uint16_t row = 0, firstColumn = 0, pastColumn = 0, height = 0, unused = 0, options = 0;
    if (rd.Header().length != ROW_RECORD_SIZE) return false;
    if (!rd.U16(row) || !rd.U16(firstColumn) || !rd.U16(pastColumn) || !rd.U16(height) || !rd.U16(unused) ||
        !rd.U16(unused) || !rd.U16(options) || !rd.U16(unused))
        return false;
    if (firstColumn > pastColumn || pastColumn > LAST_COLUMN + 1) return false;
    const bool hidden = (options & ROW_HIDDEN) != 0;
    // Rows of the default height need nothing: most ROW records are of them.
    if (!hidden && (options & ROW_CUSTOM_HEIGHT) == 0) return true;
    return m_bHasSheet && m_sink.SetRowHeight(row, uint16_t(height & ROW_HEIGHT_BITS), hidden);
}

bool CWorkbookBuilder::ReadDefaultColumnWidth(CRecordReader& rd) {
    uint16_t characters = 0;
    if (rd.Header().length != 2 || !rd.U16(characters)) return false;
    if (characters == 0 || characters > COLUMN_CHARACTERS_MOST) return false;
    return m_bHasSheet && m_sink.SetDefaultColumnWidth(characters);
}

bool CWorkbookBuilder::ReadStandardWidth(CRecordReader& rd) {
    uint16_t width = 0;
    if (rd.Header().length != 2 || !rd.U16(width)) return false;
    if (width == 0 || width > COLUMN_CHARACTERS_MOST * 256) return false;
    return m_bHasSheet && m_sink.SetStandardColumnWidth(width);
}

bool CWorkbookBuilder::ReadDefaultRowHeight(CRecordReader& rd) {
    uint16_t options = 0, height = 0;
    if (rd.Header().type == REC_DEFAULTROWHEIGHT_B2) {
        if (rd.Header().length != DEFAULT_ROW_SIZE_B2 || !rd.U16(height)) return false;
        height &= ROW_HEIGHT_BITS;
    } else if (rd.Header().length != DEFAULT_ROW_SIZE || !rd.U16(options) || !rd.U16(height)) {
        return false;
    }
    if ((options & ~DEFAULT_ROW_OPTION_BITS) != 0 || height == 0 || height > ROW_TWIPS_MOST) return false;
    return m_bHasSheet && m_sink.SetDefaultRowHeight(height, (options & DEFAULT_ROW_HIDDEN) != 0);
}

bool CWorkbookBuilder::ReadMergedCells(CRecordReader& rd) {
    uint16_t count = 0;
    if (!rd.U16(count) || rd.Header().length != 2 + MERGED_RANGE_SIZE * count) return false;
    std::vector<CellRect> ranges;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
        if (!rd.U16(firstRow) || !rd.U16(lastRow) || !rd.U16(firstColumn) || !rd.U16(lastColumn)) return false;
        if (firstRow > lastRow || firstColumn > lastColumn) return false;
        ranges.push_back({firstRow, firstColumn, lastRow, lastColumn});
    }
    if (!m_bHasSheet) return false;
    for (const CellRect& r : ranges) m_sink.AddMergedRange(r);
    return true;
}

bool CWorkbookBuilder::ReadWindow2(CRecordReader& rd) {
    uint16_t options = 0;
    const uint32_t length = rd.Header().length;
    if ((length != 10 && length != 18) || !rd.U16(options) || !rd.Skip(rd.Left())) return false;
    m_bPanesFrozen = (options & WINDOW2_FROZEN) != 0;
    return true;
}

bool CWorkbookBuilder::ReadPane(CRecordReader& rd) {
    uint16_t columns = 0, rows = 0, topRow = 0, leftColumn = 0;
    uint8_t active = 0;
    const uint32_t length = rd.Header().length;
    if (length != 9 && length != 10) return false;
    if (!rd.U16(columns) || !rd.U16(rows) || !rd.U16(topRow) || !rd.U16(leftColumn) || !rd.U8(active)) return false;
    if (!rd.Skip(rd.Left()) || active > 3) return false;
    // Split panes without freezing keep the scrolling of a plain sheet.
    if (!m_bPanesFrozen || (rows == 0 && columns == 0)) return true;
    return m_bHasSheet && m_sink.FreezePanes(rows, columns);
}

bool CWorkbookBuilder::ReadWindow1(CRecordReader& rd) {
    // Bytes that only look like the record would pick a tab at random: only the chain's counts.
    uint16_t tab = 0;
    if (rd.Header().length != WINDOW1_SIZE || !rd.Header().chained || m_openingTab) return false;
    if (!rd.Skip(WINDOW1_TAB_AT) || !rd.U16(tab) || !rd.Skip(rd.Left())) return false;
    m_openingTab = tab;
    return true;
}

bool CWorkbookBuilder::ReadSheetExt(CRecordReader& rd) {
    uint16_t type = 0;
    uint32_t size = 0, colour = 0;
    const uint32_t length = rd.Header().length;
    if (length != SHEETEXT_SIZE && length != SHEETEXT_LONG_SIZE) return false;
    if (!rd.U16(type) || !rd.Skip(10) || !rd.U32(size) || !rd.U32(colour) || !rd.Skip(rd.Left())) return false;
    colour &= SHEETEXT_COLOUR_BITS;
    if (type != REC_SHEETEXT || size != length) return false;
    if (colour == SHEETEXT_NO_COLOUR) return true;
    if (colour < PALETTE_FIRST || colour >= PALETTE_FIRST + PALETTE_SIZE) return false;
    return m_bHasSheet && m_sink.SetTabColour(uint16_t(colour));
}
