/*
 * Drives the workbook builder's handlers for shared strings, sheet list, BOF, bundle header, code
 * page and date mode, one hand-built record at a time. Each test checks what a handler accepts and
 * what it leaves in the model. Feed puts a reader just past the first record's header and returns
 * the handler's result. The cases cover merging several SST tables, the two readings of
 * BOUNDSHEET, which record wins when several are met in one scan, and ClearRecovered starting a
 * new scan. The last test feeds cut, mis-sized and random variants of valid records, and every
 * refused one must leave the state that StateOf captures untouched.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/ByteOrder.h"
#include "recovery/RecordHeader.h"
#include "recovery/RunHost.h"
#include "support/BiffBuilder.h"
#include "support/TestFiles.h"
#include "recovery/WorkbookBuilder.h"
#include "writer/ApplicationSink.h"

namespace {

using Strings = std::vector<std::string>;
using Sheets = std::vector<SheetEntry>;

/// A builder of a run without host, as the scanner gets it.
struct ModelFixture {
    // run and sink are declared before builder, so both exist when the builder is constructed from
    // them.
    CRunHost run{nullptr, nullptr};
    CApplicationSink sink;
    CWorkbookBuilder builder{run, sink};
};

/// Hands the first record of bytes to a handler, the reader standing after its header.
template <class Handler>
auto Feed(const ByteList& bytes, Handler handler) {
    // The handler's result is returned as it is: bool for most handlers, and the substream type
    // for ReadBof.
    RecordOverBytes r(bytes);
    return handler(r.rd);
}

bool FeedSst(CWorkbookBuilder& b, const ByteList& bytes) {
    return Feed(bytes, [&](CRecordReader& rd) { return b.ReadSharedStrings(rd); });
}

/// An SST record holding 8-bit strings, with extra bytes at its end.
ByteList Sst(uint32_t total, uint32_t unique, const Strings& strings, const ByteList& tail = {}) {
    // Each string is a 16-bit length, an option byte 0 for 8-bit characters, and the characters.
    // The tail goes after them inside the same record. For example, Sst(3, 2, {"a", "bc"}) holds 8
    // + 4 + 5 = 17 bytes of data.
    ByteList data = Join(U32(total), U32(unique));
    for (const auto& s : strings) data = Join(data, U16(uint16_t(s.size())), U8(0), s);
    return Biff().Rec(REC_SST, data, tail).Bytes();
}

// Numbered("a", 3) gives a0, a1 and a2.
Strings Numbered(const std::string& prefix, int count) {
    Strings out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST(ReadSharedStrings, AcceptanceAndMerge) {
    // This EOF record is placed after an SST whose unique count promises more strings than it
    // holds, so the handler meets a following record rather than the end of the bytes.
    const ByteList followedByEof = Biff().Rec(0x000A).Bytes();
    // Tables of 6 and 7 strings. The second table only adds its last string, b6, at index 6.
    Strings firstWins = Numbered("a", 6), secondLoses = Numbered("b", 7);
    // The empty string at index 0 is a gap. The later table's z fills it, k stays at index 1, and
    // r is added at index 2.
    Strings withGap = {"", "k"}, gapFiller = {"z", "q", "r"};
    Strings firstThenB6 = Numbered("a", 6);
    firstThenB6.push_back("b6");
    const struct {
        const char* name;
        std::vector<ByteList> records;
        std::vector<bool> accepted;
        Strings table;
    } cases[] = {
        {"one table", {Sst(3, 2, {"a", "bc"})}, {true}, {"a", "bc"}},
        {"the first string for an index wins", {Sst(6, 6, firstWins), Sst(7, 7, secondLoses)}, {true, true},
         firstThenB6},
        {"an empty entry is filled by a later table", {Sst(2, 2, withGap), Sst(3, 3, gapFiller)}, {true, true},
         {"z", "k", "r"}},
        {"unique count below the strings held", {Sst(4, 3, {"a", "b", "c", "d"})}, {false}, {}},
        {"unique count above the strings held, record used up", {Join(Sst(20, 20, Numbered("s", 5)), followedByEof)},
         {true}, Numbered("s", 5)},
        {"unique count 0", {Sst(1, 0, {"a"})}, {false}, {}},
        {"total count below unique count", {Sst(1, 2, {"a", "b"})}, {false}, {}},
        {"no strings at all", {Biff().Rec(REC_SST, U32(0), U32(0)).Bytes()}, {false}, {}},
        {"eight strings make up for bytes left", {Sst(8, 8, Numbered("e", 8), Fill(3, 0xFF))}, {true}, Numbered("e", 8)},
        {"seven do not", {Sst(7, 7, Numbered("e", 7), Fill(3, 0xFF))}, {false}, {}},
        {"strings across a CONTINUE",
         {Biff()
              .Rec(REC_SST, U32(2), U32(2), U16(3), U8(0), "abc", U16(4), U8(1), Utf16(u"de"))
              .Cont(U8(1), Utf16(u"fg"))
              .Bytes()},
         {true},
         {"abc", "defg"}},
        {"huge unique count, one string", {Sst(0xFFFFFFFF, 0xFFFFFFFF, {"a"})}, {true}, {"a"}},
        {"count 65535 at the end of the file", {Biff().Rec(REC_SST, U32(1), U32(1), U16(0xFFFF), U8(1)).Bytes()},
         {false}, {}},
    };
    for (const auto& c : cases) {
        ModelFixture m;
        // The records go in order into the same builder, each with its own expected verdict. The
        // table is checked once at the end.
        for (size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(FeedSst(m.builder, c.records[i]), c.accepted[i]) << c.name;
        EXPECT_EQ(m.builder.SharedStrings(), c.table) << c.name;
    }
}

TEST(ReadBoundSheet, TwoAttemptsAndTheirChecks) {
    const struct {
        const char* name;
        ByteList record;
        uint16_t codePage;
        bool ok;
        SheetEntry want;
    } cases[] = {
        {"BIFF8 8-bit name", Biff().Rec(REC_BOUNDSHEET, U32(3000), U8(0), U8(0), U8(6), U8(0), "Sheet1").Bytes(), 0, true,
         {"Sheet1", 3000}},
        {"BIFF8 16-bit name", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(1), U8(0), U8(4), U8(1), Utf16(u"\u041B\u0438\u0441\u0442")).Bytes(),
         0, true, {"\u041B\u0438\u0441\u0442", 9, SHEET_HIDDEN}},
        {"very hidden", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(2), U8(0), U8(1), U8(0), "x").Bytes(), 0, true, {"x", 9, SHEET_VERY_HIDDEN}},
        {"BIFF5 byte-string name", Biff().Rec(REC_BOUNDSHEET, U32(700), U8(0), U8(0), U8(6), "Sheet1").Bytes(), 0, true,
         {"Sheet1", 700}},
        {"BIFF5 name whose first byte reads as a 16-bit option byte",
         Biff().Rec(REC_BOUNDSHEET, U32(700), U8(0), U8(0), U8(1), "A").Bytes(), 0, true, {"A", 700}},
        {"BIFF5 name in the workbook's code page",
         Biff().Rec(REC_BOUNDSHEET, U32(700), U8(0), U8(0), U8(4), "\xCB\xE8\xF1\xF2").Bytes(), 1251, true,
         {"\u041B\u0438\u0441\u0442", 700}},
        {"chart", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(0), U8(2), U8(1), U8(0), "c").Bytes(), 0, false},
        {"visibility 3", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(3), U8(0), U8(1), U8(0), "c").Bytes(), 0, false},
        {"empty name", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(0), U8(0), U8(0), U8(0)).Bytes(), 0, false},
        {"position 0", Biff().Rec(REC_BOUNDSHEET, U32(0), U8(0), U8(0), U8(1), U8(0), "c").Bytes(), 0, false},
        {"no name at all", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(0), U8(0)).Bytes(), 0, false},
        {"name longer than the record", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(0), U8(0), U8(5), "ab").Rec(0x000A).Bytes(),
         0, false},
        {"name shorter than the record", Biff().Rec(REC_BOUNDSHEET, U32(9), U8(0), U8(0), U8(1), "ab").Bytes(), 0, false},
    };
    for (const auto& c : cases) {
        ModelFixture m;
        // The CODEPAGE record comes first so that the BIFF5 byte-string name is decoded with that
        // code page rather than the default.
        if (c.codePage != 0) {
            ASSERT_TRUE(Feed(Biff().Rec(REC_CODEPAGE, U16(c.codePage)).Bytes(),
                             [&](CRecordReader& rd) { return m.builder.ReadCodePage(rd); }));
        }
        // A name is first read with the BIFF8 option byte and then without it, but either reading
        // must still reject a chart, visibility 3, an empty name, position 0, and a name that does
        // not fill the record exactly.
        EXPECT_EQ(Feed(c.record, [&](CRecordReader& rd) { return m.builder.ReadBoundSheet(rd); }), c.ok)
            << c.name;
        // Success adds exactly the wanted entry; refusal adds nothing.
        EXPECT_EQ(m.builder.SheetList(), c.ok ? Sheets{c.want} : Sheets{}) << c.name;
    }
}

TEST(SortSheetList, ByPositionNotByNameOrOrderFound) {
    ModelFixture m;
    // D's position 70000 is above 65535. Cut to 16 bits it would read 4464 and sort between A and
    // B.
    for (const auto& [name, position] : {std::pair{"C", 9000u}, {"A", 3000u}, {"B", 6000u}, {"D", 70000u}}) {
        const ByteList rec = Biff().Rec(REC_BOUNDSHEET, U32(position), U8(0), U8(0), U8(1), U8(0), name).Bytes();
        ASSERT_TRUE(Feed(rec, [&](CRecordReader& rd) { return m.builder.ReadBoundSheet(rd); }));
    }
    m.builder.SortSheetList();
    // Each keeps its place among the tabs, which is the order the records came in.
    EXPECT_EQ(m.builder.SheetList(), (Sheets{{"A", 3000, SHEET_VISIBLE, 1}, {"B", 6000, SHEET_VISIBLE, 2},
                                             {"C", 9000, SHEET_VISIBLE, 0}, {"D", 70000, SHEET_VISIBLE, 3}}));
}

TEST(ReadBof, SubstreamTypeOrZero) {
    const struct {
        const char* name;
        ByteList record;
        uint16_t want;
    } cases[] = {
        {"BIFF8 worksheet", Biff().Rec(REC_BOF, U16(0x600), U16(0x10), U16(1), U16(1997), U32(0), U32(6)).Bytes(), 0x10},
        {"BIFF5 globals", Biff().Rec(REC_BOF, U16(0x500), U16(0x05), U16(1), U16(1995)).Bytes(), 0x05},
        {"BIFF5 module", Biff().Rec(REC_BOF, U16(0x500), U16(0x06), U16(1), U16(1995)).Bytes(), 0x06},
        {"BIFF8 workspace", Biff().Rec(REC_BOF, U16(0x600), U16(0x100), Fill(12, 0)).Bytes(), 0x100},
        {"BIFF8 length 12", Biff().Rec(REC_BOF, U16(0x600), U16(0x10), Fill(8, 0)).Bytes(), 0},
        {"BIFF5 unknown substream", Biff().Rec(REC_BOF, U16(0x500), U16(0x07), U16(1), U16(1995)).Bytes(), 0},
        {"BIFF5 build fields missing", Biff().RecLen(REC_BOF, 8, U16(0x500), U16(0x10)).Bytes(), 0},
        {"BIFF3 worksheet", Biff().Rec(REC_BOF_B3, U16(0), U16(0x10), U16(0)).Bytes(), 0x10},
        {"BIFF3 has no globals", Biff().Rec(REC_BOF_B3, U16(0), U16(0x05), U16(0)).Bytes(), 0},
        {"BIFF4 workspace", Biff().Rec(REC_BOF_B4, U16(0), U16(0x100), U16(0)).Bytes(), 0x100},
        {"BIFF4 chart", Biff().Rec(REC_BOF_B4, U16(0), U16(0x20), U16(0)).Bytes(), 0x20},
        {"BIFF4 length 8", Biff().Rec(REC_BOF_B4, U16(0), U16(0x10), U16(0), U16(0)).Bytes(), 0},
        {"BIFF2 worksheet", Biff().Rec(REC_BOF_B2, U16(2), U16(0x10)).Bytes(), 0x10},
        {"BIFF2 has no globals", Biff().Rec(REC_BOF_B2, U16(2), U16(0x05)).Bytes(), 0},
        {"BIFF2 length 6", Biff().Rec(REC_BOF_B2, U16(2), U16(0x10), U16(0)).Bytes(), 0},
    };
    // A result of 0 covers record lengths that do not fit the version, missing build fields, and
    // types the version has no place for, such as globals in BIFF2 and BIFF3.
    for (const auto& c : cases) {
        ModelFixture m;
        EXPECT_EQ(Feed(c.record, [&](CRecordReader& rd) { return m.builder.ReadBof(rd); }), c.want) << c.name;
    }
}

TEST(ReadBundleHeader, NameThatFillsTheRecord) {
    const struct {
        const char* name;
        ByteList record;
        bool ok;
        std::string want;
    } cases[] = {
        {"sheet name", Biff().Rec(REC_BUNDLEHEADER, U32(1234), U8(5), "Sheet").Bytes(), true, "Sheet"},
        {"Windows-1252 name", Biff().Rec(REC_BUNDLEHEADER, U32(1), U8(4), "K\xF6ln").Bytes(), true, "K\u00F6ln"},
        {"length 5", Biff().Rec(REC_BUNDLEHEADER, U32(1), U8(0)).Bytes(), false},
        {"name shorter than the record", Biff().Rec(REC_BUNDLEHEADER, U32(1), U8(1), "ab").Bytes(), false},
        {"name longer than the record", Biff().Rec(REC_BUNDLEHEADER, U32(1), U8(3), "ab").Rec(0x000A).Bytes(), false},
    };
    for (const auto& c : cases) {
        ModelFixture m;
        // The name starts as "before" so the test can show that a refused record leaves it as it
        // was.
        std::string name = "before";
        // The record is a 32-bit value, a length byte and a name that must fill the rest of the
        // record exactly.
        const bool ok =
            Feed(c.record, [&](CRecordReader& rd) { return m.builder.ReadBundleHeader(rd, name); });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(name, c.ok ? c.want : "before") << c.name;
    }
}

TEST(ReadCodePage, FirstRecordOfAScanDecides) {
    ModelFixture m;
    auto feed = [&](const ByteList& rec) {
        return Feed(rec, [&](CRecordReader& rd) { return m.builder.ReadCodePage(rd); });
    };
    // A CODEPAGE record of the wrong length is refused and leaves the default, 1252.
    EXPECT_FALSE(feed(Biff().Rec(REC_CODEPAGE, U16(1251), U8(0)).Bytes()));
    EXPECT_EQ(m.builder.ByteText().CodePage(), 1252);
    EXPECT_TRUE(feed(Biff().Rec(REC_CODEPAGE, U16(1251)).Bytes()));
    // Once a scan has accepted a code page, any later one is refused.
    EXPECT_FALSE(feed(Biff().Rec(REC_CODEPAGE, U16(932)).Bytes()));
    EXPECT_EQ(m.builder.ByteText().CodePage(), 1251);
    // ClearRecovered starts a new scan and brings back the default 1252.
    m.builder.ClearRecovered();
    EXPECT_EQ(m.builder.ByteText().CodePage(), 1252);
    EXPECT_TRUE(feed(Biff().Rec(REC_CODEPAGE, U16(1200)).Bytes()));
    EXPECT_EQ(m.builder.ByteText().CodePage(), 1252) << "a BIFF8 workbook's UTF-16 code page changes nothing";
    // 1200 still counts as the scan's accepted code page, so a following 1251 is refused.
    EXPECT_FALSE(feed(Biff().Rec(REC_CODEPAGE, U16(1251)).Bytes()));
}

TEST(ReadDateMode, TheRecordInTheChainOutweighsBytesThatLookLikeIt) {
    // Read as 1900 ones, the dates of a 1904 workbook move by four years: bytes inside other
    // data that look like the record must never outweigh the record itself.
    const ByteList mode1900 = Biff().Rec(REC_DATEMODE, U16(0)).Bytes();
    const ByteList mode1904 = Biff().Rec(REC_DATEMODE, U16(1)).Bytes();
    // One record met during a scan: its bytes, whether the reader marks it as part of the record
    // chain, and the verdict expected for it.
    struct Met {
        ByteList record;
        bool chained;
        bool accepted;
    };
    const struct {
        const char* name;
        std::vector<Met> met;
        bool date1904;
    } cases[] = {
        {"1904", {{mode1904, true, true}}, true},
        {"1900", {{mode1900, true, true}}, false},
        {"outside the chain, when the chain has none", {{mode1904, false, true}}, true},
        {"the chain's 1900 after 1904 outside it", {{mode1904, false, true}, {mode1900, true, true}}, false},
        {"1904 outside the chain after the chain's 1900", {{mode1900, true, true}, {mode1904, false, false}}, false},
        {"the first of two in the chain", {{mode1904, true, true}, {mode1900, true, false}}, true},
        {"the first of two outside it", {{mode1900, false, true}, {mode1904, false, false}}, false},
        {"value 2", {{Biff().Rec(REC_DATEMODE, U16(2)).Bytes(), true, false}}, false},
        {"length 3", {{Biff().Rec(REC_DATEMODE, U16(1), U8(0)).Bytes(), true, false}}, false},
        {"length 1", {{Biff().Rec(REC_DATEMODE, U8(1)).Bytes(), true, false}}, false},
    };
    // In these cases, a record in the chain overrides one met outside it. Otherwise the first
    // accepted record stands. A value of 2, or a length other than 2, is refused.
    for (const auto& c : cases) {
        ModelFixture m;
        m.builder.ClearRecovered();
        for (const Met& met : c.met) {
            RecordOverBytes r(met.record, 0, met.chained);
            EXPECT_EQ(m.builder.ReadDateMode(r.rd), met.accepted) << c.name;
        }
        EXPECT_EQ(m.builder.Date1904(), c.date1904) << c.name;
        m.builder.ClearRecovered();
        EXPECT_FALSE(m.builder.Date1904()) << c.name << ": a new scan starts from 1900";
    }
}

/// The model as far as a handler can change it.
struct ModelState {
    Strings strings;
    Sheets sheets;
    uint16_t codePage;
    bool date1904;
    bool operator==(const ModelState&) const = default;
};
// A snapshot taken before a handler runs, compared afterwards to catch any partial change.
ModelState StateOf(CWorkbookBuilder& b) {
    return {b.SharedStrings(), b.SheetList(), b.ByteText().CodePage(), b.Date1904()};
}

TEST(ModelHandlers, RefusedRecordsChangeNothing) {
    using Call = std::function<bool(CWorkbookBuilder&, CRecordReader&)>;
    std::string name;
    // Each valid record, if taken even in part, would change the model: a string for the empty
    // index 0, a sheet, a bundle name, a code page, or the 1904 mode.
    const std::pair<ByteList, Call> handlers[] = {
        {Sst(3, 3, {"p", "", "r"}), [](auto& b, auto& rd) { return b.ReadSharedStrings(rd); }},
        {Biff().Rec(REC_BOUNDSHEET, U32(50), U8(0), U8(0), U8(2), U8(1), Utf16(u"ab")).Bytes(),
         [](auto& b, auto& rd) { return b.ReadBoundSheet(rd); }},
        {Biff().Rec(REC_BOUNDSHEET, U32(50), U8(0), U8(0), U8(2), "ab").Bytes(),
         [](auto& b, auto& rd) { return b.ReadBoundSheet(rd); }},
        {Biff().Rec(REC_BUNDLEHEADER, U32(1), U8(2), "ab").Bytes(),
         [&](auto& b, auto& rd) { return b.ReadBundleHeader(rd, name); }},
        {Biff().Rec(REC_CODEPAGE, U16(1251)).Bytes(), [](auto& b, auto& rd) { return b.ReadCodePage(rd); }},
        {Biff().Rec(REC_DATEMODE, U16(1)).Bytes(), [](auto& b, auto& rd) { return b.ReadDateMode(rd); }},
    };
    // Every cut of a valid record, every wrong length field, and random data behind its type.
    for (const auto& [valid, call] : handlers) {
        std::vector<ByteList> variants;
        // Every prefix of the record, from the bare 4-byte header up to one byte short of the
        // whole.
        for (size_t cut = 4; cut < valid.size(); ++cut) variants.emplace_back(valid.begin(), valid.begin() + long(cut));
        for (int length = 0; length < 40; ++length) {
            ByteList v = valid;
            // Only the low byte of the length field is set, ranging over 0 to 39, whatever the
            // bytes actually hold.
            v[2] = uint8_t(length);
            variants.push_back(v);
        }
        for (uint32_t seed = 1; seed < 300; ++seed) {
            // Random records of 4 to 67 bytes under the handler's own record type. Even seeds
            // clear the high length byte, so the declared length is under 256.
            ByteList v = RandomBytes(4 + seed % 64, seed);
            v[0] = valid[0];
            v[1] = valid[1];
            if (seed % 2 == 0) v[3] = 0;
            variants.push_back(v);
        }
        for (const auto& bytes : variants) {
            ModelFixture m;
            // The table starts with an empty string at index 0 and "known" at index 1, so an SST
            // variant could fill the gap.
            ASSERT_TRUE(FeedSst(m.builder, Sst(2, 2, {"", "known"})));
            const ModelState before = StateOf(m.builder);
            const bool ok = Feed(bytes, [&](CRecordReader& rd) { return call(m.builder, rd); });
            // Only refused calls are checked; an accepted variant may change the model.
            if (!ok) {
                EXPECT_EQ(StateOf(m.builder), before) << ::testing::PrintToString(bytes);
            }
        }
    }
}

}  // namespace
