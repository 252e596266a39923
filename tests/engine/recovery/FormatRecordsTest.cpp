/*
 * Tests how the workbook builder turns formatting and layout records into what the written
 * workbook shows: fonts, number formats and XFs become cell looks, and column, row, merge, pane,
 * tab and default-size records reach the sheet. Each case builds a fresh CBuilderFixture, turns
 * formatting on or leaves it off, wraps raw record bodies in headers with Biff(), and hands them
 * to one builder handler through RecordOverBytes. Global records are fed before StartSheet and
 * cell or sheet records after it, the order a workbook stream holds them in. The chained flag
 * tells a handler whether the record sits in an intact record chain, and several cases show a
 * handler refusing off the chain what it takes on it. Results are read back from the fixture's
 * sink workbook and sheet 0.
 */
#include <gtest/gtest.h>

#include "biff/RecordIds.h"
#include "engine/recovery/BuilderFixture.h"
#include "support/BiffBuilder.h"

namespace {

using Handler = bool (CWorkbookBuilder::*)(CRecordReader&);

// The BIFF8 FONT body carries a zero options byte between the name length and the name, which
// Font5 below lacks. The length is cast to uint8_t, so a name over 255 characters would wrap.
ByteList Font8(uint16_t height, uint16_t weight, std::string_view name) {
    return Join(U16(height), U16(0), U16(0x7FFF), U16(weight), U16(0), U8(0), U8(0), U8(0), U8(0),
                U8(uint8_t(name.size())), U8(0), Chars(name));
}
// Same fields as Font8 but with the name's bytes right after its length byte.
ByteList Font5(uint16_t height, uint16_t weight, std::string_view name) {
    return Join(U16(height), U16(0), U16(0x7FFF), U16(weight), U16(0), U8(0), U8(0), U8(0), U8(0),
                U8(uint8_t(name.size())), Chars(name));
}
// The id comes first and the code's length is 16-bit, followed by a zero options byte; compare
// Format2, whose codes carry no id and are numbered by arrival.
ByteList Format8(uint16_t id, std::string_view code) {
    return Join(U16(id), U16(uint16_t(code.size())), U8(0), Chars(code));
}
/// A BIFF8 cell XF with the given font and number format, bottom-aligned; align is its
/// alignment byte (horizontal, wrap, vertical), used the flags of the attribute groups it
/// sets itself rather than leaving them to its style, XF 0.
ByteList Xf8(uint16_t font, uint16_t format, uint8_t align = 0x20, uint8_t used = 0xFC) {
    // 20 bytes in this order: font, format, a fixed word, the alignment byte, two zero bytes, the
    // used-flags byte, eight zero bytes and a fixed trailing word.
    return Join(U16(font), U16(format), U16(0x0001), U8(align), U8(0), U8(0), U8(used), U32(0), U32(0),
                U16(0x20C0));
}
/// A BIFF3 or BIFF4 font (with its colour); trailing bytes follow the name.
ByteList Font3(uint16_t height, std::string_view name, size_t trailing = 0) {
    // The length byte counts only the name, so the trailing 0x5A bytes are extra bytes after it.
    // The BIFF3 cases show ReadFont accepting them in the chain and refusing them off it.
    return Join(U16(height), U16(0), U16(0x7FFF), U8(uint8_t(name.size())), Chars(name), Fill(trailing, 0x5A));
}
/// A BIFF3 cell XF with the given font and the General format.
ByteList Xf3(uint8_t font) {
    // 12 bytes: the font byte, a zero, the byte 0x01, a zero, then eight zero bytes.
    return Join(U8(font), U8(0), U8(0x01), U8(0), U16(0), U16(0), U32(0));
}
// A 16-byte BIFF5 cell XF with the same fixed alignment byte 0x20 as Xf8's default.
ByteList Xf5(uint16_t font, uint16_t format) {
    return Join(U16(font), U16(format), U16(0x0001), U8(0x20), U8(0), U32(0x20C0), U32(0));
}

/// One record of the globals, handed to its handler as one of an intact chain or not.
struct GlobalRecord {
    // Any type HandlerOf does not list goes to ReadXf.
    uint16_t type;
    ByteList data;
    // False hands the record as lying outside the intact chain. A refused XF or font then takes no
    // index, so later records move down by one.
    bool chained = true;
};

// REC_FONT_B3 shares ReadFont and every unlisted type falls to ReadXf. This covers REC_XF,
// REC_XF_B3 and, through FeedBiff2, REC_XF_B2.
Handler HandlerOf(uint16_t type) {
    switch (type) {
        case REC_FONT: return &CWorkbookBuilder::ReadFont;
        case REC_FORMAT: return &CWorkbookBuilder::ReadNumberFormat;
        case REC_PALETTE: return &CWorkbookBuilder::ReadPalette;
        case REC_FONT_B3: return &CWorkbookBuilder::ReadFont;
        default: return &CWorkbookBuilder::ReadXf;
    }
}

// The handler's return value is dropped, so a refused record shows only in what the workbook lacks
// afterwards.
void Feed(CBuilderFixture& f, const GlobalRecord& r) {
    const ByteList bytes = Biff().Rec(r.type, r.data).Bytes();
    RecordOverBytes over(bytes, 0, r.chained);
    (f.builder.*HandlerOf(r.type))(over.rd);
}

// Each case writes the number 45000 at A1 with its XF index and reads back the look. XFs are
// numbered by arrival. In the BIFF5 case the fifth FONT is font 5, so Xf5(5, 0) names Times New
// Roman at weight 700. An XF refused in the chain still holds index 0, so index 1 names the second
// XF. Off the chain the refused one takes no index, and index 0 names the second. A look with no
// FONT record before it comes out as Arial at 400.
TEST(FormatRecords, EachCellTakesTheLookOfItsXf) {
    const struct {
        const char* name;
        std::vector<GlobalRecord> globals;
        // The XF index handed to PutCell; 3 in one case lies past every XF recovered.
        uint16_t xf;
        const char* code;  // null: the cell keeps the default look
        const char* font;
        uint16_t weight;
    } cases[] = {
        {"own date format", {{REC_FONT, Font8(200, 400, "Arial")}, {REC_FORMAT, Format8(164, "yyyy-mm-dd")},
                             {REC_XF, Xf8(0, 164)}}, 0, "yyyy-mm-dd", "Arial", 400},
        {"built-in date format without a FORMAT record", {{REC_FONT, Font8(200, 400, "Arial")}, {REC_XF, Xf8(0, 14)}},
         0, "m/d/yy", "Arial", 400},
        // Font 4 is never written: the fifth FONT record is font 5.
        {"bold BIFF5 font",
         {{REC_FONT, Font5(200, 400, "Arial")}, {REC_FONT, Font5(200, 400, "Arial")},
          {REC_FONT, Font5(200, 400, "Arial")}, {REC_FONT, Font5(200, 400, "Arial")},
          {REC_FONT, Font5(240, 700, "Times New Roman")}, {REC_XF, Xf5(0, 0)}, {REC_XF, Xf5(5, 0)}},
         1, "", "Times New Roman", 700},
        {"a damaged code is dropped, the cell keeps the rest", {{REC_FORMAT, Format8(164, "\"open")},
                                                                {REC_XF, Xf8(0, 164, 0x22)}}, 0, "", "Arial", 400},
        {"a refused XF of the chain keeps its number", {{REC_XF, Xf8(0, 0, 0x70)}, {REC_XF, Xf8(0, 14)}}, 1, "m/d/yy",
         "Arial", 400},
        {"a refused XF off the chain takes none", {{REC_XF, Xf8(0, 0, 0x70), false}, {REC_XF, Xf8(0, 14)}}, 0,
         "m/d/yy", "Arial", 400},
        {"an XF index past those recovered", {{REC_XF, Xf8(0, 14)}}, 3, nullptr},
        // Excel, LibreOffice and xlrd show a cell XF's own number format and font even where
        // its flags leave them to its style (xlwt writes every cell XF so).
        {"a cell XF that leaves its groups to its style keeps its own",
         {{REC_FONT, Font8(200, 400, "Arial")}, {REC_FONT, Font8(200, 700, "Arial")}, {REC_XF, Xf8(0, 0)},
          {REC_XF, Xf8(1, 14, 0x20, 0)}},
         1, "m/d/yy", "Arial", 700},
        {"the default look needs no format", {{REC_FONT, Font8(200, 400, "Arial")}, {REC_XF, Xf8(0, 0)}}, 0, nullptr},
        {"a BIFF3 font with bytes behind its name, in the chain",
         {{REC_FONT_B3, Font3(200, "Arial")}, {REC_FONT_B3, Font3(160, "Helvetica", 90)}, {REC_XF_B3, Xf3(1)}}, 0, "",
         "Helvetica", 400},
        {"the same off the chain is refused and takes no place",
         {{REC_FONT_B3, Font3(200, "Arial")}, {REC_FONT_B3, Font3(160, "Helvetica", 90), false}, {REC_XF_B3, Xf3(1)}},
         0, nullptr},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        // XF records give cell looks only with this option on; the next test shows the default
        // look when it is off.
        f.run.m_options.m_bFormatting = true;
        for (const GlobalRecord& r : c.globals) Feed(f, r);
        f.builder.StartSheet("S", 0, false);
        // PutCell accepts the cell even when its XF index names no recovered XF, so FindCell below
        // finds it.
        ASSERT_TRUE(f.builder.PutCell(0, 0, c.xf, CCellValue::Number(45000), false)) << c.name;
        // 0 stands for the default look; any other value indexes the workbook's format table.
        const uint16_t format = f.Sheet(0).FindCell(0, 0)->format;
        if (c.code == nullptr) {
            EXPECT_EQ(format, 0) << c.name;
            continue;
        }
        // A failing ASSERT here ends the whole test, not just this case.
        ASSERT_NE(format, 0) << c.name;
        const CCellFormat& look = f.sink.Workbook()->Format(format);
        // Built-in format 14 comes out as "m/d/yy" without a FORMAT record, and General or a
        // dropped code as "".
        EXPECT_EQ(look.numberFormat, c.code) << c.name;
        EXPECT_EQ(look.font.name, c.font) << c.name;
        EXPECT_EQ(look.font.weight, c.weight) << c.name;
    }
}

// With formatting off, even an XF naming built-in format 14 leaves format 0, adds no entry to the
// format table and leaves the workbook unformatted.
TEST(FormatRecords, WithFormattingOffEveryCellKeepsTheDefaultLook) {
    CBuilderFixture f;
    Feed(f, {REC_XF, Xf8(0, 14)});
    f.builder.StartSheet("S", 0, false);
    ASSERT_TRUE(f.builder.PutCell(0, 0, 0, CCellValue::Number(45000), false));
    EXPECT_EQ(f.Sheet(0).FindCell(0, 0)->format, 0);
    EXPECT_EQ(f.sink.Workbook()->FormatCount(), 0u);
    EXPECT_FALSE(f.sink.Workbook()->IsFormatted());
}

/// A BIFF2 FONT: height, flags, name.
ByteList Font2(uint16_t height, uint16_t flags, std::string_view name) {
    // BIFF2 fonts are numbered by arrival; cell attributes name them directly when no XF records
    // exist.
    return Join(U16(height), U16(flags), U8(uint8_t(name.size())), Chars(name));
}
// Carries no id: the first FORMAT is number format 0, the second 1, and so on.
ByteList Format2(std::string_view code) { return Join(U8(uint8_t(code.size())), Chars(code)); }
/// A BIFF2 XF with the given font and number format, locked, with nothing else.
ByteList Xf2(uint8_t font, uint8_t format) { return Join(U8(font), U8(0), U8(0x40 | format), U8(0)); }
/// A BIFF2 NUMBER at row 0 of column with its three attribute bytes.
GlobalRecord Number2(uint16_t column, uint8_t a0, uint8_t a1 = 0, uint8_t a2 = 0) {
    // Row 0 of the given column, three attribute bytes, then the value 1.5 as an 8-byte double.
    return {REC_NUMBER_B2, Join(U16(0), U16(column), U8(a0), U8(a1), U8(a2), F64(1.5))};
}
/// A BIFF2 FORMULA at row 0 of column: the integer 7, with its three attribute bytes.
GlobalRecord Formula2(uint16_t column, uint8_t a0, uint8_t a1 = 0, uint8_t a2 = 0) {
    // After the cached 7.0 come a zero options byte, token length 3, and the tokens 0x1E with 7.
    return {REC_FORMULA,
            Join(U16(0), U16(column), U8(a0), U8(a1), U8(a2), F64(7), U8(0), U8(3), U8(0x1E), U16(7))};
}
// Its body is only the XF index that later cells with 63 in their first attribute byte take.
GlobalRecord Ixfe(uint16_t xf) { return {REC_IXFE_B2, U16(xf)}; }

/// A BIFF2 workbook's records, up to its sheet's BOF, and its sheet's in order.
void FeedBiff2(CBuilderFixture& f, const std::vector<GlobalRecord>& globals,
               const std::vector<GlobalRecord>& sheet) {
    for (const GlobalRecord& r : globals) {
        const ByteList bytes = Biff().Rec(r.type, r.data).Bytes();
        RecordOverBytes over(bytes, 0, r.chained);
        // REC_FORMAT_B2 is not in HandlerOf and would otherwise fall to ReadXf, so it is routed to
        // ReadNumberFormat here.
        r.type == REC_FORMAT_B2 ? f.builder.ReadNumberFormat(over.rd) : (f.builder.*HandlerOf(r.type))(over.rd);
    }
    // A BIFF2 BOF of version 2 and type 0x0010. It comes between globals and sheet records, so
    // handlers read the sheet records as BIFF2 cells.
    const ByteList bof = Biff().Rec(REC_BOF_B2, U16(2), U16(0x0010)).Bytes();
    RecordOverBytes bofRecord(bof, 0, true);
    // A failed ASSERT in this void helper returns only from FeedBiff2; the test then goes on and
    // fails on the missing cells.
    ASSERT_EQ(f.builder.ReadBof(bofRecord.rd), 0x0010);
    f.builder.StartSheet("S", 0, false);
    for (const GlobalRecord& r : sheet) {
        const ByteList bytes = Biff().Rec(r.type, r.data).Bytes();
        RecordOverBytes over(bytes, 0, r.chained);
        // Records other than IXFE and FORMULA go to ReadNumber.
        const Handler handler = r.type == REC_IXFE_B2    ? &CWorkbookBuilder::ReadIxfe
                                : r.type == REC_FORMULA ? &CWorkbookBuilder::ReadBiff2Formula
                                                        : &CWorkbookBuilder::ReadNumber;
        // Every sheet record must be accepted, even where its look is refused: a bad attribute
        // costs the look, never the cell.
        ASSERT_TRUE((f.builder.*handler)(over.rd)) << r.type;
    }
}

// Worked attribute bytes from the cases. In the first byte, 0x40 locks the cell, 0x3F (63) defers
// to the last IXFE, and another value such as 0x01 names an XF. In the second byte the low six
// bits name the number format and the top two bits the font, so 0x41 gives format 1 "0.000" with
// font 1 Courier. In the third byte, 0x02 gives horizontal alignment 2, 0x08 a left line of style
// 1, and 0x80 pattern 17.
TEST(FormatRecords, Biff2CellsTakeTheLookTheirAttributesName) {
    // No FONT record here, so both XFs' font 0 comes out as Arial.
    const std::vector<GlobalRecord> withXfs = {{REC_FORMAT_B2, Format2("General")}, {REC_FORMAT_B2, Format2("0.000")},
                                               {REC_XF_B2, Xf2(0, 0)}, {REC_XF_B2, Xf2(0, 1)}};
    // No XF records, so each cell names its number format and font through its attribute bytes.
    const std::vector<GlobalRecord> withoutXfs = {{REC_FONT, Font2(200, 0, "Helv")},
                                                  {REC_FONT, Font2(240, 1, "Courier")},
                                                  {REC_FORMAT_B2, Format2("General")},
                                                  {REC_FORMAT_B2, Format2("0.000")}};
    // The defaults describe the plain look: Helv, no alignment, no line, no pattern, locked.
    struct Look {
        const char* code;  // null: the cell keeps the default look
        const char* font = "Helv";
        uint8_t horizontal = 0;
        uint8_t leftLine = 0;
        uint8_t pattern = 0;
        bool locked = true;
    };
    const struct {
        const char* name;
        // Refers to withXfs or withoutXfs above, which outlive the cases array.
        const std::vector<GlobalRecord>& globals;
        std::vector<GlobalRecord> sheet;
        std::vector<Look> cells;  // of columns 0, 1, ... in order
    } cases[] = {
        // Without the fix the cells behind an IXFE took no look at all.
        {"63 takes the XF of the IXFE before it", withXfs, {Ixfe(1), Number2(0, 0x3F), Formula2(1, 0x3F)},
         {{"0.000", "Arial"}, {"0.000", "Arial"}}},
        {"an IXFE holds until the next one", withXfs, {Ixfe(1), Number2(0, 0x3F), Number2(1, 0x3F), Ixfe(0),
                                                       Number2(2, 0x3F)},
         {{"0.000", "Arial"}, {"0.000", "Arial"}, {nullptr}}},
        {"a cell's own index passes the IXFE by", withXfs, {Ixfe(0), Number2(0, 0x01)}, {{"0.000", "Arial"}}},
        {"63 with no IXFE before it keeps the default look", withXfs, {Number2(0, 0x3F)}, {{nullptr}}},
        {"an IXFE that names no recovered XF", withXfs, {Ixfe(9), Number2(0, 0x3F)}, {{nullptr}}},
        // Without the fix a workbook without XF records lost every cell's look.
        {"without XF records a cell names its number format and font", withoutXfs,
         {Number2(0, 0x40, 0x41), Formula2(1, 0x40, 0x01), Number2(2, 0x40, 0x40)},
         {{"0.000", "Courier"}, {"0.000"}, {"", "Courier"}}},
        {"alignment, lines and shading", withoutXfs, {Number2(0, 0x40, 0, 0x02 | 0x08 | 0x80)}, {{"", "Helv", 2, 1, 17}}},
        {"an unlocked cell", withoutXfs, {Number2(0, 0x00)}, {{"", "Helv", 0, 0, 0, false}}},
        {"the plain look needs no format", withoutXfs, {Number2(0, 0x40)}, {{nullptr}}},
        {"a number format past those recovered is General", withoutXfs, {Number2(0, 0x40, 0x05)}, {{nullptr}}},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = true;
        FeedBiff2(f, c.globals, c.sheet);
        // The index into cells is the column of row 0 being checked.
        for (uint16_t column = 0; column < c.cells.size(); ++column) {
            const Look& want = c.cells[column];
            const uint16_t format = f.Sheet(0).FindCell(0, column)->format;
            if (want.code == nullptr) {
                EXPECT_EQ(format, 0) << c.name << " column " << column;
                continue;
            }
            ASSERT_NE(format, 0) << c.name << " column " << column;
            const CCellFormat& look = f.sink.Workbook()->Format(format);
            EXPECT_EQ(look.numberFormat, want.code) << c.name << " column " << column;
            EXPECT_EQ(look.font.name, want.font) << c.name << " column " << column;
            EXPECT_EQ(look.horizontal, want.horizontal) << c.name;
            EXPECT_EQ(look.borders[CCellFormat::LEFT].style, want.leftLine) << c.name;
            EXPECT_EQ(look.pattern, want.pattern) << c.name;
            EXPECT_EQ(look.locked, want.locked) << c.name;
        }
    }
}

// A lone BIFF2 FONT with no XF still marks the workbook formatted, and its first font, Helv at
// height 195, becomes the default font.
TEST(FormatRecords, ABiff2WorkbookWithoutXfRecordsKeepsItsDefaultFont) {
    // Without the fix the workbook was not formatted and took Arial 10.
    CBuilderFixture f;
    f.run.m_options.m_bFormatting = true;
    FeedBiff2(f, {{REC_FONT, Font2(195, 0, "Helv")}}, {Number2(0, 0x40)});
    ASSERT_TRUE(f.sink.Workbook()->IsFormatted());
    EXPECT_EQ(f.sink.Workbook()->DefaultFont().name, "Helv");
    EXPECT_EQ(f.sink.Workbook()->DefaultFont().height, 195);
}

// With formatting off, attributes naming format 1 and shading leave the cell at format 0.
TEST(FormatRecords, WithFormattingOffBiff2AttributesGiveNoLook) {
    CBuilderFixture f;
    FeedBiff2(f, {{REC_FORMAT_B2, Format2("General")}, {REC_FORMAT_B2, Format2("0.000")}},
              {Number2(0, 0x40, 0x01, 0x80)});
    EXPECT_EQ(f.Sheet(0).FindCell(0, 0)->format, 0);
    EXPECT_FALSE(f.sink.Workbook()->IsFormatted());
}

// COLINFO bodies give first column, last column, width, XF, options and a reserved word. An end of
// 256 is cut to 255, options 1 hides the column, and first after last is refused. MERGEDCELLS
// gives a count, then each rectangle as first row, last row, first column, last column; a count
// its length cannot hold is refused. ROW options 0x0140 keep the height and 0x0120 hides the row.
// Options 0x0100 with height 0x80FF is accepted but records no height.
TEST(FormatRecords, SheetLayoutRecordsReachTheSheet) {
    const struct {
        const char* name;
        uint16_t type;
        ByteList data;
        bool accepted;
        std::vector<CColumnWidth> columns;
        std::vector<CellRect> merged;
        std::vector<CRowHeight> rows;
    } cases[] = {
        {"a run of widths, its end past the sheet", REC_COLINFO, Join(U16(2), U16(256), U16(5120), U16(15), U16(0), U16(0)),
         true, {{2, 255, 5120, false}}},
        {"a hidden column", REC_COLINFO, Join(U16(4), U16(4), U16(0), U16(15), U16(1), U16(0)), true, {{4, 4, 0, true}}},
        {"columns the wrong way round", REC_COLINFO, Join(U16(5), U16(4), U16(99), U16(15), U16(0), U16(0)), false},
        {"two merged rectangles", REC_MERGEDCELLS,
         Join(U16(2), U16(0), U16(1), U16(0), U16(3), U16(5), U16(5), U16(1), U16(2)), true, {},
         {{0, 0, 1, 3}, {5, 1, 5, 2}}},
        {"a count the length does not hold", REC_MERGEDCELLS, Join(U16(2), U16(0), U16(1), U16(0), U16(3)), false},
        {"a rectangle turned inside out", REC_MERGEDCELLS, Join(U16(1), U16(4), U16(1), U16(0), U16(3)), false},
        {"a row of its own height", REC_ROW, Join(U16(3), U16(0), U16(4), U16(600), U32(0), U16(0x0140), U16(15)), true,
         {}, {}, {{3, 600, false}}},
        {"a hidden row", REC_ROW, Join(U16(7), U16(0), U16(4), U16(255), U32(0), U16(0x0120), U16(15)), true, {}, {},
         {{7, 255, true}}},
        {"a row of the default height", REC_ROW, Join(U16(8), U16(0), U16(4), U16(0x80FF), U32(0), U16(0x0100), U16(15)),
         true},
        {"a row ending before it starts", REC_ROW, Join(U16(8), U16(5), U16(4), U16(600), U32(0), U16(0x0140), U16(15)),
         false},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = true;
        f.builder.StartSheet("S", 0, false);
        const ByteList bytes = Biff().Rec(c.type, c.data).Bytes();
        RecordOverBytes over(bytes, 0, true);
        // MERGEDCELLS falls to the last branch.
        const Handler handler = c.type == REC_COLINFO ? &CWorkbookBuilder::ReadColumnInfo
                                : c.type == REC_ROW   ? &CWorkbookBuilder::ReadRow
                                                      : &CWorkbookBuilder::ReadMergedCells;
        // Refused records add nothing, which the empty expected vectors check.
        EXPECT_EQ((f.builder.*handler)(over.rd), c.accepted) << c.name;
        EXPECT_EQ(f.Sheet(0).ColumnWidths(), c.columns) << c.name;
        EXPECT_EQ(f.Sheet(0).RowHeights(), c.rows) << c.name;
        EXPECT_EQ(f.Sheet(0).MergedRanges().size(), c.merged.size()) << c.name;
        // The loop is bounded by both sizes, so a count mismatch, already reported above, cannot
        // index past either vector.
        for (size_t i = 0; i < c.merged.size() && i < f.Sheet(0).MergedRanges().size(); ++i)
            EXPECT_TRUE(f.Sheet(0).MergedRanges()[i].Contains(c.merged[i].lastRow, c.merged[i].lastColumn)) << c.name;
    }
}

// WINDOW2 is read before PANE. Only with option bit 0x0008 do PANE's split positions become frozen
// rows and columns. Without it, the split at 1200 and 900 freezes nothing.
TEST(FormatRecords, PanesFreezeOnlyWhenWindow2SaysSo) {
    const struct { const char* name; uint16_t window2Options; uint16_t rows, columns; uint32_t frozenRows, frozenColumns; }
        cases[] = {
            {"frozen first row", 0x06B6 | 0x0008, 1, 0, 1, 0},
            {"frozen rows and columns", 0x06B6 | 0x0008, 2, 3, 2, 3},
            {"split, not frozen", 0x06B6, 1200, 900, 0, 0},
        };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = true;
        f.builder.StartSheet("S", 0, false);
        const ByteList window = Biff().Rec(REC_WINDOW2, U16(c.window2Options), Fill(16, 0)).Bytes();
        RecordOverBytes w(window, 0, true);
        EXPECT_TRUE(f.builder.ReadWindow2(w.rd)) << c.name;
        // The columns and rows are given twice: first as the split positions, then as the pane's
        // top row and left column, followed by two zero bytes.
        const ByteList pane = Biff().Rec(REC_PANE, U16(c.columns), U16(c.rows), U16(c.rows), U16(c.columns), U8(0), U8(0)).Bytes();
        RecordOverBytes p(pane, 0, true);
        EXPECT_TRUE(f.builder.ReadPane(p.rd)) << c.name;
        EXPECT_EQ(f.Sheet(0).FrozenRows(), c.frozenRows) << c.name;
        EXPECT_EQ(f.Sheet(0).FrozenColumns(), c.frozenColumns) << c.name;
    }
}

}  // namespace

namespace {

// With the sheet list set, starting the sheet at offset 3000 gives the workbook all three listed
// sheets, as the count check shows. Listed visibility survives only when formatting is on; with it
// off every sheet is visible.
TEST(FormatRecords, ListedSheetsKeepTheirVisibilityWhenFormattingIsRecovered) {
    for (const bool formatting : {true, false}) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = formatting;
        CBuilderTestAccess::SetSheetList(
            f.builder, {{"A", 1000, SHEET_HIDDEN}, {"B", 2000, SHEET_HIDDEN}, {"C", 3000, SHEET_VERY_HIDDEN}});
        f.builder.StartSheet("", 3000, true);
        // The first sheet, which the workbook opens on, shows whatever the list says.
        const SheetVisibility want[] = {SHEET_VISIBLE, formatting ? SHEET_HIDDEN : SHEET_VISIBLE,
                                        formatting ? SHEET_VERY_HIDDEN : SHEET_VISIBLE};
        ASSERT_EQ(f.sink.Workbook()->WorksheetCount(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.Sheet(i).Visibility(), want[i]) << i << " formatting " << formatting;
    }
}

}  // namespace

namespace {

// WINDOW1's active tab counts every tab, charts included, and each list entry carries its own tab
// number. Tab 2 therefore maps to list index 1, sheet B. A hidden sheet's tab, a tab past the
// list, a record off the chain, or formatting off all leave sheet 0 as the opening sheet.
TEST(FormatRecords, TheWorkbookOpensOnTheTabOfWindow1) {
    // Tab 1 is a chart, which the sheet list leaves out.
    const std::vector<SheetEntry> list = {{"A", 1000, SHEET_VISIBLE, 0}, {"B", 2000, SHEET_VISIBLE, 2},
                                          {"C", 3000, SHEET_HIDDEN, 3}};
    const struct { const char* name; uint16_t tab; bool chained; bool formatting; size_t opening; } cases[] = {
        {"a later sheet", 2, true, true, 1},
        {"the first sheet", 0, true, true, 0},
        {"a hidden sheet cannot open the workbook", 3, true, true, 0},
        {"a tab past the list", 9, true, true, 0},
        {"bytes outside the chain are not trusted", 2, false, true, 0},
        {"values only", 2, true, false, 0},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = c.formatting;
        // Ten zero bytes, then the active tab, then the words 0, 1 and 0x258.
        const ByteList window = Biff().Rec(REC_WINDOW1, Fill(10, 0), U16(c.tab), U16(0), U16(1), U16(0x258)).Bytes();
        RecordOverBytes w(window, 0, c.chained);
        // ReadWindow1 runs before the sheet list exists, so the tab is held until StartSheet uses
        // it; off the chain the record is refused.
        EXPECT_EQ(f.builder.ReadWindow1(w.rd), c.chained) << c.name;
        CBuilderTestAccess::SetSheetList(f.builder, list);
        f.builder.StartSheet("", 3000, true);
        ASSERT_EQ(f.sink.Workbook()->WorksheetCount(), 3u) << c.name;
        EXPECT_EQ(f.sink.Workbook()->OpeningSheet(), c.opening) << c.name;
    }
}

TEST(FormatRecords, SheetExtColoursTheTab) {
    // The first word must repeat REC_SHEETEXT and size must equal the body length. The base body
    // is 2+2+8+4+4 = 20 bytes, so size 40 needs 20 extra bytes.
    const auto sheetExt = [](uint32_t size, uint32_t colour, size_t extra) {
        return Biff().Rec(REC_SHEETEXT, U16(REC_SHEETEXT), U16(0), Fill(8, 0), U32(size), U32(colour), Fill(extra, 0)).Bytes();
    };
    // Only the low seven bits of the colour count: 0xFFFFFF90 gives 0x10. 0x7F means no colour,
    // COLOUR_AUTOMATIC, and 0x05 is refused.
    const struct { const char* name; ByteList record; bool accepted; uint16_t colour; } cases[] = {
        {"a palette colour", sheetExt(20, 0x0A, 0), true, 0x0A},
        {"with the optional part", sheetExt(40, 0x0C, 20), true, 0x0C},
        {"the reserved bits are ignored", sheetExt(20, 0xFFFFFF80 | 0x10, 0), true, 0x10},
        {"no colour", sheetExt(20, 0x7F, 0), true, COLOUR_AUTOMATIC},
        {"a fixed colour is not a tab colour", sheetExt(20, 0x05, 0), false, COLOUR_AUTOMATIC},
        {"its own length disagrees", sheetExt(40, 0x0A, 0), false, COLOUR_AUTOMATIC},
        {"another future record's header", Biff().Rec(REC_SHEETEXT, U16(0x0863), U16(0), Fill(8, 0), U32(20), U32(0x0A)).Bytes(),
         false, COLOUR_AUTOMATIC},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = true;
        f.builder.StartSheet("S", 0, false);
        RecordOverBytes r(c.record, 0, true);
        EXPECT_EQ(f.builder.ReadSheetExt(r.rd), c.accepted) << c.name;
        EXPECT_EQ(f.Sheet(0).TabColour(), c.colour) << c.name;
    }
}

}  // namespace

namespace {

// Each expected CSheetDefaults holds, in order, default column width, standard width, default row
// height and whether unused rows are hidden. Accepted ranges: DEFCOLWIDTH 1..255, STANDARDWIDTH
// 1..255*256, row heights 1..409*20. DEFAULTROWHEIGHT options above the low four bits are refused,
// and 0x0002 among them hides unused rows (0x0003 gives true, 0x0001 false). The BIFF2 form is a
// bare 16-bit height with its 0x8000 bit dropped. Both forms need their exact length.
TEST(FormatRecords, DefaultSizesGiveColumnsAndRowsWithoutTheirOwnTheirSize) {
    const auto record = [](uint16_t type, const ByteList& data) { return GlobalRecord{type, data}; };
    const struct {
        const char* name;
        std::vector<GlobalRecord> records;
        std::vector<bool> accepted;
        CSheetDefaults want;
    } cases[] = {
        {"default column width alone", {record(REC_DEFCOLWIDTH, U16(12))}, {true}, {12, 0, 0, false}},
        {"standard width alone", {record(REC_STANDARDWIDTH, U16(3000))}, {true}, {0, 3000, 0, false}},
        {"both widths", {record(REC_DEFCOLWIDTH, U16(10)), record(REC_STANDARDWIDTH, U16(2742))}, {true, true},
         {10, 2742, 0, false}},
        {"the widest columns", {record(REC_DEFCOLWIDTH, U16(255)), record(REC_STANDARDWIDTH, U16(255 * 256))},
         {true, true}, {255, 255 * 256, 0, false}},
        {"row height", {record(REC_DEFAULTROWHEIGHT, Join(U16(0x0001), U16(330)))}, {true}, {0, 0, 330, false}},
        {"unused rows hidden, with the height they have when shown",
         {record(REC_DEFAULTROWHEIGHT, Join(U16(0x0003), U16(255)))}, {true}, {0, 0, 255, true}},
        {"the tallest rows", {record(REC_DEFAULTROWHEIGHT, Join(U16(0x000C), U16(409 * 20)))}, {true},
         {0, 0, 409 * 20, false}},
        {"BIFF2 height, the user's", {record(REC_DEFAULTROWHEIGHT_B2, U16(300))}, {true}, {0, 0, 300, false}},
        {"BIFF2 height left as it was", {record(REC_DEFAULTROWHEIGHT_B2, U16(0x8000 | 255))}, {true},
         {0, 0, 255, false}},
        {"no width", {record(REC_DEFCOLWIDTH, U16(0)), record(REC_STANDARDWIDTH, U16(0))}, {false, false}, {}},
        {"wider than a sheet holds", {record(REC_DEFCOLWIDTH, U16(256)), record(REC_STANDARDWIDTH, U16(255 * 256 + 1))},
         {false, false}, {}},
        {"width record too long", {record(REC_DEFCOLWIDTH, Join(U16(12), U16(0)))}, {false}, {}},
        {"no height", {record(REC_DEFAULTROWHEIGHT, Join(U16(0), U16(0)))}, {false}, {}},
        {"taller than 409 points", {record(REC_DEFAULTROWHEIGHT, Join(U16(0), U16(409 * 20 + 1)))}, {false}, {}},
        {"options beyond the four known", {record(REC_DEFAULTROWHEIGHT, Join(U16(0x0100), U16(300)))}, {false}, {}},
        {"height record cut short", {record(REC_DEFAULTROWHEIGHT, U16(300))}, {false}, {}},
        {"BIFF2 height record too long", {record(REC_DEFAULTROWHEIGHT_B2, Join(U16(0), U16(300)))}, {false}, {}},
        {"BIFF2 height taller than 409 points", {record(REC_DEFAULTROWHEIGHT_B2, U16(409 * 20 + 1))}, {false}, {}},
    };
    // DEFAULTROWHEIGHT and its BIFF2 form both fall to ReadDefaultRowHeight.
    const auto handler = [](uint16_t type) {
        switch (type) {
            case REC_DEFCOLWIDTH: return &CWorkbookBuilder::ReadDefaultColumnWidth;
            case REC_STANDARDWIDTH: return &CWorkbookBuilder::ReadStandardWidth;
            default: return &CWorkbookBuilder::ReadDefaultRowHeight;
        }
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bFormatting = true;
        f.builder.StartSheet("S", 0, false);
        for (size_t i = 0; i < c.records.size(); ++i) {
            const ByteList bytes = Biff().Rec(c.records[i].type, c.records[i].data).Bytes();
            RecordOverBytes r(bytes, 0, true);
            EXPECT_EQ((f.builder.*handler(c.records[i].type))(r.rd), c.accepted[i]) << c.name << " record " << i;
        }
        // Refused records leave Defaults at its value-initialised state, which the {} cases
        // expect.
        EXPECT_EQ(f.Sheet(0).Defaults(), c.want) << c.name;
    }
}

// With no sheet started there is nothing to hold the width, so the record is refused.
TEST(FormatRecords, DefaultSizesBeforeAnySheetAreRefused) {
    CBuilderFixture f;
    f.run.m_options.m_bFormatting = true;
    const ByteList bytes = Biff().Rec(REC_DEFCOLWIDTH, U16(12)).Bytes();
    RecordOverBytes r(bytes, 0, true);
    EXPECT_FALSE(f.builder.ReadDefaultColumnWidth(r.rd));
}

}  // namespace
