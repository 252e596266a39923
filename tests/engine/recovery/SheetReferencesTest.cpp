#include "recovery/SheetReferences.h"

#include <gtest/gtest.h>

#include <functional>

#include "recovery/RunHost.h"
#include "recovery/WorkbookBuilder.h"
#include "support/BiffBuilder.h"
#include "writer/ApplicationSink.h"

namespace {

/// A builder of a run without host, as the scanner gets it.
struct Fixture {
    CRunHost run{nullptr, nullptr};
    CApplicationSink sink;
    CWorkbookBuilder builder{run, sink};

    bool Feed(const ByteList& record, bool (CWorkbookBuilder::*handler)(CRecordReader&), bool chained = true) {
        RecordOverBytes r(record, 0, chained);
        return (builder.*handler)(r.rd);
    }
};

ByteList BoundSheet(const char* name, uint8_t type = 0) {
    return Biff().Rec(REC_BOUNDSHEET, U32(1000), U8(0), U8(type), U8(uint8_t(std::string_view(name).size())), U8(0),
                      name).Bytes();
}
ByteList OwnSupBook(uint16_t sheets) {
    return Biff().Rec(REC_SUPBOOK, U16(sheets), U16(0x0401)).Bytes();
}
ByteList ExternSheet(std::initializer_list<std::array<uint16_t, 3>> entries) {
    ByteList data = U16(uint16_t(entries.size()));
    for (const auto& e : entries) data = Join(data, U16(e[0]), U16(e[1]), U16(e[2]));
    return Biff().Rec(REC_EXTERNSHEET, data).Bytes();
}

/// A workbook's globals as the sheet-list pass meets them: a worksheet, a chart, a
/// worksheet, the own SUPBOOK, another workbook's, and the EXTERNSHEET table.
void FeedGlobals(Fixture& f, const std::function<bool(const char* record)>& chained) {
    f.Feed(BoundSheet("Data"), &CWorkbookBuilder::ReadBoundSheet, chained("BOUNDSHEET"));
    f.Feed(BoundSheet("Chart", 2), &CWorkbookBuilder::ReadBoundSheet, true);
    f.Feed(BoundSheet("Q 4"), &CWorkbookBuilder::ReadBoundSheet, true);
    f.Feed(OwnSupBook(3), &CWorkbookBuilder::ReadSupBook, chained("SUPBOOK"));
    f.Feed(Biff().Rec(REC_SUPBOOK, U16(1), U16(5), U8(0), "x.xls", U16(0)).Bytes(), &CWorkbookBuilder::ReadSupBook,
           true);
    f.Feed(ExternSheet({{0, 2, 2}, {1, 0, 0}, {0, 0, 2}}), &CWorkbookBuilder::ReadExternSheet,
           chained("EXTERNSHEET"));
}

}  // namespace

TEST(SheetReferences, ResolvedFromTheGlobals) {
    Fixture f;
    FeedGlobals(f, [](const char*) { return true; });
    const CSheetReferences& refs = f.builder.SheetReferences();
    EXPECT_EQ(refs.PrefixOfExternSheet(0), "'Q 4'!") << "the chart counts among the sheets";
    EXPECT_EQ(refs.PrefixOfExternSheet(1), std::nullopt) << "another workbook";
    EXPECT_EQ(refs.PrefixOfExternSheet(2), "'Data:Q 4'!");
    EXPECT_EQ(refs.PrefixOfExternSheet(3), std::nullopt) << "past the table";
    EXPECT_EQ(refs.PrefixOfTabs(1, 1), "Chart!");
    EXPECT_EQ(f.builder.SheetList().size(), 2u) << "only worksheets become sheets of the new workbook";
    f.builder.ClearRecovered();
    EXPECT_EQ(f.builder.SheetReferences().PrefixOfTabs(0, 0), std::nullopt) << "a new scan starts afresh";
}

TEST(SheetReferences, DamagedGlobalsResolveNothing) {
    for (const char* damaged : {"BOUNDSHEET", "SUPBOOK", "EXTERNSHEET"}) {
        Fixture f;
        FeedGlobals(f, [&](const char* record) { return std::string_view(record) != damaged; });
        EXPECT_EQ(f.builder.SheetReferences().PrefixOfExternSheet(0), std::nullopt)
            << "without the fix an index into a " << damaged << " list found outside the record chain could name "
            << "a different sheet";
    }
    Fixture twice;
    FeedGlobals(twice, [](const char*) { return true; });
    twice.Feed(ExternSheet({{0, 0, 0}}), &CWorkbookBuilder::ReadExternSheet);
    EXPECT_EQ(twice.builder.SheetReferences().PrefixOfExternSheet(0), std::nullopt)
        << "two EXTERNSHEET tables: neither is known to be the workbook's";
}

TEST(SheetReferences, RecordsThatDoNotFitAreRefused) {
    const struct {
        const char* name;
        ByteList record;
        bool (CWorkbookBuilder::*handler)(CRecordReader&);
        bool ok;
    } cases[] = {
        {"own SUPBOOK", OwnSupBook(3), &CWorkbookBuilder::ReadSupBook, true},
        {"add-in SUPBOOK", Biff().Rec(REC_SUPBOOK, U16(1), U16(0x3A01)).Bytes(), &CWorkbookBuilder::ReadSupBook, true},
        {"SUPBOOK too short", Biff().Rec(REC_SUPBOOK, U16(3)).Bytes(), &CWorkbookBuilder::ReadSupBook, false},
        {"EXTERNSHEET", ExternSheet({{0, 0, 0}, {0, 1, 2}}), &CWorkbookBuilder::ReadExternSheet, true},
        {"EXTERNSHEET without entries", ExternSheet({}), &CWorkbookBuilder::ReadExternSheet, true},
        {"EXTERNSHEET count too small", Biff().Rec(REC_EXTERNSHEET, U16(1), Fill(12, 0)).Bytes(),
         &CWorkbookBuilder::ReadExternSheet, false},
        {"EXTERNSHEET count too large", Biff().Rec(REC_EXTERNSHEET, U16(3), Fill(12, 0)).Bytes(),
         &CWorkbookBuilder::ReadExternSheet, false},
        {"BIFF5 EXTERNSHEET: a sheet name", Biff().Rec(REC_EXTERNSHEET, U8(6), U8(3), "Sheet2").Bytes(),
         &CWorkbookBuilder::ReadExternSheet, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_EQ(f.Feed(c.record, c.handler), c.ok) << c.name;
    }
}
