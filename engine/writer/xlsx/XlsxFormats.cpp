#include "writer/xlsx/XlsxFormats.h"

#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "biff/CellFormat.h"
#include "common/Utf8.h"
#include "writer/model/Workbook.h"

namespace {

// The library keeps a number format code or a font name in a field of this many bytes and
// cuts a longer one, perhaps inside a character: such a code stays General, such a name
// the library's own.
constexpr size_t MAX_FIELD_BYTES = LXW_FORMAT_FIELD_LEN - 1;
constexpr double TWIPS_PER_POINT = 20;
// The library draws columns in pixels of the default font's digits (7) and adds 5 pixels of
// padding to every width it is given; the .xls width counts the padding already.
constexpr double DIGIT_PIXELS = 7, PADDING_PIXELS = 5;

/// The library's colour for 0xRRGGBB: its 0 means "no colour", so black has a value of its own.
lxw_color_t LxwColour(uint32_t rgb) {
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(rgb);
}

/// True when text may go into the field: short enough and free of control characters.
bool FitsField(const std::string& text) {
    if (text.size() > MAX_FIELD_BYTES || !IsValidUtf8(text)) return false;
    for (const char c : text) {
        if (uint8_t(c) < 0x20) return false;
    }
    return true;
}

uint8_t Underline(uint8_t biff) {
    switch (biff) {
        case CCellFont::UNDERLINE_SINGLE: return LXW_UNDERLINE_SINGLE;
        case CCellFont::UNDERLINE_DOUBLE: return LXW_UNDERLINE_DOUBLE;
        case CCellFont::UNDERLINE_SINGLE_ACCOUNTING: return LXW_UNDERLINE_SINGLE_ACCOUNTING;
        case CCellFont::UNDERLINE_DOUBLE_ACCOUNTING: return LXW_UNDERLINE_DOUBLE_ACCOUNTING;
        default: return LXW_UNDERLINE_NONE;
    }
}

/// The library's angle for an XF rotation: up to 90 degrees up, down as negative, stacked as 270.
int16_t Rotation(uint8_t biff) {
    constexpr uint8_t STACKED = 255;
    if (biff == STACKED) return 270;
    return biff <= 90 ? int16_t(biff) : int16_t(90 - biff);
}

void SetFont(lxw_format* f, const CCellFont& font, const Palette& palette) {
    if (FitsField(font.name)) format_set_font_name(f, font.name.c_str());
    format_set_font_size(f, font.height / TWIPS_PER_POINT);
    if (font.Bold()) format_set_bold(f);
    if (font.italic) format_set_italic(f);
    if (font.strikeout) format_set_font_strikeout(f);
    if (const uint8_t u = Underline(font.underline); u != LXW_UNDERLINE_NONE) format_set_underline(f, u);
    if (font.script == CCellFont::SCRIPT_SUPER || font.script == CCellFont::SCRIPT_SUB) format_set_font_script(f, font.script);
    if (font.colour < PALETTE_FIRST + PALETTE_SIZE) format_set_font_color(f, LxwColour(RgbOfColour(font.colour, palette)));
}

void SetAlignment(lxw_format* f, const CCellFormat& format) {
    // The XF's vertical alignments in order: top, centre, bottom (the default), justify, distributed.
    constexpr uint8_t VERTICAL[] = {LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER, LXW_ALIGN_NONE,
                                    LXW_ALIGN_VERTICAL_JUSTIFY, LXW_ALIGN_VERTICAL_DISTRIBUTED};
    if (format.horizontal <= LXW_ALIGN_DISTRIBUTED && format.horizontal != 0) format_set_align(f, format.horizontal);
    if (format.vertical < std::size(VERTICAL) && VERTICAL[format.vertical] != LXW_ALIGN_NONE)
        format_set_align(f, VERTICAL[format.vertical]);
    if (format.wrap) format_set_text_wrap(f);
    if (format.shrink) format_set_shrink(f);
    if (format.indent != 0) format_set_indent(f, format.indent);
    if (format.rotation != 0) format_set_rotation(f, Rotation(format.rotation));
}

void SetFillAndBorders(lxw_format* f, const CCellFormat& format, const Palette& palette) {
    constexpr uint8_t LAST_PATTERN = 18, LAST_LINE_STYLE = 13;
    const auto isPaletteColour = [](uint16_t c) { return c < PALETTE_FIRST + PALETTE_SIZE; };
    if (format.pattern != 0 && format.pattern <= LAST_PATTERN) {
        format_set_pattern(f, format.pattern);
        if (isPaletteColour(format.patternColour))
            format_set_fg_color(f, LxwColour(RgbOfColour(format.patternColour, palette)));
        if (isPaletteColour(format.backgroundColour))
            format_set_bg_color(f, LxwColour(RgbOfColour(format.backgroundColour, palette, true)));
    }
    using SetStyle = void (*)(lxw_format*, uint8_t);
    using SetColour = void (*)(lxw_format*, lxw_color_t);
    constexpr SetStyle STYLE[] = {format_set_left, format_set_right, format_set_top, format_set_bottom};
    constexpr SetColour COLOUR[] = {format_set_left_color, format_set_right_color, format_set_top_color,
                                    format_set_bottom_color};
    for (size_t side = 0; side < format.borders.size(); ++side) {
        const CBorderLine& line = format.borders[side];
        if (line.style == 0 || line.style > LAST_LINE_STYLE) continue;
        STYLE[side](f, line.style);
        if (isPaletteColour(line.colour)) COLOUR[side](f, LxwColour(RgbOfColour(line.colour, palette)));
    }
}

lxw_format* AddFormat(lxw_workbook* output, const CCellFormat& format, const Palette& palette) {
    lxw_format* f = workbook_add_format(output);
    if (f == nullptr) throw std::bad_alloc();
    if (!format.numberFormat.empty() && FitsField(format.numberFormat))
        format_set_num_format(f, format.numberFormat.c_str());
    SetFont(f, format.font, palette);
    SetAlignment(f, format);
    SetFillAndBorders(f, format, palette);
    if (!format.locked) format_set_unlocked(f);
    if (format.hidden) format_set_hidden(f);
    return f;
}

/// The library's width for a width in 1/256 of a character that counts the padding.
double LibraryWidth(uint16_t width) {
    const double characters = width / 256.0;
    const double padding = PADDING_PIXELS / DIGIT_PIXELS;
    return characters > 1 + padding ? characters - padding : characters * DIGIT_PIXELS / (DIGIT_PIXELS + PADDING_PIXELS);
}

/// Adds a merged rectangle to the sheet's list without the cells the library's own call
/// writes into it: the cells are written by then, or come later in row order.
void AddMergedRange(lxw_worksheet* target, const CellRect& rect) {
    auto* range = static_cast<lxw_merged_range*>(std::calloc(1, sizeof(lxw_merged_range)));
    if (range == nullptr) throw std::bad_alloc();
    range->first_row = rect.firstRow;
    range->last_row = rect.lastRow;
    range->first_col = lxw_col_t(rect.firstColumn);
    range->last_col = lxw_col_t(rect.lastColumn);
    STAILQ_INSERT_TAIL(target->merged_ranges, range, list_pointers);
    ++target->merged_range_count;
}

}  // namespace

std::vector<lxw_format*> AddXlsxFormats(lxw_workbook* output, const CWorkbook& workbook) {
    std::vector<lxw_format*> formats;
    if (!workbook.IsFormatted()) return formats;
    formats.reserve(workbook.FormatCount() + 1);
    for (size_t i = 0; i <= workbook.FormatCount(); ++i)
        formats.push_back(AddFormat(output, workbook.Format(uint16_t(i)), workbook.GetPalette()));
    return formats;
}

void WriteXlsxSheetLayout(lxw_worksheet* target, const CWorksheet& sheet) {
    for (const CColumnWidth& c : sheet.ColumnWidths()) {
        lxw_row_col_options options{};
        options.hidden = c.hidden ? 1 : 0;
        worksheet_set_column_opt(target, c.first, c.last, LibraryWidth(c.width), nullptr, &options);
    }
    const CSheetDefaults& defaults = sheet.Defaults();
    if (defaults.rowHeight != 0)
        worksheet_set_default_row(target, defaults.rowHeight / TWIPS_PER_POINT, defaults.unusedRowsHidden);
    for (const CellRect& rect : sheet.MergedRanges()) AddMergedRange(target, rect);
    // The library knows hidden sheets only: a very hidden one is marked so as the file is finished.
    if (sheet.Visibility() != SHEET_VISIBLE) worksheet_hide(target);
    if (sheet.FrozenRows() != 0 || sheet.FrozenColumns() != 0)
        worksheet_freeze_panes(target, sheet.FrozenRows(), lxw_col_t(sheet.FrozenColumns()));
    const CWorkbook& book = sheet.Workbook();
    if (sheet.TabColour() != COLOUR_AUTOMATIC)
        worksheet_set_tab_color(target, RgbOfColour(sheet.TabColour(), book.GetPalette()));
    // The library opens on the first sheet unless told otherwise.
    if (book.OpeningSheet() != 0 && &book.SheetAt(book.OpeningSheet()) == &sheet) worksheet_activate(target);
}
