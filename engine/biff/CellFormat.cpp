/*
 * Holds the default palette, the eight fixed colours and the built-in number format codes, and
 * resolves colour indexes and format ids against them. RgbOfColour tries the fixed colours first,
 * then the palette, and past both falls back by the colour's role. The two format lookups read one
 * table in opposite directions.
 */
#include "biff/CellFormat.h"

#include <algorithm>

namespace {

// 56 entries, one for each index from 8 to 63; its first eight repeat the fixed colours.
constexpr Palette DEFAULT_PALETTE = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Indexes 0 to 7 are the same eight colours whatever the palette says.
constexpr uint32_t FIXED_COLOURS[PALETTE_FIRST] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                                   0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};

// The built-in number formats; the locale-dependent ids 23 to 36 have no code of their own.
constexpr std::string_view BUILTIN_FORMATS[] = {
    "",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "\"$\"#,##0_);(\"$\"#,##0)",
    "\"$\"#,##0_);[Red](\"$\"#,##0)",
    "\"$\"#,##0.00_);(\"$\"#,##0.00)",
    "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)",
    "0%",
    "0.00%",
    "0.00E+00",
    "# ?/?",
    "# ?\?/??",
    "m/d/yy",
    "d-mmm-yy",
    "d-mmm",
    "mmm-yy",
    "h:mm AM/PM",
    "h:mm:ss AM/PM",
    "h:mm",
    "h:mm:ss",
    "m/d/yy h:mm",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "#,##0_);(#,##0)",
    "#,##0_);[Red](#,##0)",
    "#,##0.00_);(#,##0.00)",
    "#,##0.00_);[Red](#,##0.00)",
    "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
    "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
    "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
    "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",
    "mm:ss",
    "[h]:mm:ss",
    "mm:ss.0",
    "##0.0E+0",
    "@",
};
// Ids index this table directly, so it must reach id 49, with the locale-dependent gap filled.
static_assert(std::size(BUILTIN_FORMATS) == 50);

}  // namespace

const Palette& DefaultPalette() { return DEFAULT_PALETTE; }

uint32_t RgbOfColour(uint16_t index, const Palette& palette, bool background) {
    if (index < PALETTE_FIRST) return FIXED_COLOURS[index];
    // Index 8 maps to palette[0] and 63 to palette[55]; for example, 10 gives palette[2].
    if (index < PALETTE_FIRST + PALETTE_SIZE) return palette[index - PALETTE_FIRST];
    // Past 63, including 64, 65 and COLOUR_AUTOMATIC, the role alone picks white or black.
    return background ? 0xFFFFFF : 0x000000;
}

std::string_view BuiltinNumberFormat(uint16_t id) {
    return id < std::size(BUILTIN_FORMATS) ? BUILTIN_FORMATS[id] : std::string_view();
}

int BuiltinNumberFormatId(std::string_view code) {
    // An empty code is General, id 0, the first of the table's many empty entries.
    if (code.empty()) return 0;
    const auto found = std::ranges::find(BUILTIN_FORMATS, code);
    // The first equal entry's offset is its id; for example, "0.00%" gives 10.
    return found != std::end(BUILTIN_FORMATS) ? int(found - std::begin(BUILTIN_FORMATS)) : -1;
}
