#include "recovery/FormatCatalog.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

/// The look a decoded XF must have; fields not named keep the default look.
struct XfCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    uint16_t font, numberFormat;
    bool isStyle;
    CCellFormat look;
};

CCellFormat Look(void (*change)(CCellFormat&)) {
    CCellFormat f;
    change(f);
    return f;
}

std::optional<CRecoveredXf> Decode(const std::vector<uint8_t>& b) {
    switch (b.size()) {
        case 20: return DecodeXfBiff8(std::span<const uint8_t, 20>(b.data(), 20));
        case 16: return DecodeXfBiff5(std::span<const uint8_t, 16>(b.data(), 16));
        case 4: return DecodeXfBiff2(std::span<const uint8_t, 4>(b.data(), 4));
        default: return std::nullopt;
    }
}

TEST(FormatCatalog, XfRecordsOfEachLayoutDecode) {
    const XfCase cases[] = {
        // Excel's default cell XF: font 0, General, locked, bottom-aligned, no lines.
        {"BIFF8 default cell", {0, 0, 0, 0, 1, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20}, true, 0, 0, false,
         CCellFormat{}},
        {"BIFF8 date, bold font, centred, wrapped, yellow fill, thin left and double bottom",
         {6, 0, 14, 0, 1, 0, 0x2A, 0, 0, 0xFC, 0x01, 0x60, 0x08, 0x00, 0x00, 0x04, 0x00, 0x04, 0x0D, 0x20}, true, 6,
         14, false, Look([](CCellFormat& f) {
             f.horizontal = 2, f.wrap = true, f.pattern = 1, f.patternColour = 13, f.backgroundColour = 64;
             f.borders[CCellFormat::LEFT] = {1, 8};
             f.borders[CCellFormat::BOTTOM] = {6, 8};
         })},
        {"BIFF8 style XF", {1, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20}, true, 1, 0,
         true, CCellFormat{}},
        {"BIFF8 vertical alignment 5 is no alignment",
         {0, 0, 0, 0, 1, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20}, false},
        {"BIFF8 line style 14 is no line style",
         {0, 0, 0, 0, 1, 0, 0x20, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20}, false},
        {"BIFF8 rotation 181 is no rotation", {0, 0, 0, 0, 1, 0, 0x20, 181, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20},
         false},
        // BIFF5: colours and pattern in the first dword, bottom line there too. Colours of
        // no fill and of sides without a line do not count.
        {"BIFF5 percent, right-aligned, stacked, red bottom line",
         {2, 0, 9, 0, 1, 0, 0x23, 0x01, 0x40, 0x20, 0x40, 0x14, 0, 0, 0, 0}, true, 2, 9, false,
         Look([](CCellFormat& f) {
             f.horizontal = 3, f.rotation = 255;
             f.borders[CCellFormat::BOTTOM] = {1, 10};
         })},
        {"BIFF2 format 3, unlocked, left and top lines", {1, 0, 0x03, 0x29}, true, 1, 3, false,
         Look([](CCellFormat& f) {
             f.locked = false, f.horizontal = 1;
             f.borders[CCellFormat::LEFT].style = 1;
             f.borders[CCellFormat::TOP].style = 1;
         })},
    };
    for (const XfCase& c : cases) {
        const std::optional<CRecoveredXf> xf = Decode(c.bytes);
        ASSERT_EQ(xf.has_value(), c.accepted) << c.name;
        if (!xf) continue;
        EXPECT_EQ(xf->font, c.font) << c.name;
        EXPECT_EQ(xf->numberFormat, c.numberFormat) << c.name;
        EXPECT_EQ(xf->isStyle, c.isStyle) << c.name;
        EXPECT_TRUE(xf->look == c.look) << c.name;
    }
}

TEST(FormatCatalog, ResolvingGivesEachXfItsFontAndCode) {
    CFormatCatalog catalog;
    EXPECT_FALSE(catalog.HasXfs());
    CCellFont arial, bold, times;
    bold.weight = 700;
    times.name = "Times New Roman";
    for (const CCellFont& f : {arial, arial, arial, arial, bold, times}) catalog.AddFont(f);
    catalog.AddNumberFormat(164, "yyyy-mm-dd");
    const uint16_t fonts[] = {0, 5, 6, 7, 0, 0}, formats[] = {0, 14, 164, 0, 165, 27};
    for (size_t i = 0; i < std::size(fonts); ++i) catalog.AddXf({fonts[i], formats[i], false, {}});
    // Index 4 is passed over: the fifth FONT record is font 5. A font or format the
    // globals did not give takes the default font, or General.
    const struct { size_t xf; const char* font; uint16_t weight; const char* code; } cases[] = {
        {0, "Arial", 400, ""},   {1, "Arial", 700, "m/d/yy"}, {2, "Times New Roman", 400, "yyyy-mm-dd"},
        {3, "Arial", 400, ""},   {4, "Arial", 400, ""},       {5, "Arial", 400, ""},
    };
    for (const auto& c : cases) {
        const CCellFormat f = catalog.Resolve(c.xf);
        EXPECT_EQ(f.font.name, c.font) << c.xf;
        EXPECT_EQ(f.font.weight, c.weight) << c.xf;
        EXPECT_EQ(f.numberFormat, c.code) << c.xf;
    }
    catalog.Clear();
    EXPECT_FALSE(catalog.HasXfs());
    EXPECT_EQ(catalog.DefaultFont(), CCellFont{});
}

TEST(FormatCatalog, OldXfsNameNumberFormatsByTheirOrder) {
    // BIFF4 FORMAT records hold an id field that its XF records do not use: without the fix
    // this BIFF4 workbook's "d-mmm" cells took the code of id 2, "0.00".
    CFormatCatalog catalog;
    catalog.AddNumberFormat(std::nullopt, "General");
    catalog.AddNumberFormat(164, "0.00");
    catalog.AddNumberFormat(165, "d-mmm");
    const struct { uint16_t numberFormat; bool inOrder; const char* code; } cases[] = {
        {2, true, "d-mmm"}, {1, true, "0.00"}, {7, true, ""}, {165, false, "d-mmm"}, {14, false, "m/d/yy"},
        {0, true, ""},  // the record that lists General
    };
    for (const auto& c : cases) {
        catalog.AddXf({0, c.numberFormat, false, {}, c.inOrder});
        EXPECT_EQ(catalog.Resolve(catalog.XfCount() - 1).numberFormat, c.code) << c.numberFormat << " " << c.inOrder;
    }
}

TEST(FormatCatalog, Biff2CellAttributesShareAnXfUpToTheMostLooksAWorkbookHolds) {
    CFormatCatalog catalog;
    const auto xfOf = [&catalog](uint8_t a0, uint8_t a1, uint8_t a2) {
        const std::array<uint8_t, 3> attributes = {a0, a1, a2};
        return catalog.XfOfCellAttributes(attributes);
    };
    EXPECT_EQ(xfOf(0x40, 0x41, 0x08), 0);
    EXPECT_EQ(xfOf(0x40, 0x01, 0x08), 1);
    EXPECT_EQ(xfOf(0x45, 0x41, 0x08), 0);  // the unused XF slot is no part of the look
    EXPECT_EQ(xfOf(0x00, 0x41, 0x08), 2);  // unlocked
    EXPECT_TRUE(catalog.HasXfs());
    EXPECT_FALSE(catalog.HasXfRecords());
    const CCellFormat look = catalog.Resolve(0);
    EXPECT_EQ(look.font, CCellFont{});  // font 1 was not recovered
    EXPECT_EQ(look.borders[CCellFormat::LEFT].style, 1);
    for (uint16_t i = 3; i < 4000; ++i) ASSERT_EQ(xfOf(0xC0, uint8_t(i), uint8_t(i >> 8)), i);
    EXPECT_EQ(xfOf(0xC0, 0xFF, 0xFF), std::nullopt);
    EXPECT_EQ(xfOf(0x40, 0x01, 0x08), 1);
}

TEST(FormatCatalog, APaletteReplacesTheColoursItGives) {
    CFormatCatalog catalog;
    const uint32_t colours[] = {0x123456, 0xABCDEF};
    catalog.SetPalette(colours);
    EXPECT_EQ(RgbOfColour(8, catalog.GetPalette()), 0x123456u);
    EXPECT_EQ(RgbOfColour(9, catalog.GetPalette()), 0xABCDEFu);
    EXPECT_EQ(RgbOfColour(10, catalog.GetPalette()), 0xFF0000u);  // the default palette's
    EXPECT_EQ(RgbOfColour(2, catalog.GetPalette()), 0xFF0000u);   // fixed in front of it
    EXPECT_EQ(RgbOfColour(COLOUR_AUTOMATIC, catalog.GetPalette()), 0x000000u);
    EXPECT_EQ(RgbOfColour(65, catalog.GetPalette(), true), 0xFFFFFFu);
}

TEST(FormatCatalog, OnlyWellFormedCodesCountAsNumberFormats) {
    const struct { std::string code; bool plausible; } cases[] = {
        {"yyyy-mm-dd", true},
        {"#,##0.00_);[Red](#,##0.00)", true},
        {"\"Total: \"0", true},
        {"[$\xE2\x82\xAC-407] #,##0.00", true},
        {"0\\", false},                     // an escape with nothing to escape
        {"\"open quote", false},
        {"[Red0.00", false},
        {"0.00]", false},
        {std::string("0\x01" "0"), false},  // a control character
        {"\xC3(", false},                   // not UTF-8
        {"", false},
        {std::string(256, '0'), false},
        {std::string(255, '0'), true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlausibleNumberFormat(c.code), c.plausible) << c.code;
}

}  // namespace
