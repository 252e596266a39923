/*
 * Tests how the workbook builder turns global records into the tables that formulas resolve
 * against: sheet prefixes for EXTERNSHEET entries and tabs, add-in function names from EXTERNNAME
 * records, and defined names from NAME records of BIFF2 through BIFF8. The fixture hands each
 * single-record byte list to one builder handler through a reader marked chained or unchained.
 * Across the cases, a global record found outside the chain, or one that does not fit, leaves the
 * indexes depending on it unresolved rather than pointing them at other sheets or names.
 * ClearRecovered empties these tables for a new scan.
 */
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

    // The record is read from offset 0 of its own byte list, chained says whether the reader
    // presents it as part of an intact chain, and the handler's result is passed back.
    bool Feed(const ByteList& record, bool (CWorkbookBuilder::*handler)(CRecordReader&), bool chained = true) {
        RecordOverBytes r(record, 0, chained);
        return (builder.*handler)(r.rd);
    }
};

ByteList BoundSheet(const char* name, uint8_t type = 0) {
    // After the offset come a zero byte, the sheet type (FeedGlobals passes 2 for the chart and 0
    // for worksheets) and the name's length, followed by a zero byte and the characters.
    return Biff().Rec(REC_BOUNDSHEET, U32(1000), U8(0), U8(type), U8(uint8_t(std::string_view(name).size())), U8(0),
                      name).Bytes();
}
ByteList OwnSupBook(uint16_t sheets) {
    return Biff().Rec(REC_SUPBOOK, U16(sheets), U16(0x0401)).Bytes();
}
// Each entry is three words, namely a SUPBOOK index, a first tab and a last tab: on the globals
// below, {0, 0, 2} gives 'Data:Q 4'!.
ByteList ExternSheet(std::initializer_list<std::array<uint16_t, 3>> entries) {
    ByteList data = U16(uint16_t(entries.size()));
    for (const auto& e : entries) data = Join(data, U16(e[0]), U16(e[1]), U16(e[2]));
    return Biff().Rec(REC_EXTERNSHEET, data).Bytes();
}

constexpr uint16_t NAME_HIDDEN = 0x0001, NAME_MACRO = 0x0008, NAME_BUILT_IN = 0x0020;

/// A BIFF8 NAME record: options, the name's 8-bit characters, the sheet it belongs to
/// (1-based, 0 for the workbook) and the formula's tokens.
ByteList Name(uint16_t options, std::string_view text, uint16_t tab, const ByteList& tokens) {
    // Both lengths are taken from text and tokens, so these records agree with themselves; the
    // cases with wrong lengths write their records by hand.
    return Biff().Rec(REC_NAME, U16(options), U8(0), U8(uint8_t(text.size())), U16(uint16_t(tokens.size())),
                      U16(0), U16(tab), Fill(4, 0), U8(0), Chars(text), tokens).Bytes();
}
/// A BIFF5 NAME record of the workbook: the name's characters follow the fixed fields at once.
ByteList Name5(std::string_view text, const ByteList& tokens) {
    return Biff().Rec(REC_NAME, U16(0), U8(0), U8(uint8_t(text.size())), U16(uint16_t(tokens.size())), U16(0),
                      U16(0), Fill(4, 0), Chars(text), tokens).Bytes();
}
/// A BIFF2 NAME record: the option byte, a byte no reader uses, the shortcut, the name, the
/// tokens and their size once more.
ByteList Name2(uint8_t options, std::string_view text, const ByteList& tokens, uint8_t cceAgain) {
    return Biff().Rec(REC_NAME, U8(options), U8(0), U8(0), U8(uint8_t(text.size())), U8(uint8_t(tokens.size())),
                      Chars(text), tokens, U8(cceAgain)).Bytes();
}
// The usual BIFF2 record has options 0 and the formula's real size written in both places.
ByteList Name2(std::string_view text, const ByteList& tokens) {
    return Name2(0, text, tokens, uint8_t(tokens.size()));
}
/// A BIFF3 or BIFF4 NAME record.
ByteList Name3(uint16_t options, std::string_view text, const ByteList& tokens) {
    return Biff().Rec(REC_NAME_B3, U16(options), U8(0), U8(uint8_t(text.size())), U16(uint16_t(tokens.size())),
                      Chars(text), tokens).Bytes();
}
/// tNum.
ByteList Num(double value) {
    return Join(U8(0x1F), F64(value));
}
/// tRef3d of an absolute cell through EXTERNSHEET entry index.
ByteList Ref3d(uint16_t index, uint16_t row, uint16_t column) {
    // The row and column words carry no flag bits, so the cell reads as absolute: row 9 and column
    // 4 come out as $E$10.
    return Join(U8(0x3A), U16(index), U16(row), U16(column));
}

/// A workbook's globals as the sheet-list pass meets them: a worksheet, a chart, a
/// worksheet, the own SUPBOOK, another workbook's, and the EXTERNSHEET table.
void FeedGlobals(Fixture& f, const std::function<bool(const char* record)>& chained) {
    // Tabs are counted in BOUNDSHEET order from 0: Data 0, Chart 1 and Q 4 2. Only the first
    // BOUNDSHEET, the own SUPBOOK and the EXTERNSHEET take their flag from chained, so one record
    // at a time can be torn.
    f.Feed(BoundSheet("Data"), &CWorkbookBuilder::ReadBoundSheet, chained("BOUNDSHEET"));
    f.Feed(BoundSheet("Chart", 2), &CWorkbookBuilder::ReadBoundSheet, true);
    f.Feed(BoundSheet("Q 4"), &CWorkbookBuilder::ReadBoundSheet, true);
    f.Feed(OwnSupBook(3), &CWorkbookBuilder::ReadSupBook, chained("SUPBOOK"));
    // This other workbook's SUPBOOK is index 1, and the entry {1, 0, 0} points into it.
    f.Feed(Biff().Rec(REC_SUPBOOK, U16(1), U16(5), U8(0), "x.xls", U16(0)).Bytes(), &CWorkbookBuilder::ReadSupBook,
           true);
    f.Feed(ExternSheet({{0, 2, 2}, {1, 0, 0}, {0, 0, 2}}), &CWorkbookBuilder::ReadExternSheet,
           chained("EXTERNSHEET"));
}

}  // namespace

TEST(SheetReferences, ResolvedFromTheGlobals) {
    Fixture f;
    // Entry 0 is {0, 2, 2}, the own SUPBOOK from tab 2 to tab 2, which is Q 4 because the chart
    // holds tab 1; the space in the name brings the quotes, while Chart needs none.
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
        // Only the record named by damaged is fed unchained, so each pass of the loop tears
        // exactly one of the three.
        FeedGlobals(f, [&](const char* record) { return std::string_view(record) != damaged; });
        EXPECT_EQ(f.builder.SheetReferences().PrefixOfExternSheet(0), std::nullopt)
            << "without the fix an index into a " << damaged << " list found outside the record chain could name "
            << "a different sheet";
    }
    Fixture twice;
    FeedGlobals(twice, [](const char*) { return true; });
    // This second table is chained too, yet entry 0 no longer resolves from either table.
    twice.Feed(ExternSheet({{0, 0, 0}}), &CWorkbookBuilder::ReadExternSheet);
    EXPECT_EQ(twice.builder.SheetReferences().PrefixOfExternSheet(0), std::nullopt)
        << "two EXTERNSHEET tables: neither is known to be the workbook's";
}

/// An add-in function's EXTERNNAME: options, two reserved words, the name, a #REF! formula.
ByteList ExternName(std::string_view name) {
    return Biff().Rec(REC_EXTERNNAME, U16(0), Fill(4, 0), U8(uint8_t(name.size())), U8(0), Chars(name), U16(2),
                      U8(0x1C), U8(0x17)).Bytes();
}

/// A workbook whose SUPBOOKs are its own, another workbook's with one name, and the add-in
/// functions' with two; tornName says which EXTERNNAME was found outside the record chain.
void FeedAddIns(Fixture& f, std::string_view tornName = {}) {
    f.Feed(BoundSheet("Data"), &CWorkbookBuilder::ReadBoundSheet);
    f.Feed(OwnSupBook(1), &CWorkbookBuilder::ReadSupBook);
    f.Feed(Biff().Rec(REC_SUPBOOK, U16(1), U16(5), U8(0), "x.xls", U16(0)).Bytes(), &CWorkbookBuilder::ReadSupBook);
    f.Feed(ExternName("FAR"), &CWorkbookBuilder::ReadExternName);
    // SUPBOOK index 2 belongs to the add-in functions, and its EXTERNNAMEs are numbered from 1 in
    // record order: EOMONTH 1 and EDATE 2.
    f.Feed(Biff().Rec(REC_SUPBOOK, U16(1), U16(0x3A01)).Bytes(), &CWorkbookBuilder::ReadSupBook);
    for (const std::string_view name : {"EOMONTH", "EDATE"})
        f.Feed(ExternName(name), &CWorkbookBuilder::ReadExternName, name != tornName);
    f.Feed(ExternSheet({{0, 0, 0}, {1, 0, 0}, {2, 0xFFFE, 0xFFFE}}), &CWorkbookBuilder::ReadExternSheet);
}

TEST(SheetReferences, AddInFunctionsByExternalName) {
    Fixture f;
    FeedAddIns(f);
    const CSheetReferences& refs = f.builder.SheetReferences();
    EXPECT_EQ(refs.AddInFunction(2, 1), "EOMONTH");
    EXPECT_EQ(refs.AddInFunction(2, 2), "EDATE");
    EXPECT_EQ(refs.AddInFunction(1, 1), std::nullopt) << "another workbook's name is no add-in function";
    EXPECT_EQ(refs.AddInFunction(0, 1), std::nullopt) << "this workbook's own SUPBOOK";
    EXPECT_EQ(refs.AddInFunction(2, 3), std::nullopt) << "past the add-in's names";
    // Name indexes start at 1, so index 0 resolves to nothing.
    EXPECT_EQ(refs.AddInFunction(2, 0), std::nullopt);

    Fixture torn;
    FeedAddIns(torn, "EOMONTH");
    // Once EOMONTH arrives unchained, index 2 is no longer known to mean EDATE, while EXTERNSHEET
    // entry 0 still resolves to Data.
    EXPECT_EQ(torn.builder.SheetReferences().AddInFunction(2, 2), std::nullopt)
        << "without the fix a name found outside the record chain could shift the others onto other functions";
    EXPECT_EQ(torn.builder.SheetReferences().PrefixOfExternSheet(0), "Data!")
        << "bytes outside the chain that look like an EXTERNNAME put no other reference in doubt; without the "
           "fix every 3-D reference of such a workbook kept only its value";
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
        {"EXTERNNAME", ExternName("EDATE"), &CWorkbookBuilder::ReadExternName, true},
        {"EXTERNNAME without a name", ExternName(""), &CWorkbookBuilder::ReadExternName, false},
        {"EXTERNNAME cut in its name", Biff().Rec(REC_EXTERNNAME, U16(0), Fill(4, 0), U8(5), U8(0), "ED").Bytes(),
         &CWorkbookBuilder::ReadExternName, false},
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

TEST(DefinedNames, ReadFromNameRecords) {
    const ByteList cell = Ref3d(0, 9, 4);  // 'Q 4'!$E$10
    // On the full globals, a NAME's sheet number is 1-based and counts the chart, so 1 is Data and
    // 3 is Q 4, while 3-D references through entry 0 give 'Q 4'. A true ok with an empty want
    // means the record was read but its name left out.
    const struct {
        const char* name;
        ByteList record;
        bool chained;
        bool ok;
        std::string want;  // name|scope|formula|hidden; empty: left out
    } cases[] = {
        {"a name of the workbook", Name(0, "Basis", 0, cell), true, true, "Basis||='Q 4'!$E$10|0"},
        {"a hidden name of a sheet", Name(NAME_HIDDEN, "Rate", 1, cell), true, true, "Rate|Data|='Q 4'!$E$10|1"},
        {"a built-in name by its code", Name(NAME_BUILT_IN, std::string_view("\x06", 1), 3, Ref3d(2, 0, 0)), true,
         true, "Print_Area|Q 4|='Data:Q 4'!$A$1|0"},
        {"another workbook's cells", Name(0, "Far", 0, Ref3d(1, 0, 0)), true, true, ""},
        {"a name later versions read as a cell", Name(0, "TAX2019", 0, cell), true, true, ""},
        {"a macro", Name(NAME_MACRO, "Run", 0, cell), true, true, ""},
        {"a sheet past the sheet list", Name(0, "Lost", 4, cell), true, true, ""},
        {"a name without a formula", Name(0, "Empty", 0, {}), true, true, ""},
        {"found outside the record chain", Name(0, "Basis", 0, cell), false, true, ""},
        {"an unknown built-in code", Name(NAME_BUILT_IN, "\x20", 0, cell), true, false, ""},
        {"BIFF5's layout: no option byte before the name",
         Biff().Rec(REC_NAME, U16(0), U8(0), U8(5), U16(9), U16(0), U16(3), Fill(4, 0), "Basis", Num(0.5)).Bytes(),
         true, true, "Basis|Q 4|=0.5|0"},
        {"BIFF7's 3-D reference", Name5("Basis", Join(U8(0x3A), U16(0xFFFF), Fill(8, 0), U16(2), U16(2), U16(0),
                                                      U8(1))),
         true, true, "Basis||='Q 4'!$B$1|0"},
        {"BIFF5's layout with BIFF8's tokens", Name5("Basis", cell), true, true, ""},
        {"BIFF4's shorter layout", Biff().Rec(REC_NAME, U16(0), U8(0), U8(5), U16(9), "Basis", Num(0.5)).Bytes(),
         true, true, ""},
        {"BIFF5 with a description after the formula",
         Biff().Rec(REC_NAME, U16(0), U8(0), U8(5), U16(9), U16(0), U16(0), U8(0), U8(3), U16(0), "Basis", Num(0.5),
                    "abc").Bytes(),
         true, true, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        FeedGlobals(f, [](const char*) { return true; });
        EXPECT_EQ(f.Feed(c.record, &CWorkbookBuilder::ReadName, c.chained), c.ok) << c.name;
        const auto& names = f.builder.DefinedNames();
        ASSERT_EQ(names.size(), c.want.empty() ? 0u : 1u) << c.name;
        if (c.want.empty()) continue;
        const CDefinedName& n = names[0];
        EXPECT_EQ(n.name + "|" + n.scopeSheet + "|" + n.formula + "|" + std::to_string(n.hidden), c.want) << c.name;
    }
}

TEST(DefinedNames, FormulasFindNamesByRecordOrder) {
    Fixture f;
    FeedGlobals(f, [](const char*) { return true; });
    // Names are numbered from 1 in NAME record order, counting the ones left out: Basis 1, Far 2
    // (dropped for pointing at another workbook) and Twice 3.
    f.Feed(Name(0, "Basis", 0, Ref3d(0, 0, 0)), &CWorkbookBuilder::ReadName);
    f.Feed(Name(0, "Far", 0, Ref3d(1, 0, 0)), &CWorkbookBuilder::ReadName);
    // A name may use one defined before it.
    f.Feed(Name(0, "Twice", 0, Join(U8(0x23), U16(1), U16(0), U8(0x1E), U16(2), U8(0x05))), &CWorkbookBuilder::ReadName);
    const CSheetReferences& refs = f.builder.SheetReferences();
    EXPECT_EQ(refs.NameText(1), "Basis");
    EXPECT_EQ(refs.NameText(2), std::nullopt) << "left out, yet it keeps its place";
    EXPECT_EQ(refs.NameText(3), "Twice");
    ASSERT_EQ(f.builder.DefinedNames().size(), 2u);
    // Twice's tokens are a reference to name 1, the integer 2 and a multiplication, which gives
    // =Basis*2.
    EXPECT_EQ(f.builder.DefinedNames()[1].formula, "=Basis*2");

    // A NAME holding only its options word cannot be read, and after it no index resolves, not
    // even Basis's.
    f.Feed(Biff().Rec(REC_NAME, U16(0)).Bytes(), &CWorkbookBuilder::ReadName);
    EXPECT_EQ(f.builder.SheetReferences().NameText(1), std::nullopt)
        << "after a NAME record that does not fit, the indexes of all names are in doubt";
    f.builder.ClearRecovered();
    EXPECT_TRUE(f.builder.DefinedNames().empty()) << "a new scan starts afresh";
}

TEST(DefinedNames, ReadFromOldNameRecords) {
    using Handler = bool (CWorkbookBuilder::*)(CRecordReader&);
    const Handler biff2 = &CWorkbookBuilder::ReadBiff2Name, biff34 = &CWorkbookBuilder::ReadOldName;
    const ByteList area = Join(U8(0x25), U16(0), U16(35), U8(0), U8(9));  // $A$1:$J$36
    const ByteList na3 = Join(U8(0x41), U8(10)), na4 = Join(U8(0x41), U16(10));  // NA()
    // The old layouts carry no sheet number, so every kept name's scope is checked to be empty. ok
    // false marks a record too short for the name it announces, or one with an unknown built-in
    // code.
    const struct {
        const char* name;
        Handler handler;
        ByteList record;
        bool chained;
        bool ok;
        std::string want;  // name|formula|hidden|built-in; empty: left out
    } cases[] = {
        {"BIFF2", biff2, Name2("Rate", Num(0.5)), true, true, "Rate|=0.5|0|0"},
        {"BIFF2's built-in name, spelt out", biff2, Name2("Print_Area", area), true, true,
         "Print_Area|=$A$1:$J$36|0|1"},
        {"BIFF2's function name", biff2, Name2(0x02, "Run", Num(1), 9), true, true, ""},
        {"BIFF2 whose size differs behind the formula", biff2, Name2(0, "Rate", Num(0.5), 8), true, true, ""},
        {"BIFF2 without a formula", biff2, Name2("Criteria", {}), true, true, ""},
        {"BIFF2 cut in its name", biff2, Biff().Rec(REC_NAME, U8(0), U8(0), U8(0), U8(9), U8(0), "Crit").Bytes(),
         true, false, ""},
        {"BIFF3", biff34, Name3(0, "Rate", Num(0.5)), true, true, "Rate|=0.5|0|0"},
        {"hidden", biff34, Name3(NAME_HIDDEN, "Rate", Num(0.5)), true, true, "Rate|=0.5|1|0"},
        {"built-in by its code", biff34, Name3(NAME_BUILT_IN, std::string_view("\x06", 1), area), true, true,
         "Print_Area|=$A$1:$J$36|0|1"},
        {"an unknown built-in code", biff34, Name3(NAME_BUILT_IN, "\x20", area), true, false, ""},
        {"BIFF3's one-byte function number", biff34, Name3(0, "Missing", na3), true, true, "Missing|=NA()|0|0"},
        {"BIFF4's two-byte function number", biff34, Name3(0, "Missing", na4), true, true, "Missing|=NA()|0|0"},
        {"a macro", biff34, Name3(NAME_MACRO, "Run", Num(1)), true, true, ""},
        {"a byte behind the formula", biff34,
         Biff().Rec(REC_NAME_B3, U16(0), U8(0), U8(4), U16(9), "Rate", Num(0.5), U8(0)).Bytes(), true, true, ""},
        {"found outside the record chain", biff34, Name3(0, "Rate", Num(0.5)), false, true, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_EQ(f.Feed(c.record, c.handler, c.chained), c.ok) << c.name;
        const auto& names = f.builder.DefinedNames();
        ASSERT_EQ(names.size(), c.want.empty() ? 0u : 1u) << c.name;
        if (c.want.empty()) continue;
        const CDefinedName& n = names[0];
        EXPECT_EQ(n.name + "|" + n.formula + "|" + std::to_string(n.hidden) + "|" + std::to_string(n.builtIn), c.want)
            << c.name;
        EXPECT_EQ(n.scopeSheet, "") << c.name << ": the single sheet's names are the workbook's";
    }
}

TEST(DefinedNames, OldVersionsCountTheirOwnNames) {
    Fixture f;
    // Old versions keep their own count: Rate 1, Run 2 (a macro, left out) and Twice 3, whose
    // tokens multiply name 1 by 2.
    f.Feed(Name3(0, "Rate", Num(0.5)), &CWorkbookBuilder::ReadOldName);
    f.Feed(Name3(NAME_MACRO, "Run", Num(1)), &CWorkbookBuilder::ReadOldName);
    f.Feed(Name3(0, "Twice", Join(U8(0x23), U16(1), Fill(8, 0), U8(0x1E), U16(2), U8(0x05))),
           &CWorkbookBuilder::ReadOldName);
    const CSheetReferences& refs = f.builder.SheetReferences();
    EXPECT_EQ(refs.NameText(1, true), "Rate");
    EXPECT_EQ(refs.NameText(2, true), std::nullopt) << "left out, yet it keeps its place";
    EXPECT_EQ(refs.NameText(3, true), "Twice");
    ASSERT_EQ(f.builder.DefinedNames().size(), 2u);
    EXPECT_EQ(f.builder.DefinedNames()[1].formula, "=Rate*2");
    EXPECT_EQ(refs.NameText(1), std::nullopt) << "the formulas of later versions count other records";

    // Once the bundle header naming Sheet2 is read, the old names counted so far resolve no more,
    // and a further old NAME is refused with false.
    f.Feed(Biff().Rec(REC_BUNDLEHEADER, U32(0), U8(6), "Sheet2").Bytes(), &CWorkbookBuilder::ReadBundleInGlobals);
    EXPECT_EQ(refs.NameText(1, true), std::nullopt)
        << "without the fix a formula of a BIFF4 workbook's second sheet used the first sheet's name";
    EXPECT_FALSE(f.Feed(Name3(0, "Rate", Num(0.5)), &CWorkbookBuilder::ReadOldName));
    EXPECT_EQ(f.builder.DefinedNames().size(), 2u) << "another sheet's names are not the workbook's";
}

TEST(DefinedNames, ReadAgainOnceTheSheetListIsKnown) {
    // A BIFF5 workbook that writes its names ahead of its BOUNDSHEET records.
    const auto onTab = [](uint16_t tab) { return Join(U8(0x3A), U16(0xFFFF), Fill(8, 0), U16(tab), U16(tab), U16(0),
                                                      U8(1)); };
    const ByteList records[] = {Name5("First", onTab(2)), Name5("Plain", Num(1)), Name5("Lost", onTab(7)),
                                Name5("Second", Join(U8(0x23), U16(1), Fill(12, 0), onTab(0), U8(0x03)))};
    ByteList stream;
    std::vector<uint32_t> starts;
    // Each start offset is kept so that every ReadName below gets a reader set on its own record
    // inside one stream, as a scan would deliver it.
    for (const ByteList& record : records) {
        starts.push_back(uint32_t(stream.size()));
        stream = Join(stream, record);
    }
    Fixture f;
    for (const uint32_t start : starts) {
        RecordOverBytes r(stream, start, true);
        EXPECT_TRUE(f.builder.ReadName(r.rd));
    }
    ASSERT_EQ(f.builder.DefinedNames().size(), 1u) << "only the name on no sheet is known before the sheet list";
    // The globals arrive only after the names; ReadWaitingNames then reads the waiting records
    // again through an unchained reader over the whole stream.
    FeedGlobals(f, [](const char*) { return true; });
    RecordOverBytes again(stream, 0, false);
    f.builder.ReadWaitingNames(again.rd);

    std::vector<std::string> got;
    for (const CDefinedName& n : f.builder.DefinedNames()) got.push_back(n.name + n.formula);
    EXPECT_EQ(got, (std::vector<std::string>{"First='Q 4'!$B$1", "Plain=1", "Second=First+Data!$B$1"}))
        << "without the fix the names on sheets were lost; they keep their record order";
    const CSheetReferences& refs = f.builder.SheetReferences();
    EXPECT_EQ(refs.NameText(1), "First");
    EXPECT_EQ(refs.NameText(3), std::nullopt) << "a sheet past the list is a damaged reference, never another sheet";
    EXPECT_EQ(refs.NameText(4), "Second");
    f.builder.ReadWaitingNames(again.rd);
    EXPECT_EQ(f.builder.DefinedNames().size(), 3u) << "each name is read again once";
}
