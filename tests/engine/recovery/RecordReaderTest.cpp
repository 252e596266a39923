/*
 * Tests the record reader over streams laid out with the Biff builder, where the reader starts
 * just past the first record's four-byte header. Reads, skips and look-aheads may continue into a
 * following CONTINUE record, either splitting a field at the boundary or taking it whole from the
 * CONTINUE, and they fail when another record follows or the file is cut short. Further cases
 * cover the stack of saved places, the scoped mark and entering a record by its offset.
 */
#include "recovery/RecordReader.h"

#include <gtest/gtest.h>

#include "support/BiffBuilder.h"

namespace {

/// A field of size bytes read or passed over in mode from the start of the first record.
struct SpanCase {
    const char* name;
    ByteList bytes;
    uint32_t size;
    SpanMode mode;
    bool ok;
    std::string want;  // what Bytes delivers
    // Position counts from the start of the whole byte stream, headers included, and Left is what
    // remains of the record or CONTINUE being read.
    uint32_t leftAfter, positionAfter;
};

TEST(RecordReaderBytes, CrossesOneRecordBoundaryAsTheModeSays) {
    // Worked layout for the split cases: "ab" sits at 4-5, the CONTINUE header at 6-9 and "cdef"
    // at 10-13. A split read of 4 ends at 12 with 2 left, while a whole read of 3 leaves "ab"
    // unread and ends at 13 with 1 left.
    const SpanCase cases[] = {
        {"inside the record", Biff().Rec(1, "abcdef").Bytes(), 4, SPAN_SPLIT, true, "abcd", 2, 8},
        {"exactly to the end", Biff().Rec(1, "abcd").Bytes(), 4, SPAN_WHOLE, true, "abcd", 0, 8},
        {"split: front from the record", Biff().Rec(1, "ab").Cont("cdef").Bytes(), 4, SPAN_SPLIT, true,
         "abcd", 2, 12},
        {"whole: all from the CONTINUE", Biff().Rec(1, "ab").Cont("cdef").Bytes(), 3, SPAN_WHOLE, true, "cde",
         1, 13},
        {"another record follows", Biff().Rec(1, "ab").Rec(2, "cdef").Bytes(), 4, SPAN_SPLIT, false},
        {"CONTINUE too short", Biff().Rec(1, "ab").Cont("c").Raw("dddd").Bytes(), 4, SPAN_SPLIT, false},
        {"file ends inside the field", Biff().RecLen(1, 6, "ab").Bytes(), 4, SPAN_SPLIT, false},
        {"file ends inside the next header", Biff().Rec(1, "ab").Raw(U16(REC_CONTINUE)).Bytes(), 4,
         SPAN_SPLIT, false},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(c.bytes);
        std::string got(c.size, '\0');
        const bool ok = r.rd.Bytes({reinterpret_cast<uint8_t*>(got.data()), got.size()}, c.mode);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The contents and the place are checked only for a read that was meant to succeed and
        // did; an unexpected failure has already been reported above.
        if (!c.ok || !ok) continue;
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(r.rd.Left(), c.leftAfter) << c.name;
        EXPECT_EQ(r.rd.Position(), c.positionAfter) << c.name;
    }
}

TEST(RecordReaderSkip, CrossesOneRecordBoundaryAsTheModeSays) {
    const ByteList split = Biff().Rec(1, "ab").Cont("cdefgh").Bytes();
    // Here "cdefgh" sits at 10-15. A split skip of 4 takes 2 + 2 bytes and ends at 12 with 4 left,
    // a whole skip of 4 passes "ab" and ends at 14 with 2 left, and 9 needs more than the 8 bytes
    // available.
    const SpanCase cases[] = {
        {"inside the record", split, 1, SPAN_SPLIT, true, "", 1, 5},
        {"split: the record's end counts", split, 4, SPAN_SPLIT, true, "", 4, 12},
        {"whole: passes the record's end", split, 4, SPAN_WHOLE, true, "", 2, 14},
        {"rest longer than the CONTINUE", split, 9, SPAN_SPLIT, false},
        {"no CONTINUE", Biff().Rec(1, "ab").Rec(2, "cdef").Bytes(), 3, SPAN_SPLIT, false},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(c.bytes);
        EXPECT_EQ(r.rd.Skip(c.size, c.mode), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(r.rd.Left(), c.leftAfter) << c.name;
        EXPECT_EQ(r.rd.Position(), c.positionAfter) << c.name;
    }
}

TEST(RecordReaderFields, LittleEndianAndSplitOverAContinue) {
    // -2.5 is 00 00 00 00 00 00 04 C0.
    RecordOverBytes r(Biff()
                          .Rec(1, U8(0xFE), U16(0xBEEF), U32(0x01020304), Fill(4, 0))
                          .Cont(U16(0), U8(4), U8(0xC0))
                          .Bytes());
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    double f64 = 0;
    // The first 1 + 2 + 4 bytes fill seven of the record's eleven, so the double begins with the
    // record's last four zero bytes and takes its other four from the CONTINUE.
    ASSERT_TRUE(r.rd.U8(u8) && r.rd.U16(u16) && r.rd.U32(u32) && r.rd.F64(f64));
    EXPECT_EQ(u8, 0xFE);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(f64, -2.5) << "the double's front in the record, its back in the CONTINUE";
    EXPECT_TRUE(r.rd.AtEnd());
    EXPECT_FALSE(r.rd.U8(u8)) << "nothing follows";
}

TEST(RecordReaderFits, LooksIntoTheContinueWithoutMoving) {
    // Every case starts at position 4 with 3 bytes left, and Fits must leave both values as they
    // were, whatever it answers.
    const struct {
        const char* name;
        ByteList bytes;
        uint32_t size;
        bool fits;
    } cases[] = {
        {"within the record", Biff().Rec(1, "abc").Bytes(), 3, true},
        {"rest in the CONTINUE", Biff().Rec(1, "abc").Cont("de").Bytes(), 5, true},
        {"CONTINUE too short", Biff().Rec(1, "abc").Cont("de").Bytes(), 6, false},
        {"another record follows", Biff().Rec(1, "abc").Rec(2, "defg").Bytes(), 4, false},
        {"file ends", Biff().Rec(1, "abc").Bytes(), 4, false},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(c.bytes);
        EXPECT_EQ(r.rd.Fits(c.size), c.fits) << c.name;
        EXPECT_EQ(r.rd.Position(), 4u) << c.name;
        EXPECT_EQ(r.rd.Left(), 3u) << c.name;
    }
}

TEST(RecordReaderInRecord, StopsAtTheRecordEndAndAtTheFileEnd) {
    const struct {
        const char* name;
        ByteList bytes;
        size_t size;
        uint32_t given;
        std::string want;
    } cases[] = {
        {"all asked for", Biff().Rec(1, "abcd").Bytes(), 3, 3, "abc"},
        {"the record ends first", Biff().Rec(1, "ab").Cont("cd").Bytes(), 4, 2, "ab.."},
        {"the file ends first: the record's count goes", Biff().RecLen(1, 4, "ab").Bytes(), 4, 4, "ab.."},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(c.bytes);
        // The dots show which bytes were left untouched: ReadInRecord stops at the current
        // record's end without entering a CONTINUE. In the last case the header claims 4 bytes but
        // only 2 exist, and the returned count is still the header's 4.
        std::string got(c.size, '.');
        EXPECT_EQ(r.rd.ReadInRecord({reinterpret_cast<uint8_t*>(got.data()), got.size()}), c.given) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(RecordReaderEnterContinue, PassesTheRestOfTheRecord) {
    const struct {
        const char* name;
        ByteList bytes;
        bool ok;
        uint32_t leftAfter;
    } cases[] = {
        {"CONTINUE follows", Biff().Rec(1, "ab").Cont("xyz").Bytes(), true, 3},
        {"another record follows", Biff().Rec(1, "ab").Rec(2, "xyz").Bytes(), false},
        {"file ends", Biff().Rec(1, "ab").Bytes(), false},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(c.bytes);
        // The record occupies 0-5 and the CONTINUE header 6-9, so after the record's two unread
        // bytes are dropped, the reader stands at 10.
        EXPECT_EQ(r.rd.EnterContinue(), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(r.rd.Left(), c.leftAfter) << c.name;
        EXPECT_EQ(r.rd.Position(), 10u) << c.name;
        EXPECT_EQ(r.rd.Header().type, 1) << c.name << ": still the record that was begun";
    }
}

TEST(RecordReaderStack, PopRestoresPlaceLeftAndRecord) {
    // Records start at 0 (type 1, "ab"), 6 (CONTINUE, "cdef") and 14 (type 7, "xy"). After reading
    // 'a' the reader is at 5 with 1 left, and Skip(3) takes 1 + 2 bytes to reach 12; the pops undo
    // these places in reverse order.
    const ByteList bytes = Biff().Rec(1, "ab").Cont("cdef").Rec(7, "xy").Bytes();
    RecordOverBytes r(bytes);
    uint8_t b = 0;
    ASSERT_TRUE(r.rd.U8(b));
    r.rd.PushPosition();
    ASSERT_TRUE(r.rd.Skip(3));
    r.rd.PushPosition();
    ASSERT_TRUE(r.rd.EnterRecordAt(14));
    EXPECT_EQ(r.rd.Header().type, 7);
    EXPECT_EQ(r.rd.Left(), 2u);
    r.rd.PopPosition();
    EXPECT_EQ(r.rd.Header().type, 1) << "the record being read comes back";
    EXPECT_EQ(r.rd.Position(), 12u);
    EXPECT_EQ(r.rd.Left(), 2u) << "bytes left of the CONTINUE record";
    r.rd.PopPosition();
    EXPECT_EQ(r.rd.Position(), 5u);
    EXPECT_EQ(r.rd.Left(), 1u);
    ASSERT_TRUE(r.rd.U8(b));
    EXPECT_EQ(b, 'b');
}

TEST(RecordReaderStack, PopKeepingLeftLeavesTheSecondPlaceConsumed) {
    // Tokens "ab" and their extra data "cd" share the record's four bytes.
    RecordOverBytes r(Biff().Rec(1, "abcd").Bytes());
    r.rd.PushPosition();
    r.rd.Seek(6);
    ASSERT_TRUE(r.rd.Skip(2));
    // The place goes back to 4, but Left stays at the 2 reached after the skip at 6, so only two
    // bytes can still be read before AtEnd.
    r.rd.PopPositionKeepingLeft();
    EXPECT_EQ(r.rd.Position(), 4u);
    EXPECT_EQ(r.rd.Left(), 2u);
    ASSERT_TRUE(r.rd.Skip(2));
    EXPECT_TRUE(r.rd.AtEnd());
}

TEST(RecordReaderMark, RestoresWhenItGoes) {
    RecordOverBytes r(Biff().Rec(1, "abcd").Bytes());
    {
        // The mark keeps the place it was built at and puts it back when it leaves scope, which
        // undoes the Skip(3).
        const CReaderMark mark(r.rd);
        ASSERT_TRUE(r.rd.Skip(3));
    }
    EXPECT_EQ(r.rd.Position(), 4u);
    EXPECT_EQ(r.rd.Left(), 4u);
}

TEST(RecordReaderEnterRecordAt, ReadsTheHeaderThere) {
    // Record 1 occupies 0-5 and record 9 occupies 6-12 with its data from 10, followed by two
    // bytes at 13 that cannot hold a four-byte header.
    const ByteList bytes = Biff().Rec(1, "ab").Rec(9, "xyz").Raw(U16(3)).Bytes();
    RecordOverBytes r(bytes, 0, true);
    ASSERT_TRUE(r.rd.EnterRecordAt(6));
    EXPECT_EQ(r.rd.Header().type, 9);
    EXPECT_FALSE(r.rd.Header().chained) << "a record found by position proves no chain";
    EXPECT_EQ(r.rd.Left(), 3u);
    EXPECT_EQ(r.rd.Position(), 10u);
    EXPECT_FALSE(r.rd.EnterRecordAt(13)) << "the file ends inside the header";
}

}  // namespace
