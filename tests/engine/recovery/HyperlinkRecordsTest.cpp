/*
 * Builds HLINK record data from small helpers, wraps it in one HLINK record and feeds it to the
 * workbook builder's hyperlink reader on a fresh sheet. Each case says whether the reader must
 * accept the record. An accepted record must leave exactly one link whose range, url, file,
 * location and description match the case. A refused record must leave no link at all. The
 * accepted cases cover URL and file monikers, text targets, descriptions, and frame and time
 * fields that are passed over. The refused cases cover a wrong class id, an unsized moniker, no
 * target, leftover or short bytes, a control character and bad ranges.
 */
#include <gtest/gtest.h>

#include <string>

#include "biff/CellNotes.h"
#include "biff/RecordIds.h"
#include "engine/recovery/BuilderFixture.h"
#include "support/BiffBuilder.h"

namespace {

// Copies a 16-byte class id into a byte list so it can be joined with the other parts.
ByteList Id(const std::array<uint8_t, 16>& id) {
    return ByteList(id.begin(), id.end());
}

/// The fixed front of an HLINK: the cells, the class id, the version and the flags.
ByteList Head(uint16_t firstRow, uint16_t lastRow, uint16_t firstColumn, uint16_t lastColumn,
              uint32_t flags) {
    // Rows come before columns in the record, so Head(3, 4, 0, 1, …) spans rows 3 to 4 and columns
    // 0 to 1.
    return Join(U16(firstRow), U16(lastRow), U16(firstColumn), U16(lastColumn), Id(HLINK_CLSID_STD),
                U32(HLINK_STREAM_VERSION), U32(flags));
}
/// A string of a hyperlink: its count of UTF-16 units with the closing NUL, then the units.
ByteList Text(std::u16string_view text) {
    // The count covers the closing NUL. For example, "Home" gives 5, followed by 8 bytes of units
    // and 2 bytes of NUL.
    return Join(U32(uint32_t(text.size() + 1)), Utf16(text), U16(0));
}
/// A URL moniker; extra bytes (what writers add behind the NUL) are counted in its size.
ByteList UrlMoniker(std::u16string_view url, size_t extra = 0) {
    return Join(Id(HLINK_CLSID_URL_MONIKER), U32(uint32_t(2 * (url.size() + 1) + extra)), Utf16(url), U16(0),
                Fill(extra, 0xAB));
}
/// A file moniker with its path in bytes; unicode adds the path again in UTF-16.
ByteList FileMoniker(uint16_t stepsUp, std::string_view path, std::u16string_view unicode = {}) {
    // Without a Unicode path, this part is a lone zero size. With one, the size is 6 + 2n,
    // covering the byte count, the key and the units. For example, 8 units give 22 and 16.
    const ByteList unicodePart =
        unicode.empty() ? U32(0)
                        : Join(U32(uint32_t(6 + 2 * unicode.size())), U32(uint32_t(2 * unicode.size())),
                               U16(FILE_MONIKER_UNICODE_KEY), Utf16(unicode));
    // The path length counts its NUL byte. stepsUp 2 must come back as two leading "..\" parts, as
    // the two-folders-up case expects.
    return Join(Id(HLINK_CLSID_FILE_MONIKER), U16(stepsUp), U32(uint32_t(path.size() + 1)), Chars(path),
                U8(0), U16(0xFFFF), U16(FILE_MONIKER_VERSION), Fill(20, 0), unicodePart);
}

/// bytes with the byte at `at` changed.
ByteList Flipped(ByteList bytes, size_t at) {
    // Flipping the lowest bit changes the byte whatever it held. At offset 8 it hits the first
    // byte of the class id, just after the four 16-bit cell fields.
    bytes[at] ^= 1;
    return bytes;
}

// A moniker target marked absolute, as the URL and file-moniker cases use.
constexpr uint32_t URL = HLINK_HAS_MONIKER | HLINK_ABSOLUTE;
constexpr uint32_t NAMED = HLINK_SITE_NAMED | HLINK_HAS_DESCRIPTION;

TEST(HyperlinkRecords, LinksKeepTheirTargets) {
    const struct {
        const char* name;
        ByteList data;
        bool accepted;
        CellRect range;
        const char* url;
        const char* file;
        const char* location;
        const char* description;
    } cases[] = {
        {"a web address",
         Join(Head(1, 1, 2, 2, URL), UrlMoniker(u"http://example.com/")),
         true,
         {1, 2, 1, 2},
         "http://example.com/",
         "",
         "",
         ""},
        {"a web address with its description and the serial data behind the URL",
         Join(Head(0, 0, 0, 0, URL | NAMED), Text(u"Home"), UrlMoniker(u"mailto:a@b.c", 24)),
         true,
         {0, 0, 0, 0},
         "mailto:a@b.c",
         "",
         "",
         "Home"},
        {"a place in the workbook over a rectangle",
         Join(Head(3, 4, 0, 1, HLINK_HAS_LOCATION), Text(u"Sheet2!B7")),
         true,
         {3, 0, 4, 1},
         "",
         "",
         "Sheet2!B7",
         ""},
        {"a file two folders up, with a place in it",
         Join(Head(0, 0, 0, 0, HLINK_HAS_MONIKER | HLINK_HAS_LOCATION), FileMoniker(2, "b.xls"),
              Text(u"S!A1")),
         true,
         {0, 0, 0, 0},
         "",
         "..\\..\\b.xls",
         "S!A1",
         ""},
        {"a file whose path needs Unicode",
         Join(Head(0, 0, 0, 0, URL), FileMoniker(0, "C:\\?.xls", u"C:\\\u00e9.xls")),
         true,
         {0, 0, 0, 0},
         "",
         "C:\\\xc3\xa9.xls",
         "",
         ""},
        {"a network path kept as text",
         Join(Head(0, 0, 0, 0, URL | HLINK_MONIKER_AS_TEXT), Text(u"\\\\srv\\s\\a.xls")),
         true,
         {0, 0, 0, 0},
         "",
         "\\\\srv\\s\\a.xls",
         "",
         ""},
        {"a frame name and creation time passed over",
         Join(Head(0, 0, 0, 0, URL | HLINK_HAS_FRAME | HLINK_HAS_CREATION_TIME), Text(u"_top"),
              UrlMoniker(u"http://x/"), Fill(8, 1)),
         true,
         {0, 0, 0, 0},
         "http://x/",
         "",
         "",
         ""},
        {"a class id of something else", Flipped(Join(Head(0, 0, 0, 0, URL), UrlMoniker(u"http://x/")), 8),
         false},
        {"a moniker of a kind without a size (an item moniker)",
         Join(Head(0, 0, 0, 0, URL), ByteList(16, 0x04), U32(0)), false},
        {"no target at all", Join(Head(0, 0, 0, 0, NAMED), Text(u"Home")), false},
        {"bytes left over", Join(Head(0, 0, 0, 0, HLINK_HAS_LOCATION), Text(u"A1"), U16(0)), false},
        {"a URL longer than the record",
         Join(Head(0, 0, 0, 0, URL), Id(HLINK_CLSID_URL_MONIKER), U32(400), Utf16(u"ab")), false},
        {"a control character in the target", Join(Head(0, 0, 0, 0, HLINK_HAS_LOCATION), Text(u"A\u00011")),
         false},
        {"a range ending before it starts", Join(Head(4, 3, 0, 0, HLINK_HAS_LOCATION), Text(u"A1")), false},
        {"a column past the sheet", Join(Head(0, 0, 0, 256, HLINK_HAS_LOCATION), Text(u"A1")), false},
    };
    // Each case gets its own fixture and sheet, so a link left by one case never counts in
    // another.
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.builder.StartSheet("S", 0, false);
        const ByteList bytes = Biff().Rec(REC_HLINK, c.data).Bytes();
        RecordOverBytes over(bytes, 0, true);
        EXPECT_EQ(f.builder.ReadHyperlink(over.rd), c.accepted) << c.name;
        const auto& links = f.Sheet(0).Hyperlinks();
        // A refused record must leave no link behind, not even a partly read one.
        ASSERT_EQ(links.size(), c.accepted ? 1u : 0u) << c.name;
        if (!c.accepted) continue;
        const CHyperlink& got = links.begin()->second;
        // The range is compared by both corners and by area, not field by field. Together these
        // pin down the same rectangle.
        EXPECT_TRUE(got.range.Contains(c.range.firstRow, c.range.firstColumn) &&
                    got.range.Contains(c.range.lastRow, c.range.lastColumn) &&
                    got.range.Area() == c.range.Area())
            << c.name;
        EXPECT_EQ(got.url, c.url) << c.name;
        EXPECT_EQ(got.file, c.file) << c.name;
        EXPECT_EQ(got.location, c.location) << c.name;
        EXPECT_EQ(got.description, c.description) << c.name;
    }
}

}  // namespace
