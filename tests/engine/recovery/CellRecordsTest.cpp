/*
 * Drives each cell-record handler of CWorkbookBuilder directly with a hand-built record, then
 * checks whether it accepted the record and which cells it wrote. Feed runs one handler over one
 * record. CellsWritten rebuilds the list of written cells from the host's MSG_CELL_WRITTEN
 * messages and the last worksheet. ExpectCases compares both against a table of HandlerCase rows,
 * each in a fresh fixture. The tables cover exact and wrong record lengths, BIFF2's three
 * attribute bytes, shared-string lookups, where multi-cell records leave the reader, and random
 * bytes.
 */
#include <gtest/gtest.h>

#include "common/ByteOrder.h"
#include "engine/recovery/BuilderFixture.h"
#include "recovery/RecordHeader.h"
#include "support/BiffBuilder.h"
#include "support/TestFiles.h"

namespace {

using Handler = bool (CWorkbookBuilder::*)(CRecordReader&);

/// A cell the output sheet should hold: 0-based row and column and its value.
struct WantCell {
    uint16_t row;
    uint16_t column;
    CCellValue value;
};

// One table row: a whole record as bytes, the member handler to call on it, whether it must
// accept, and the cells it must leave behind, which is none for refused rows.
struct HandlerCase {
    const char* name;
    ByteList record;  // header and data
    Handler handler;
    bool accepted;
    std::vector<WantCell> cells;  // every cell written, in order
};

/// Runs the handler on the record's data and returns what it said; the reader is left
/// where the handler stopped.
bool Feed(CBuilderFixture& f, const ByteList& record, Handler handler, uint32_t* stoppedAt = nullptr) {
    RecordOverBytes r(record);
    // Only the reader reaches the handler and Feed never looks at the record type in the header,
    // so any handler can be fed any record.
    const bool accepted = (f.builder.*handler)(r.rd);
    // The position is counted over the whole byte list, header included, which is why the
    // multi-record test compares it with the list's size.
    if (stoppedAt != nullptr) *stoppedAt = r.rd.Position();
    return accepted;
}

std::vector<WantCell> CellsWritten(const CBuilderFixture& f) {
    std::vector<WantCell> cells;
    for (const auto& m : f.host.messages) {
        if (m.code != MSG_CELL_WRITTEN) continue;
        // Messages number rows and columns from 1 and the sheet from 0: a message for row 4,
        // column 3 reads cell (3, 2).
        const auto row = uint16_t(m.row - 1), column = uint16_t(m.column - 1);
        // Values are read after the handler has finished, from the last worksheet the sink holds,
        // so a cell written twice shows its final value both times.
        cells.push_back({row, column, f.Sheet(f.sink.Workbook()->WorksheetCount() - 1).GetValue(row, column)});
    }
    return cells;
}

void ExpectCases(const std::vector<HandlerCase>& cases) {
    for (const auto& c : cases) {
        // A fresh fixture per case keeps one case's cells and messages out of the next.
        CBuilderFixture f;
        EXPECT_EQ(Feed(f, c.record, c.handler), c.accepted) << c.name;
        const std::vector<WantCell> got = CellsWritten(f);
        // On a count mismatch ASSERT returns from ExpectCases, so the cases after it in the table
        // do not run.
        ASSERT_EQ(got.size(), c.cells.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].row, c.cells[i].row) << c.name << " cell " << i;
            EXPECT_EQ(got[i].column, c.cells[i].column) << c.name << " cell " << i;
            EXPECT_EQ(got[i].value, c.cells[i].value) << c.name << " cell " << i;
        }
    }
}

const CCellValue EMPTY = CCellValue::Empty();

// One MULRK entry: XF index 15 followed by the 32-bit RK value.
ByteList RkEntry(uint32_t rk) { return Join(U16(15), U32(rk)); }

TEST(CellRecords, NumbersRkAndMulRk) {
    // NUMBER holds 14 data bytes (row, column, XF, double) and RK holds 10, so one extra byte or
    // word makes the handler refuse. The low two bits of an RK are flags: 2 << 2 | 2 must read as
    // the integer 2, and 35 << 2 | 3 as 35 divided by 100, which is 0.35. The accepted MULRK has
    // 24 bytes: row, first column 2, three 6-byte entries and last column 4. A 26-byte one, one
    // whose last column 4 comes before first column 5, and one of only 4 bytes are all refused.
    ExpectCases({
        {"NUMBER", Biff().Rec(REC_NUMBER, U16(3), U16(2), U16(15), F64(-2.5)).Bytes(), &CWorkbookBuilder::ReadNumber,
         true, {{3, 2, CCellValue::Number(-2.5)}}},
        {"NUMBER of length 15", Biff().Rec(REC_NUMBER, U16(3), U16(2), U16(15), F64(1), U8(0)).Bytes(),
         &CWorkbookBuilder::ReadNumber, false, {}},
        {"RK", Biff().Rec(REC_RK, U16(0), U16(1), U16(15), U32(0x3FF00000)).Bytes(), &CWorkbookBuilder::ReadRk, true,
         {{0, 1, CCellValue::Number(1)}}},
        {"RK of length 12", Biff().Rec(REC_RK, U16(0), U16(1), U16(15), U32(0x3FF00000), U16(0)).Bytes(),
         &CWorkbookBuilder::ReadRk, false, {}},
        {"MULRK over columns 2 to 4",
         Biff().Rec(REC_MULRK, U16(7), U16(2), RkEntry(2 << 2 | 2), RkEntry(0x3FF00000), RkEntry(35 << 2 | 3), U16(4))
             .Bytes(),
         &CWorkbookBuilder::ReadMulRk, true,
         {{7, 2, CCellValue::Number(2)}, {7, 3, CCellValue::Number(1)}, {7, 4, CCellValue::Number(0.35)}}},
        {"MULRK of length 26",
         Biff().Rec(REC_MULRK, U16(7), U16(2), RkEntry(8), RkEntry(8), RkEntry(8), U16(0), U16(4)).Bytes(),
         &CWorkbookBuilder::ReadMulRk, false, {}},
        {"MULRK whose last column is before its first",
         Biff().Rec(REC_MULRK, U16(7), U16(5), RkEntry(8), U16(4)).Bytes(), &CWorkbookBuilder::ReadMulRk, false, {}},
        {"MULRK shorter than its fixed fields", Biff().Rec(REC_MULRK, U16(7), U16(5)).Bytes(),
         &CWorkbookBuilder::ReadMulRk, false, {}},
    });
}

TEST(CellRecords, BlanksBooleansAndErrors) {
    // Row 1 and first column 0. The loop appends 256 XF words, one per column, and the case adds
    // last column 255, which makes 518 data bytes.
    ByteList mulBlank = Join(U16(1), U16(0));
    for (int i = 0; i < 256; ++i) mulBlank = Join(mulBlank, U16(15));
    std::vector<WantCell> blanks;
    // The expected result is row 1, columns 0 to 255, every cell empty.
    for (uint16_t c = 0; c < 256; ++c) blanks.push_back({1, c, EMPTY});
    // BLANK has 6 data bytes. The cut case declares 6 but supplies only 5 before the file ends,
    // and its cell must still appear. The mismatched MULBLANK spans columns 0 to 3 with a single
    // XF word. BOOLERR is a value byte then a flag byte, where flag 1 means an error. Code 7 is an
    // error code and 8 is not, and 2 is neither a boolean nor a valid flag.
    ExpectCases({
        {"BLANK", Biff().Rec(REC_BLANK, U16(9), U16(9), U16(15)).Bytes(), &CWorkbookBuilder::ReadBlank, true,
         {{9, 9, EMPTY}}},
        {"BLANK of length 7", Biff().Rec(REC_BLANK, U16(9), U16(9), U16(15), U8(0)).Bytes(),
         &CWorkbookBuilder::ReadBlank, false, {}},
        // Without the fix this BLANK, whose XF index the end of the file cuts, lost its cell.
        {"BLANK cut inside its XF index", Biff().RecLen(REC_BLANK, 6, U16(9), U16(9), U8(15)).Bytes(),
         &CWorkbookBuilder::ReadBlank, true, {{9, 9, EMPTY}}},
        {"MULBLANK over every column", Biff().Rec(REC_MULBLANK, mulBlank, U16(255)).Bytes(),
         &CWorkbookBuilder::ReadMulBlank, true, blanks},
        {"MULBLANK with a length that does not match", Biff().Rec(REC_MULBLANK, U16(1), U16(0), U16(15), U16(3)).Bytes(),
         &CWorkbookBuilder::ReadMulBlank, false, {}},
        {"BOOLERR true", Biff().Rec(REC_BOOLERR, U16(0), U16(0), U16(15), U8(1), U8(0)).Bytes(),
         &CWorkbookBuilder::ReadBoolErr, true, {{0, 0, CCellValue::Boolean(true)}}},
        {"BOOLERR #DIV/0!", Biff().Rec(REC_BOOLERR, U16(0), U16(0), U16(15), U8(7), U8(1)).Bytes(),
         &CWorkbookBuilder::ReadBoolErr, true, {{0, 0, CCellValue::Error(7)}}},
        {"BOOLERR with error code 8", Biff().Rec(REC_BOOLERR, U16(0), U16(0), U16(15), U8(8), U8(1)).Bytes(),
         &CWorkbookBuilder::ReadBoolErr, false, {}},
        {"BOOLERR boolean 2", Biff().Rec(REC_BOOLERR, U16(0), U16(0), U16(15), U8(2), U8(0)).Bytes(),
         &CWorkbookBuilder::ReadBoolErr, false, {}},
        {"BOOLERR flag 2", Biff().Rec(REC_BOOLERR, U16(0), U16(0), U16(15), U8(0), U8(2)).Bytes(),
         &CWorkbookBuilder::ReadBoolErr, false, {}},
    });
}

TEST(CellRecords, LabelsInEveryForm) {
    // In BIFF8, LABEL text has an option byte after its count: 0 for 8-bit text, 1 for UTF-16. The
    // BIFF5 form has no option byte and is decoded from Windows-1252, so 0xE9 becomes UTF-8 C3 A9.
    // A count of 2 with 4 text bytes is refused, and so is a count with no option byte and no
    // text. RSTRING runs follow the text: BIFF5 uses a byte count with 2-byte runs, BIFF8 a word
    // count with 4-byte runs. A count of 9 with no run bytes is refused, and so are runs that
    // appear only in a CONTINUE record.
    ExpectCases({
        {"BIFF8 LABEL with 8-bit text", Biff().Rec(REC_LABEL, U16(2), U16(1), U16(15), U16(3), U8(0), "ABC").Bytes(),
         &CWorkbookBuilder::ReadLabel, true, {{2, 1, CCellValue::Text("ABC")}}},
        {"BIFF8 LABEL with 16-bit text",
         Biff().Rec(REC_LABEL, U16(2), U16(1), U16(15), U16(2), U8(1), Utf16(u"\u65E5\u672C")).Bytes(),
         &CWorkbookBuilder::ReadLabel, true, {{2, 1, CCellValue::Text("\xE6\x97\xA5\xE6\x9C\xAC")}}},
        {"BIFF5 LABEL in Windows-1252", Biff().Rec(REC_LABEL, U16(0), U16(0), U16(15), U16(4), "caf\xE9").Bytes(),
         &CWorkbookBuilder::ReadLabel, true, {{0, 0, CCellValue::Text("caf\xC3\xA9")}}},
        {"LABEL longer than its text", Biff().Rec(REC_LABEL, U16(0), U16(0), U16(15), U16(2), "abcd").Bytes(),
         &CWorkbookBuilder::ReadLabel, false, {}},
        {"LABEL of length 8", Biff().Rec(REC_LABEL, U16(0), U16(0), U16(15), U16(0)).Bytes(),
         &CWorkbookBuilder::ReadLabel, false, {}},
        {"BIFF5 RSTRING with two runs",
         Biff().Rec(REC_RSTRING, U16(4), U16(4), U16(15), U16(4), "abcd", U8(2), U16(0x0100), U16(0x0202))
             .Bytes(),
         &CWorkbookBuilder::ReadRString, true, {{4, 4, CCellValue::Text("abcd")}}},
        {"BIFF8 RSTRING with one run",
         Biff().Rec(REC_RSTRING, U16(4), U16(4), U16(15), U16(2), U8(0), "ok", U16(1), U32(0x00010000)).Bytes(),
         &CWorkbookBuilder::ReadRString, true, {{4, 4, CCellValue::Text("ok")}}},
        {"RSTRING whose run count overruns", Biff().Rec(REC_RSTRING, U16(4), U16(4), U16(15), U16(4), "abcd", U8(9)).Bytes(),
         &CWorkbookBuilder::ReadRString, false, {}},
        {"RSTRING whose runs stand in a CONTINUE record",
         Biff().Rec(REC_RSTRING, U16(4), U16(4), U16(15), U16(2), "ok").Cont(U8(1), U16(0)).Bytes(),
         &CWorkbookBuilder::ReadRString, false, {}},
    });
}

TEST(CellRecords, SharedStringCellsAndMissingStrings) {
    // Two strings in a table that declares 2, or 20 when the rest was lost to damage.
    const auto sst = [](uint32_t declared) {
        // SST data: total and unique counts both set to the declared number, then "hi" and an
        // empty string, both 8-bit.
        return Biff().Rec(REC_SST, U32(declared), U32(declared), U16(2), U8(0), "hi", U16(0), U8(0)).Bytes();
    };
    const struct {
        const char* what;
        ByteList table;  // empty: no SST recovered
        uint32_t index;
        // Declared data length of the LABELSST record: 10 covers row, column, XF and index, while
        // 8 cuts the index off.
        uint16_t length;
        bool accepted;
        CCellValue want;
    } cases[] = {
        {"a string of the table", sst(2), 0, 10, true, CCellValue::Text("hi")},
        {"an index the table holds, whose string is empty", sst(2), 1, 10, true, EMPTY},
        {"an index past the table an SST declares: no genuine cell", sst(2), 12, 10, false, EMPTY},
        {"an index within the declared table whose string was lost", sst(20), 12, 10, true,
         CCellValue::Text("Missing String")},
        {"no SST recovered at all", {}, 12, 10, true, CCellValue::Text("Missing String")},
        {"LABELSST of length 8", sst(2), 0, 8, false, EMPTY},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        // Cases that have a table load it first, so ReadLabelSst can look its index up.
        if (!c.table.empty()) {
            RecordOverBytes sst(c.table);
            ASSERT_TRUE(f.builder.ReadSharedStrings(sst.rd)) << c.what;
        }
        // The cell is row 3, column 0, so accepted cases check cell (3, 0) of sheet 0.
        const ByteList record = Biff().RecLen(REC_LABELSST, c.length, U16(3), U16(0), U16(15), U32(c.index)).Bytes();
        EXPECT_EQ(Feed(f, record, &CWorkbookBuilder::ReadLabelSst), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(f.Sheet(0).GetValue(3, 0), c.want) << c.what;
        }
        // The builder's own count must agree: one cell when the record is accepted, none when it
        // is refused.
        EXPECT_EQ(f.builder.CellsWritten(), c.accepted ? 1u : 0u) << c.what;
    }
}

TEST(CellRecords, Biff2CellsHaveThreeAttributeBytes) {
    // BIFF2 cells carry three attribute bytes where later versions have a 16-bit XF index.
    const ByteList attributes = Join(U8(0), U8(0x40), U8(0));
    // With 3 attribute bytes, BLANK has 7 data bytes, INTEGER 9 and NUMBER 15. A NUMBER built with
    // a 2-byte XF has 14 bytes and is refused. The BIFF2 LABEL has a one-byte count and no option
    // byte, and error code 42 reads as #N/A.
    ExpectCases({
        {"BLANK", Biff().Rec(REC_BLANK_B2, U16(1), U16(2), attributes).Bytes(), &CWorkbookBuilder::ReadBlank, true,
         {{1, 2, EMPTY}}},
        {"INTEGER", Biff().Rec(REC_INTEGER_B2, U16(1), U16(2), attributes, U16(65535)).Bytes(),
         &CWorkbookBuilder::ReadInteger, true, {{1, 2, CCellValue::Number(65535)}}},
        {"INTEGER of length 10", Biff().Rec(REC_INTEGER_B2, U16(1), U16(2), attributes, U16(5), U8(0)).Bytes(),
         &CWorkbookBuilder::ReadInteger, false, {}},
        {"NUMBER", Biff().Rec(REC_NUMBER_B2, U16(0), U16(3), attributes, F64(12.5)).Bytes(),
         &CWorkbookBuilder::ReadNumber, true, {{0, 3, CCellValue::Number(12.5)}}},
        {"NUMBER of BIFF3's length", Biff().Rec(REC_NUMBER_B2, U16(0), U16(3), U16(15), F64(12.5)).Bytes(),
         &CWorkbookBuilder::ReadNumber, false, {}},
        {"LABEL", Biff().Rec(REC_LABEL_B2, U16(4), U16(0), attributes, U8(3), "caf").Bytes(),
         &CWorkbookBuilder::ReadLabel, true, {{4, 0, CCellValue::Text("caf")}}},
        {"LABEL longer than its text", Biff().Rec(REC_LABEL_B2, U16(4), U16(0), attributes, U8(2), "caf").Bytes(),
         &CWorkbookBuilder::ReadLabel, false, {}},
        {"BOOLERR #N/A", Biff().Rec(REC_BOOLERR_B2, U16(0), U16(0), attributes, U8(42), U8(1)).Bytes(),
         &CWorkbookBuilder::ReadBoolErr, true, {{0, 0, CCellValue::Error(42)}}},
    });
}

TEST(CellRecords, MultiRecordsLeaveTheReaderWhereTheScanGoesOn) {
    CBuilderFixture f;
    uint32_t stop = 0;
    // Row 0, starting at column 0, with two entries and last column 1.
    const ByteList mulRk = Biff().Rec(REC_MULRK, U16(0), U16(0), RkEntry(8), RkEntry(8), U16(1)).Bytes();
    ASSERT_TRUE(Feed(f, mulRk, &CWorkbookBuilder::ReadMulRk, &stop));
    EXPECT_EQ(stop, mulRk.size() - 2) << "in front of the last-column field";
    const ByteList mulBlank = Biff().Rec(REC_MULBLANK, U16(1), U16(0), U16(15), U16(15), U16(1)).Bytes();
    // The same fixture takes this second record, so both records feed one builder.
    ASSERT_TRUE(Feed(f, mulBlank, &CWorkbookBuilder::ReadMulBlank, &stop));
    EXPECT_EQ(stop, mulBlank.size()) << "at the end of the record";
}

TEST(CellRecords, RandomBytesNeverCrashAndRefusedRecordsWriteNothing) {
    const Handler handlers[] = {&CWorkbookBuilder::ReadNumber,  &CWorkbookBuilder::ReadRk,
                                &CWorkbookBuilder::ReadMulRk,   &CWorkbookBuilder::ReadMulBlank,
                                &CWorkbookBuilder::ReadBlank,   &CWorkbookBuilder::ReadBoolErr,
                                &CWorkbookBuilder::ReadLabel,   &CWorkbookBuilder::ReadLabelSst,
                                &CWorkbookBuilder::ReadRString, &CWorkbookBuilder::ReadInteger};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Lengths cycle through 4 to 43 bytes: seed 1 gives 5 and seed 39 gives 43.
        ByteList bytes = RandomBytes(4 + seed % 40, seed);
        // Bytes 2 and 3 of a BIFF record header hold its data length. Overwriting them with seed %
        // 48 makes the declared length sometimes shorter and sometimes longer than the bytes
        // present.
        StoreU16(std::span<uint8_t, 2>(bytes.data() + 2, 2), uint16_t(seed % 48));
        for (const Handler h : handlers) {
            CBuilderFixture f;
            const bool accepted = Feed(f, bytes, h);
            // Every handler must return without crashing. A refusal must also write no cell, a
            // check that MULRK and MULBLANK are not held to.
            if (!accepted && h != &CWorkbookBuilder::ReadMulRk && h != &CWorkbookBuilder::ReadMulBlank) {
                EXPECT_EQ(f.host.Count(MSG_CELL_WRITTEN), 0u) << seed;
            }
        }
    }
}

}  // namespace
