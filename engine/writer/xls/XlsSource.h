#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "biff/CellFormat.h"
#include "biff/CellNotes.h"
#include "biff/CellRect.h"
#include "biff/CellValue.h"

// What the Excel 97-2003 (BIFF8) writer reads a workbook from: each sheet hands over its
// cells one at a time in writing order, as views of what its owner holds, so that saving
// copies no cell and the writer depends on nothing above it.

/// A value as the writer reads it: a number, a text (UTF-8), a boolean or error code, or
/// nothing. The text is viewed, not owned.
struct CXlsValue {
    CCellValue::Kind kind = CCellValue::VT_EMPTY;
    double number = 0;
    uint8_t code = 0;  // 0 or 1 for a boolean, the error code for an error
    std::string_view text;
    /// The number the source gives the text: equal texts, equal numbers. Lets the writer
    /// number its shared strings without hashing every cell's text; NO_TEXT_ID when the
    /// source has none.
    uint32_t textId = NO_TEXT_ID;

    static constexpr uint32_t NO_TEXT_ID = UINT32_MAX;

    /// A view of value, which must outlive it.
    static CXlsValue Of(const CCellValue& value) {
        const uint8_t code = value.kind == CCellValue::VT_BOOL ? uint8_t(value.boolean ? 1 : 0) : value.error;
        return {value.kind, value.number, code, value.text, NO_TEXT_ID};
    }
};

/// A formula compiled to BIFF8, viewed: its tokens and the extra data behind them (the values
/// of array constants).
struct CXlsTokens {
    std::span<const uint8_t> tokens;
    std::span<const uint8_t> extra;
};

/// One cell: a constant, or a formula with its cached result (VT_EMPTY when none), and its
/// format, an index into the book's formats (0 for the default look).
struct CXlsCellView {
    uint16_t row = 0;
    uint16_t col = 0;
    bool isFormula = false;
    CXlsTokens formula;
    CXlsValue value;
    uint16_t format = 0;
};

/// How a sheet is laid out: column widths (in column order, apart), merged rectangles, the
/// rows and columns frozen in view, whether the sheet shows, row heights (in row order),
/// hyperlinks and cell comments (in row order, by column within a row).
struct CXlsSheetLayout {
    std::span<const CColumnWidth> columns;
    std::span<const CellRect> merged;
    uint32_t frozenRows = 0;
    uint32_t frozenColumns = 0;
    SheetVisibility visibility = SHEET_VISIBLE;
    std::span<const CRowHeight> rows;
    std::span<const CHyperlink> links;
    /// The tab's colour, an index of the palette; COLOUR_AUTOMATIC for none.
    uint16_t tabColour = COLOUR_AUTOMATIC;
    std::span<const CCellComment> comments;
    /// The size of the columns and rows without one of their own; 0 for the writer's own.
    CSheetDefaults defaults;
};

/// An array formula entered over a range (corners included, first not after last).
struct CXlsArrayView {
    uint16_t firstRow = 0;
    uint16_t lastRow = 0;
    uint16_t firstCol = 0;
    uint16_t lastCol = 0;
    CXlsTokens formula;
};

/// Hands over a sheet's cells one at a time.
class CXlsCellCursor {
public:
    virtual ~CXlsCellCursor() = default;
    /// The next cell, in row order and by column within a row; false after the last one.
    virtual bool Next(CXlsCellView& cell) = 0;
};

/// One worksheet as the writer reads it. Everything it views stays valid while it lives.
class CXlsSheetSource {
public:
    virtual ~CXlsSheetSource() = default;
    /// The sheet's name (UTF-8).
    virtual std::string_view Name() const = 0;
    /// A cursor over the sheet's cells from the first; the cells of array formulas are not
    /// among them, the writer makes those.
    virtual std::unique_ptr<CXlsCellCursor> Cells() const = 0;
    /// The array formulas, in any order.
    virtual size_t ArrayCount() const = 0;
    virtual CXlsArrayView Array(size_t index) const = 0;
    /// The cached result of a cell of array formula `index`; VT_EMPTY when none is known.
    virtual CXlsValue ArrayResult(size_t index, uint16_t row, uint16_t col) const = 0;
    /// The format of a cell of array formula `index`, an index into the book's formats; 0
    /// for the default look.
    virtual uint16_t ArrayCellFormat(size_t, uint16_t, uint16_t) const { return 0; }
    /// The sheet's layout; none by default.
    virtual CXlsSheetLayout Layout() const { return {}; }
};

/// A range of sheets that 3-D tokens (tRef3d, tArea3d, ...) name by their index into the
/// workbook's list of them; both ends DELETED for sheets the workbook no longer has, which
/// spreadsheets read as #REF!.
struct CXlsExternSheet {
    static constexpr uint16_t DELETED = 0xFFFF;
    uint16_t m_nFirstSheet = 0;
    uint16_t m_nLastSheet = 0;
    /// The entry of the add-in functions, whose names tNameX tokens give through it; no sheets.
    bool m_bAddIns = false;
};

/// A defined name as the writer reads it. Formulas name it by its 1-based place in the
/// book's list of names.
struct CXlsName {
    /// The name in UTF-8; for a built-in name (Print_Area and its kind) the one character of its code.
    std::string text;
    bool builtIn = false;
    bool hidden = false;
    /// A name by which formulas call a later version's function.
    bool function = false;
    /// The sheet it belongs to, 1-based; 0 for the whole workbook.
    uint16_t sheet = 0;
    CXlsTokens formula;
};

/// A workbook as the writer reads it: its sheets in tab order and the one it opens on, the
/// sheet ranges that 3-D references use, empty when no formula refers to another sheet, and
/// the defined names.
struct CXlsBook {
    std::vector<const CXlsSheetSource*> sheets;
    size_t openingSheet = 0;
    std::span<const CXlsExternSheet> externSheets;
    /// The add-in functions formulas call, in the order of their numbers.
    std::span<const std::string> addInFunctions;
    std::span<const CXlsName> names;
    /// True when the workbook's dates count from 1904 (DATEMODE 1) rather than from 1900.
    bool date1904 = false;
    /// The look of the cells: when formatted, the default font, the palette and the formats
    /// that cells name by index (format i at formats[i - 1]) are written; otherwise every cell
    /// has the plain look of an Arial 10 workbook.
    bool formatted = false;
    CCellFont defaultFont;
    Palette palette = DefaultPalette();
    std::span<const CCellFormat> formats;
};
