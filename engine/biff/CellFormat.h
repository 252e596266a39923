#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The look of a cell as both sides describe it: the reader fills it from FORMAT, FONT, XF and
// PALETTE records, the writers turn it into their own records. Colours stay the workbook's
// colour indexes, so that a .xls output keeps them as they were; RgbOfColour resolves them.

/// A colour index that means "the window's text or background colour" rather than a colour
/// of the palette.
constexpr uint16_t COLOUR_AUTOMATIC = 0x7FFF;
/// The palette's first index; indexes 0 to 7 are fixed colours in front of it.
constexpr uint16_t PALETTE_FIRST = 8;
constexpr size_t PALETTE_SIZE = 56;
/// The workbook's palette as 0xRRGGBB values, for indexes 8 to 63.
using Palette = std::array<uint32_t, PALETTE_SIZE>;

/// The palette a workbook without a PALETTE record uses.
const Palette& DefaultPalette();
/// The 0xRRGGBB value of a colour index through palette; automatic and system colours give
/// black for a foreground (text, line) and white for a background.
uint32_t RgbOfColour(uint16_t index, const Palette& palette, bool background = false);

/// A font: face, height in twips, weight (400 normal, 700 bold), style and colour index.
struct CCellFont {
    enum Underline : uint8_t { UNDERLINE_NONE = 0, UNDERLINE_SINGLE = 1, UNDERLINE_DOUBLE = 2,
                               UNDERLINE_SINGLE_ACCOUNTING = 0x21, UNDERLINE_DOUBLE_ACCOUNTING = 0x22 };
    enum Script : uint8_t { SCRIPT_NONE = 0, SCRIPT_SUPER = 1, SCRIPT_SUB = 2 };

    std::string name = "Arial";
    uint16_t height = 200;
    uint16_t weight = 400;
    bool italic = false;
    bool strikeout = false;
    uint8_t underline = UNDERLINE_NONE;
    uint8_t script = SCRIPT_NONE;
    uint16_t colour = COLOUR_AUTOMATIC;

    bool Bold() const { return weight >= 600; }
    bool operator==(const CCellFont&) const = default;
};

/// One side of a cell's border: line style (0 none, 1 thin ... 13 slanted dash-dot) and colour.
struct CBorderLine {
    uint8_t style = 0;
    uint16_t colour = 64;
    bool operator==(const CBorderLine&) const = default;
};

/// Everything a cell's look is made of. Alignment values are those of the XF record:
/// horizontal 0 general, 1 left, 2 centre, 3 right, 4 fill, 5 justify, 6 centre across,
/// 7 distributed; vertical 0 top, 1 centre, 2 bottom, 3 justify, 4 distributed; rotation
/// 0-90 up, 91-180 down (90 less), 255 stacked.
struct CCellFormat {
    enum Side : uint8_t { LEFT, RIGHT, TOP, BOTTOM };

    /// The number format's code; empty for General.
    std::string numberFormat;
    CCellFont font;
    uint8_t horizontal = 0;
    uint8_t vertical = 2;
    bool wrap = false;
    bool shrink = false;
    uint8_t indent = 0;
    uint8_t rotation = 0;
    /// Fill pattern (0 none, 1 solid, 2-18 the hatches), its colour and the colour behind it.
    uint8_t pattern = 0;
    uint16_t patternColour = 64;
    uint16_t backgroundColour = 65;
    std::array<CBorderLine, 4> borders{};
    bool locked = true;
    bool hidden = false;

    bool operator==(const CCellFormat&) const = default;
};

/// The width of a run of columns, in 1/256 of a character of the default font, and
/// whether they are hidden.
struct CColumnWidth {
    uint16_t first = 0;
    uint16_t last = 0;
    uint16_t width = 0;
    bool hidden = false;
    bool operator==(const CColumnWidth&) const = default;
};

/// A row's own height in twips, and whether it is hidden.
struct CRowHeight {
    uint32_t row = 0;
    uint16_t height = 0;
    bool hidden = false;
    bool operator==(const CRowHeight&) const = default;
};

/// The widest column, in characters, and the tallest row, in twips (409 points), a sheet holds.
constexpr uint16_t COLUMN_CHARACTERS_MOST = 255;
constexpr uint16_t ROW_TWIPS_MOST = 409 * 20;

/// The size of a sheet's columns and rows that have none of their own. A size of 0 was not
/// recovered, and the output keeps its own default.
struct CSheetDefaults {
    /// In characters, the padding around a cell's text left out.
    uint16_t columnCharacters = 0;
    /// In 1/256 of a character, the padding counted; where both are known this one counts.
    uint16_t standardWidth = 0;
    /// In twips.
    uint16_t rowHeight = 0;
    /// Rows that hold nothing are hidden.
    bool unusedRowsHidden = false;
    bool operator==(const CSheetDefaults&) const = default;
};

/// Whether a sheet shows among the tabs: hidden ones can be shown again by the user, very
/// hidden ones only by a macro.
enum SheetVisibility : uint8_t { SHEET_VISIBLE = 0, SHEET_HIDDEN = 1, SHEET_VERY_HIDDEN = 2 };

/// The code of built-in number format id (0-49) as Excel spells it for the en-US locale;
/// empty for an id without one. General (id 0) is empty too.
std::string_view BuiltinNumberFormat(uint16_t id);
/// The built-in id whose code is code, or -1 when the code is not built in.
int BuiltinNumberFormatId(std::string_view code);
