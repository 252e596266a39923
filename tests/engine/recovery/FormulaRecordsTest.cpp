#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "biff/RecordIds.h"
#include "common/ByteOrder.h"
#include "engine/recovery/BuilderFixture.h"
#include "recovery/RecordHeader.h"
#include "support/BiffBuilder.h"
#include "writer/model/Worksheet.h"

namespace {

constexpr uint16_t XF = 15;

using Read = bool (CWorkbookBuilder::*)(CRecordReader&);

/// Hands the first record of bytes to a handler, the reader standing after its header.
bool Feed(CWorkbookBuilder& builder, Read read, const ByteList& bytes) {
    RecordOverBytes r(bytes);
    return (builder.*read)(r.rd);
}

// ---- Token bytes -------------------------------------------------------------------------

ByteList Ref8(uint16_t row, uint8_t column, uint8_t id = 0x24) {
    return Join(U8(id), U16(row), U16(0xC000 | column));
}
ByteList Ref5(uint16_t row, uint8_t column, uint8_t id = 0x24) {
    return Join(U8(id), U16(0xC000 | row), U8(column));
}
const ByteList PLUS_ONE = Join(U8(0x1E), U16(1), U8(0x03));
const ByteList EXP_ONLY = Join(U8(0x01), U16(1), U16(1));
const ByteList REF3D_8 = Join(U8(0x3A), U16(0), U16(0), U16(0));
const ByteList REF3D_5 = Join(U8(0x3A), Fill(17, 0));

/// The 8 cached-result bytes of a result that is no number.
ByteList Special(uint8_t type, uint8_t value = 0) {
    return Join(U8(type), U8(0), U8(value), Fill(3, 0), U16(0xFFFF));
}

ByteList Cce(const ByteList& tokens) {
    return Join(U16(uint16_t(tokens.size())), tokens);
}
/// FORMULA record of BIFF5-BIFF8 (type 6, with the reserved field).
ByteList Formula(uint16_t row, uint16_t column, const ByteList& result, const ByteList& tokens) {
    return Biff()
        .Rec(REC_FORMULA, U16(row), U16(column), U16(XF), result, U16(0), U32(0), Cce(tokens))
        .Bytes();
}
/// FORMULA record of BIFF3 or BIFF4 (no reserved field).
ByteList OldFormula(uint16_t type, uint16_t row, uint16_t column, const ByteList& tokens) {
    return Biff().Rec(type, U16(row), U16(column), U16(XF), F64(0), U16(0), Cce(tokens)).Bytes();
}

/// The formula text of a cell of the first sheet, or "" when it holds no formula.
std::string FormulaAt(const CBuilderFixture& f, uint32_t row, uint32_t column) {
    if (f.sink.Workbook() == nullptr) return {};
    const StoredCell* cell = f.Sheet(0).FindCell(row, column);
    if (cell == nullptr || cell->kind != CellKind::Formula) return {};
    return f.Sheet(0).FormulaText(cell->index);
}

TEST(ReadFormula, TheProbeFindsTheTokenLayout) {
    const ByteList biff8 = Formula(2, 1, F64(0), Join(Ref8(0, 0), PLUS_ONE));
    const ByteList biff5 = Formula(2, 1, F64(0), Join(Ref5(0, 0), PLUS_ONE));
    ASSERT_EQ(LoadU16At(biff8, 2), 31);
    ASSERT_EQ(LoadU16At(biff5, 2), 30);
    const struct {
        const char* name;
        ByteList record;
        std::string want;  // "" for a refused record
    } cases[] = {
        {"BIFF8 =A1+1, length 31", biff8, "=A1+1"},
        {"BIFF5 =A1+1, length 30, code 70", biff5, "=A1+1"},
        {"BIFF4 type", OldFormula(REC_FORMULA_B4, 2, 1, Join(Ref5(0, 0), PLUS_ONE)), "=A1+1"},
        {"BIFF3 type, 1-byte function number", OldFormula(REC_FORMULA_B3, 2, 1, Join(U8(0x41), U8(74))),
         "=NOW()"},
        {"a BIFF8 formula in a BIFF4 record", OldFormula(REC_FORMULA_B4, 2, 1, Join(Ref8(0, 0), PLUS_ONE)),
         "=A1+1"},
        // Without the fix the BIFF8 layout came first and read it as =C$49183/448.
        {"BIFF4 =C31/B31, which BIFF8's layout also fits",
         OldFormula(REC_FORMULA_B4, 2, 1, Join(Ref5(30, 2, 0x44), Ref5(30, 1, 0x44), U8(0x06))), "=C31/B31"},
        {"type 6 of length 20",
         Biff().RecLen(REC_FORMULA, 20, U16(2), U16(1), Fill(16, 0), Cce(Join(U8(0x1E), U16(1)))).Bytes(),
         ""},
        {"one byte more than the formula",
         Biff()
             .Rec(REC_FORMULA, U16(2), U16(1), U16(XF), F64(0), U16(0), U32(0),
                  Cce(Join(Ref8(0, 0), PLUS_ONE)), U8(0))
             .Bytes(),
         ""},
        {"only tExp", Formula(2, 1, F64(0), EXP_ONLY), ""},
        {"tokens no version reads", Formula(2, 1, F64(0), Join(U8(0x1A), PLUS_ONE)), ""},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        EXPECT_EQ(Feed(f.builder, &CWorkbookBuilder::ReadFormula, c.record), !c.want.empty()) << c.name;
        EXPECT_EQ(FormulaAt(f, 2, 1), c.want) << c.name;
        EXPECT_EQ(f.builder.CellsWritten(), c.want.empty() ? 0u : 1u) << c.name;
    }
}

TEST(ReadFormula, TheSheetsOfABiff5WorkbookReadTheirFormulasInItsLayout) {
    // =+G7/2 in BIFF5's layout, which BIFF8's layout also fits: as =$G$49159/2. Some writers
    // give the sheets of a BIFF5 workbook a BIFF8 BOF.
    const ByteList biff5 = Formula(10, 6, F64(0), Join(Ref5(6, 6, 0x44), U8(0x12), U8(0x1E), U16(2), U8(0x06)));
    const ByteList biff8 = Formula(10, 6, F64(0), Join(Ref8(0, 0), PLUS_ONE));
    const struct { const char* name; uint16_t globals; bool chained; const ByteList& record; const char* want; } cases[] = {
        {"a BIFF5 workbook", 0x0500, true, biff5, "=+G7/2"},
        {"a BIFF8 workbook", 0x0600, true, biff8, "=A1+1"},
        // Then the sheet's own BOF decides.
        {"a BIFF5 BOF outside the chain counts for nothing", 0x0500, false, biff5, "=$G$49159/2"},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        const ByteList globals = Biff().Rec(REC_BOF, U16(c.globals), U16(BOF_GLOBALS), U16(0), U16(0)).Bytes();
        RecordOverBytes bof(globals, 0, c.chained);
        ASSERT_EQ(f.builder.ReadBof(bof.rd), BOF_GLOBALS) << c.name;
        const ByteList sheet = Biff().Rec(REC_BOF, U16(0x0600), U16(BOF_WORKSHEET), U16(0), U16(0)).Bytes();
        RecordOverBytes sheetBof(sheet, 0, true);
        ASSERT_EQ(f.builder.ReadBof(sheetBof.rd), BOF_WORKSHEET) << c.name;
        f.builder.StartSheet("S", 0, true);
        EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, c.record)) << c.name;
        EXPECT_EQ(FormulaAt(f, 10, 6), c.want) << c.name;
    }
}

TEST(ReadFormula, LeftOutOperandWritesTheCachedResultInstead) {
    const ByteList sheet2PlusOne = Join(REF3D_8, PLUS_ONE);
    const ByteList stringRecord = Biff().Rec(REC_STRING, U16(5), U8(0), "hello").Bytes();
    const ByteList shrfmla =
        Biff().Rec(REC_SHRFMLA, U16(0), U16(1), U8(0), U8(0), U16(2), Cce(Ref8(0, 0, 0x2C))).Bytes();
    const struct {
        const char* name;
        ByteList bytes;
        bool accepted;
        CCellValue want;
    } cases[] = {
        {"number", Formula(3, 0, F64(42.5), sheet2PlusOne), true, CCellValue::Number(42.5)},
        {"number of a formula that is only the 3-D reference", Formula(3, 0, F64(7), REF3D_8), true,
         CCellValue::Number(7)},
        {"boolean", Formula(3, 0, Special(1, 1), sheet2PlusOne), true, CCellValue::Boolean(true)},
        {"error", Formula(3, 0, Special(2, 0x07), sheet2PlusOne), true, CCellValue::Error(0x07)},
        // The application keeps an empty text as a blank cell, as the spreadsheet does.
        {"empty text", Formula(3, 0, Special(3), sheet2PlusOne), true, CCellValue::Empty()},
        {"text in the STRING record right behind",
         Join(Formula(3, 0, Special(0), sheet2PlusOne), stringRecord), true, CCellValue::Text("hello")},
        {"16-bit text",
         Join(Formula(3, 0, Special(0), sheet2PlusOne),
              Biff().Rec(REC_STRING, U16(2), U8(1), Utf16(u"\u00E9\u20AC")).Bytes()),
         true, CCellValue::Text("\u00E9\u20AC")},
        {"text behind a SHRFMLA record",
         Join(Formula(3, 0, Special(0), sheet2PlusOne), shrfmla, stringRecord), true,
         CCellValue::Text("hello")},
        {"text behind a TABLE record",
         Join(Formula(3, 0, Special(0), sheet2PlusOne), Biff().Rec(REC_TABLE, Fill(16, 0)).Bytes(),
              stringRecord),
         true, CCellValue::Text("hello")},
        {"BIFF5 byte-string text",
         Join(Formula(3, 0, Special(0), Join(REF3D_5, PLUS_ONE)),
              Biff().Rec(REC_STRING, U16(2), "ab").Bytes()),
         true, CCellValue::Text("ab")},
        {"text behind two range records",
         Join(Formula(3, 0, Special(0), sheet2PlusOne), shrfmla, shrfmla, stringRecord), false},
        {"text without a STRING record",
         Join(Formula(3, 0, Special(0), sheet2PlusOne),
              Biff().Rec(REC_NUMBER, U16(0), U16(0), U16(0), F64(1)).Bytes()),
         false},
        {"STRING record longer than its text",
         Join(Formula(3, 0, Special(0), sheet2PlusOne), Biff().Rec(REC_STRING, U16(2), U8(0), "abc").Bytes()),
         false},
        {"boolean byte 2", Formula(3, 0, Special(1, 2), sheet2PlusOne), false},
        {"error code 8", Formula(3, 0, Special(2, 8), sheet2PlusOne), false},
        {"result type 4", Formula(3, 0, Special(4), sheet2PlusOne), false},
        {"infinite number", Formula(3, 0, F64(std::numeric_limits<double>::infinity()), sheet2PlusOne),
         false},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        EXPECT_EQ(Feed(f.builder, &CWorkbookBuilder::ReadFormula, c.bytes), c.accepted) << c.name;
        EXPECT_EQ(f.builder.CellsWritten(), c.accepted ? 1u : 0u) << c.name;
        if (!c.accepted) continue;
        ASSERT_NE(f.Sheet(0).FindCell(3, 0), nullptr) << c.name;
        EXPECT_NE(f.Sheet(0).FindCell(3, 0)->kind, CellKind::Formula)
            << c.name << ": =+1 must not be written";
        EXPECT_EQ(f.Sheet(0).GetValue(3, 0), c.want) << c.name;
    }
}

TEST(ReadFormula, FormulaWithATextResultIsStillWrittenAsAFormula) {
    CBuilderFixture f;
    const ByteList bytes = Join(Formula(0, 0, Special(0), Join(U8(0x17), U8(1), U8(0), "x")),
                                Biff().Rec(REC_STRING, U16(1), U8(0), "x").Bytes());
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, bytes));
    EXPECT_EQ(FormulaAt(f, 0, 0), "=\"x\"");
}

TEST(ReadFormula, DataTableCellsKeepTheirLastValues) {
    // A data table computes through its TABLE record, which no formula text expresses;
    // without this its cells were lost with their values.
    const ByteList tbl = Join(U8(0x02), U16(1), U16(1));
    CBuilderFixture f;
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(2, 1, F64(42.5), tbl)));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(3, 1, Special(2, 0x07), tbl)));
    EXPECT_EQ(f.Sheet(0).GetValue(2, 1), CCellValue::Number(42.5));
    EXPECT_EQ(f.Sheet(0).GetValue(3, 1), CCellValue::Error(0x07));
    EXPECT_EQ(FormulaAt(f, 2, 1), "");
}

TEST(ReadSharedFormula, RelativeReferencesMoveOverTheRange) {
    // B2:B4 share =B1 (tRefN one row up); each cell's own FORMULA holds only tExp.
    const ByteList shared8 =
        Biff()
            .Rec(REC_SHRFMLA, U16(1), U16(3), U8(1), U8(1), U8(0), U8(3), Cce(Ref8(0xFFFF, 0, 0x4C)))
            .Bytes();
    const ByteList shared5 =
        Biff()
            .Rec(REC_SHRFMLA_BC, U16(1), U16(3), U8(1), U8(1), U8(0), U8(3), Cce(Ref5(0x3FFF, 0, 0x4C)))
            .Bytes();
    for (const ByteList& shared : {shared8, shared5}) {
        CBuilderFixture f;
        f.run.m_options.m_bSharedFormulas = true;
        // The first cell's record comes before the shared formula, the others after it; each
        // cell is written by its own record, with the result that record cached.
        EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(10), EXP_ONLY)));
        ASSERT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula, shared));
        EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(2, 1, F64(20), EXP_ONLY)));
        EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(3, 1, F64(30), EXP_ONLY)));
        EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(5, 1, F64(50), EXP_ONLY)))
            << "a cell outside the shared range";
        EXPECT_EQ(FormulaAt(f, 1, 1), "=B1");
        EXPECT_EQ(FormulaAt(f, 2, 1), "=B2");
        EXPECT_EQ(FormulaAt(f, 3, 1), "=B3");
        EXPECT_EQ(f.Sheet(0).GetValue(3, 1), CCellValue::Number(30));
        EXPECT_EQ(f.builder.CellsWritten(), 3u);
        EXPECT_EQ(f.SheetNames().size(), 1u);
    }
    CBuilderFixture f;
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula,
                      Biff().Rec(REC_SHRFMLA, U16(1), U16(3), U8(1), U8(1), U16(0)).Bytes()))
        << "length 8 holds no formula";
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula,
                      Biff().Rec(REC_SHRFMLA, U16(1), U16(3), U8(1), U8(1), U16(0), Cce(REF3D_8)).Bytes()))
        << "a formula of nothing but a left-out operand";
}

TEST(ReadSharedFormula, AMacroCallKeepsTheCellsValues) {
    // B2:B4 share =Macro(B1): the name of a macro function, not recovered, then the call by
    // function number 255. Its cells keep their values; a rendering of nothing would lose them.
    const ByteList call = Join(U8(0x23), U16(1), U16(0), Ref8(0xFFFF, 0, 0x4C), U8(0x42), U8(2), U16(255));
    const ByteList shared =
        Biff().Rec(REC_SHRFMLA, U16(1), U16(3), U8(1), U8(1), U8(0), U8(3), Cce(call)).Bytes();
    CBuilderFixture f;
    f.run.m_options.m_bSharedFormulas = true;
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(10), EXP_ONLY)));
    ASSERT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula, shared));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(2, 1, F64(20), EXP_ONLY)));
    EXPECT_EQ(f.Sheet(0).GetValue(1, 1), CCellValue::Number(10));
    EXPECT_EQ(f.Sheet(0).GetValue(2, 1), CCellValue::Number(20));
    EXPECT_EQ(FormulaAt(f, 1, 1) + FormulaAt(f, 2, 1), "");
}

TEST(ReadSharedFormula, CellsWithFormulasOfTheirOwnInsideTheRangeKeepThem) {
    // Some writers give a shared formula the bounding box of its cells, and let ranges
    // overlap; only the cells whose records name the formula take it. Without this the
    // overlapping cells started fresh sheets and took formulas that were not theirs.
    CBuilderFixture f;
    f.run.m_options.m_bSharedFormulas = true;
    const ByteList sharedA = Biff().Rec(REC_SHRFMLA, U16(1), U16(1), U8(1), U8(3), U8(0), U8(2),
                                        Cce(Ref8(0xFFFF, 0, 0x4C))).Bytes();
    const ByteList sharedB = Biff().Rec(REC_SHRFMLA, U16(1), U16(4), U8(2), U8(2), U8(0), U8(2),
                                        Cce(Join(U8(0x1E), U16(7)))).Bytes();
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(0), EXP_ONLY)));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula, sharedA));
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula,
                      Formula(1, 2, F64(0), Join(U8(0x01), U16(1), U16(2)))))
        << "waits for the shared formula it names";
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula, sharedB));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 3, F64(0), Join(U8(0x1E), U16(5)))));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula,
                     Formula(2, 2, F64(0), Join(U8(0x01), U16(1), U16(2)))));
    EXPECT_EQ(FormulaAt(f, 1, 1), "=B1");
    EXPECT_EQ(FormulaAt(f, 1, 2), "=7");
    EXPECT_EQ(FormulaAt(f, 1, 3), "=5");
    EXPECT_EQ(FormulaAt(f, 2, 2), "=7");
    EXPECT_EQ(f.SheetNames().size(), 1u);
}

TEST(ReadSharedFormula, CellsMayNameItByTheRecordInFrontOfIt) {
    // Some writers give the range as a bounding box starting left of the cell whose record
    // stands in front of the shared formula, and name that cell in every tExp. Without this
    // such cells were lost.
    CBuilderFixture f;
    f.run.m_options.m_bSharedFormulas = true;
    const ByteList exp = Join(U8(0x01), U16(4), U16(2));  // names C5
    const ByteList shared = Biff().Rec(REC_SHRFMLA, U16(4), U16(5), U8(0), U8(2), U8(0), U8(2),
                                       Cce(Ref8(0xFFFF, 0, 0x4C))).Bytes();  // A5:C6, one row up
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(4, 2, F64(3), exp)));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadSharedFormula, shared));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(5, 1, F64(4), exp)));
    EXPECT_EQ(FormulaAt(f, 4, 2), "=C4");
    EXPECT_EQ(FormulaAt(f, 5, 1), "=B5");
    EXPECT_EQ(f.Sheet(0).GetValue(5, 1), CCellValue::Number(4));
}

TEST(RangeFormulasSwitchedOff, EachCellKeepsItsOwnValue) {
    // Shared formulas, or array formulas, not recovered: the cells of such a range still
    // come back, each with the value its own record cached, as numbers rather than formulas.
    // Without this every one of them was thrown away, cached value and all.
    const ByteList sharedB2B4 =
        Biff().Rec(REC_SHRFMLA, U16(1), U16(3), U8(1), U8(1), U8(0), U8(3), Cce(Ref8(0xFFFF, 0, 0x4C))).Bytes();
    const ByteList arrayB2B4 =
        Biff().Rec(REC_ARRAY, U16(1), U16(3), U8(1), U8(1), U16(0), U32(0), Cce(Join(U8(0x1E), U16(5)))).Bytes();
    const struct {
        const char* name;
        bool shared, array;
        Read read;
        ByteList range;
    } cases[] = {
        {"shared formulas off", false, true, &CWorkbookBuilder::ReadSharedFormula, sharedB2B4},
        {"array formulas off", true, false, &CWorkbookBuilder::ReadArrayFormula, arrayB2B4},
        {"both off, shared", false, false, &CWorkbookBuilder::ReadSharedFormula, sharedB2B4},
        {"both off, array", false, false, &CWorkbookBuilder::ReadArrayFormula, arrayB2B4},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.run.m_options.m_bSharedFormulas = c.shared;
        f.run.m_options.m_bArrayFormulas = c.array;
        // The first cell's record comes before the range record, the others after it.
        EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(10), EXP_ONLY))) << c.name;
        EXPECT_TRUE(Feed(f.builder, c.read, c.range)) << c.name;
        EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(2, 1, Special(1, 1), EXP_ONLY))) << c.name;
        EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(3, 1, F64(30), EXP_ONLY))) << c.name;
        const CWorksheet& sheet = f.Sheet(0);
        EXPECT_TRUE(sheet.Arrays().empty()) << c.name;
        EXPECT_EQ(sheet.GetValue(1, 1), CCellValue::Number(10)) << c.name;
        EXPECT_EQ(sheet.GetValue(2, 1), CCellValue::Boolean(true)) << c.name;
        EXPECT_EQ(sheet.GetValue(3, 1), CCellValue::Number(30)) << c.name;
        EXPECT_EQ(FormulaAt(f, 1, 1) + FormulaAt(f, 2, 1) + FormulaAt(f, 3, 1), "") << c.name;
        EXPECT_EQ(f.builder.CellsWritten(), 3u) << c.name;
    }
}

TEST(ReadArrayFormula, Biff8AndBiff4Forms) {
    // =C1:D2*2 entered over A1:B2.
    const ByteList area8 =
        Join(U8(0x65), U16(0), U16(1), U16(0xC002), U16(0xC003), U8(0x1E), U16(2), U8(0x05));
    const ByteList area5 = Join(U8(0x65), U16(0xC000), U16(0xC001), U8(2), U8(3), U8(0x1E), U16(2), U8(0x05));
    const struct {
        const char* name;
        ByteList record;
        bool accepted;
    } cases[] = {
        {"BIFF8", Biff().Rec(REC_ARRAY, U16(0), U16(1), U8(0), U8(1), U16(0), U32(0), Cce(area8)).Bytes(),
         true},
        {"BIFF5", Biff().Rec(REC_ARRAY, U16(0), U16(1), U8(0), U8(1), U16(0), U32(0), Cce(area5)).Bytes(),
         true},
        {"BIFF4, no reserved field",
         Biff().Rec(REC_ARRAY, U16(0), U16(1), U8(0), U8(1), U16(0), Cce(area5)).Bytes(), true},
        {"length 8", Biff().Rec(REC_ARRAY, U16(0), U16(1), U8(0), U8(1), U16(0)).Bytes(), false},
        {"length 10, too short for the reserved field",
         Biff().Rec(REC_ARRAY, U16(0), U16(1), U8(0), U8(1), U16(0), U16(0)).Bytes(), false},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        EXPECT_EQ(Feed(f.builder, &CWorkbookBuilder::ReadArrayFormula, c.record), c.accepted) << c.name;
        if (!c.accepted) continue;
        const ArrayFormula* array = f.Sheet(0).FindArray(1, 1);
        ASSERT_NE(array, nullptr) << c.name;
        EXPECT_EQ(array->text, "=C1:D2*2") << c.name;
        const CellRect& r = array->range;
        EXPECT_EQ((std::array{r.firstRow, r.firstColumn, r.lastRow, r.lastColumn}), (std::array<uint32_t, 4>{0, 0, 1, 1}))
            << c.name;
    }
}

}  // namespace

namespace {

/// An ARRAY record of BIFF8 over rows 1..2 of columns 1..2 (B2:C3) holding tokens.
ByteList ArrayOverB2C3(const ByteList& tokens) {
    return Biff().Rec(REC_ARRAY, U16(1), U16(2), U8(1), U8(2), U16(0), U32(0), Cce(tokens)).Bytes();
}
const ByteList EXP_B2 = Join(U8(0x01), U16(1), U16(1));

TEST(ReadArrayFormula, CellsGiveTheArrayTheResultsTheyCached) {
    // The first cell's FORMULA comes before the ARRAY record, the others after it.
    CBuilderFixture f;
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(10), EXP_B2)));
    ASSERT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadArrayFormula, ArrayOverB2C3(Join(U8(0x1E), U16(5)))));
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 2, F64(20), EXP_B2)));
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(2, 2, Special(1, 1), EXP_B2)));
    const CWorksheet& sheet = f.Sheet(0);
    ASSERT_NE(sheet.FindArray(2, 1), nullptr);
    EXPECT_EQ(sheet.FindArray(2, 1)->text, "=5");
    EXPECT_EQ(sheet.GetValue(1, 1), CCellValue::Number(10)) << "the result that waited for the array";
    EXPECT_EQ(sheet.GetValue(1, 2), CCellValue::Number(20));
    EXPECT_EQ(sheet.GetValue(2, 2), CCellValue::Boolean(true));
    EXPECT_EQ(sheet.GetValue(2, 1), CCellValue::Number(0)) << "no result known";
    EXPECT_EQ(sheet.CellCount(), 0u);
}

TEST(ReadFormula, OldVersionsUseTheirNames) {
    // =2*Rate, in each version's tName size; index 2 names a record that was not recovered.
    const auto twice = [](uint8_t unused, uint16_t index) {
        return Join(U8(0x1E), U16(2), U8(0x23), U16(index), Fill(unused, 0), U8(0x05));
    };
    const auto biff2 = [](const ByteList& tokens) {
        return Biff().Rec(REC_FORMULA, U16(1), U16(1), Fill(3, 0), F64(7), U8(0), U8(uint8_t(tokens.size())), tokens)
            .Bytes();
    };
    const ByteList rate2 = Biff().Rec(REC_NAME, U8(0), U8(0), U8(0), U8(4), U8(9), "Rate", U8(0x1F), F64(3.5), U8(9))
                               .Bytes();
    const ByteList rate3 = Biff().Rec(REC_NAME_B3, U16(0), U8(0), U8(4), U16(9), "Rate", U8(0x1F), F64(3.5)).Bytes();
    const ByteList macro3 = Biff().Rec(REC_NAME_B3, U16(0x0008), U8(0), U8(3), U16(1), "Run", U8(0x16)).Bytes();
    const struct {
        const char* name;
        Read readName;
        ByteList names;
        Read readFormula;
        ByteList formula;
        std::string want;  // "" when the cell keeps its value
    } cases[] = {
        {"BIFF2", &CWorkbookBuilder::ReadBiff2Name, rate2, &CWorkbookBuilder::ReadBiff2Formula, biff2(twice(5, 1)),
         "=2*Rate"},
        {"BIFF3", &CWorkbookBuilder::ReadOldName, rate3, &CWorkbookBuilder::ReadFormula,
         OldFormula(REC_FORMULA_B3, 1, 1, twice(8, 1)), "=2*Rate"},
        {"BIFF4, a name not recovered", &CWorkbookBuilder::ReadOldName, Join(rate3, macro3),
         &CWorkbookBuilder::ReadFormula, OldFormula(REC_FORMULA_B4, 1, 1, twice(8, 2)), ""},
        {"BIFF4, a name past the list", &CWorkbookBuilder::ReadOldName, rate3, &CWorkbookBuilder::ReadFormula,
         OldFormula(REC_FORMULA_B4, 1, 1, twice(8, 3)), ""},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        for (uint32_t at = 0; at < c.names.size(); at += 4 + LoadU16At(c.names, at + 2)) {
            RecordOverBytes name(c.names, at, true);  // names are read only from an intact record chain
            (f.builder.*c.readName)(name.rd);
        }
        EXPECT_TRUE(Feed(f.builder, c.readFormula, c.formula)) << c.name;
        EXPECT_EQ(FormulaAt(f, 1, 1), c.want) << c.name << ": without the fix every cell kept its value";
        if (c.want.empty()) {
            EXPECT_EQ(f.Sheet(0).GetValue(1, 1), CCellValue::Number(0)) << c.name << ": its cached value";
        }
    }
}

TEST(ReadArrayFormula, OneTheNewWorkbookRefusesKeepsEachCellsValue) {
    // =Basis over B2:C3 in a workbook bound for .xls, which takes no array formula using a
    // name: each cell keeps the value its own record cached. Without the fix the cells were lost.
    CBuilderFixture f;
    f.sink.SetOutputPath("out.xls");
    f.run.m_options.m_bArrayFormulas = true;
    const ByteList basis = Biff().Rec(REC_NAME, U16(0), U8(0), U8(5), U16(3), U16(0), U16(0), Fill(4, 0), U8(0),
                                      "Basis", U8(0x1E), U16(5)).Bytes();
    RecordOverBytes name(basis, 0, true);  // a name is read only from an intact record chain
    EXPECT_TRUE(f.builder.ReadName(name.rd));
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(3), EXP_B2)));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadArrayFormula,
                     ArrayOverB2C3(Join(U8(0x23), U16(1), U16(0)))));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 2, F64(4), EXP_B2)));
    const CWorksheet& sheet = f.Sheet(0);
    EXPECT_TRUE(sheet.Arrays().empty());
    EXPECT_EQ(sheet.GetValue(1, 1), CCellValue::Number(3));
    EXPECT_EQ(sheet.GetValue(1, 2), CCellValue::Number(4));
}

TEST(ReadArrayFormula, LeftOutOperandKeepsEachCellsValueInstead) {
    // =Sheet2!A1+1 over B2:C3, rendered without its 3-D reference as =+1, would compute
    // something else: each cell keeps the value its own record cached, and no formula is
    // written. Without this the array was written as =+1. The first cell's value waits for
    // the ARRAY record even when shared formulas are not recovered.
    CBuilderFixture f;
    f.run.m_options.m_bArrayFormulas = true;
    f.run.m_options.m_bSharedFormulas = false;
    EXPECT_FALSE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 1, F64(3), EXP_B2)));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadArrayFormula, ArrayOverB2C3(Join(REF3D_8, PLUS_ONE))));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(1, 2, F64(4), EXP_B2)));
    EXPECT_TRUE(Feed(f.builder, &CWorkbookBuilder::ReadFormula, Formula(2, 1, Special(2, 0x2A), EXP_B2)));
    const CWorksheet& sheet = f.Sheet(0);
    EXPECT_TRUE(sheet.Arrays().empty());
    EXPECT_EQ(sheet.GetValue(1, 1), CCellValue::Number(3));
    EXPECT_EQ(sheet.GetValue(1, 2), CCellValue::Number(4));
    EXPECT_EQ(sheet.GetValue(2, 1), CCellValue::Error(0x2A));
    EXPECT_EQ(sheet.GetValue(2, 2), CCellValue::Empty()) << "a cell without a record stays empty";
    EXPECT_EQ(FormulaAt(f, 1, 2), "");
    EXPECT_EQ(f.builder.CellsWritten(), 3u);
}

}  // namespace
