/*
 * Checks the low-level field readers on hand-built records: ReadUnicodeString for BIFF8 strings
 * that may run on into CONTINUE records, and ReadByteString for code-page text through CTextCodec.
 * It also checks the boolean and error-code tables and the text of cell and area references
 * rendered from formula operands. Each case wraps its bytes in RecordOverBytes, calls one reader,
 * and compares the result, the decoded text and how many bytes stay unread in the current record.
 */
#include "recovery/FieldRead.h"

#include <gtest/gtest.h>

#include "biff/ErrorCodes.h"
#include "recovery/TextCodec.h"
#include "support/BiffBuilder.h"

namespace {

struct StringCase {
    const char* name;
    ByteList bytes;
    bool ok;
    std::string text;
    // Bytes still unread in the record where reading stopped.
    uint32_t left;
};

TEST(ReadUnicodeString, DecodesCharactersAcrossContinueRecords) {
    // The count takes 2 bytes, then comes an option byte: bit 0 selects UTF-16, 0x08 adds a run
    // count and 0x04 adds a phonetic size. Each CONTINUE that resumes characters brings its own
    // option byte, so the width can change mid-string. In the 10-character case, 4 characters come
    // first and the CONTINUE holds its option byte, 6 UTF-16 characters and 7 filler bytes,
    // leaving 20 - 13 = 7. With option 0x0C, 2 runs of 4 bytes straddle the record end (5 + 3) and
    // 3 phonetic bytes follow, leaving "zz".
    const StringCase cases[] = {
        {"8-bit", Biff().Rec(REC_SST, U16(3), U8(0), "ABC").Bytes(), true, "ABC", 0},
        {"8-bit is ISO-8859-1", Biff().Rec(REC_SST, U16(2), U8(0), "\xE9\x80").Bytes(), true, "\u00E9\u0080", 0},
        {"16-bit keeps characters outside the BMP", Biff().Rec(REC_SST, U16(3), U8(1), Utf16(u"\u03A9\U0001F600")).Bytes(),
         true, "\u03A9\U0001F600", 0},
        {"16-bit ends at a zero character", Biff().Rec(REC_SST, U16(3), U8(1), Utf16({u"a\0b", 3})).Bytes(), true, "a", 0},
        {"empty", Biff().Rec(REC_SST, U16(0), U8(0), "x").Bytes(), true, "", 1},
        {"8-bit front, 16-bit rest in the CONTINUE",
         Biff().Rec(REC_SST, U16(10), U8(0), "abcd").Cont(U8(1), Utf16(u"efghij"), Fill(7, 0)).Bytes(), true,
         "abcdefghij", 20 - 13},
        {"16-bit front, 8-bit rest", Biff().Rec(REC_SST, U16(4), U8(1), Utf16(u"ab")).Cont(U8(0), "cd").Bytes(), true,
         "abcd", 0},
        {"surrogate pair cut by the record end",
         Biff().Rec(REC_SST, U16(3), U8(1), Utf16(u"a\xD83D")).Cont(U8(1), Utf16(u"\xDE00")).Bytes(), true,
         "a\U0001F600", 0},
        {"count whole from the CONTINUE", Biff().Rec(REC_SST, "z").Cont(U16(2), U8(0), "xy").Bytes(), true, "xy", 0},
        {"runs and phonetic data passed over across the record end",
         Biff().Rec(REC_SST, U16(2), U8(0x0C), U16(2), U32(3), "ab", Fill(5, 0xEE)).Cont(Fill(3, 0xEE), "PPP", "zz").Bytes(),
         true, "ab", 2},
        {"runs of a CONTINUE's own option byte",
         Biff().Rec(REC_SST, U16(4), U8(0), "ab").Cont(U8(0x08), U16(1), "cd", Fill(4, 0xEE)).Bytes(), true, "abcd", 0},
        {"characters cut without a CONTINUE", Biff().Rec(REC_SST, U16(5), U8(0), "ab").Rec(REC_NUMBER, "cde").Bytes(),
         false},
        {"phonetic block longer than the CONTINUE",
         Biff().Rec(REC_SST, U16(1), U8(0x04), U32(9), "a", "PP").Cont("PPP").Bytes(), false},
        {"file ends inside 16-bit characters: text ends early", Biff().RecLen(REC_SST, 9, U16(3), U8(1), Utf16(u"ab")).Bytes(),
         true, "ab", 0},
        {"file ends inside 8-bit characters: spaces", Biff().RecLen(REC_SST, 8, U16(5), U8(0), "ab").Bytes(), true,
         "ab   ", 0},
        {"count 65535 at the end of the file", Biff().Rec(REC_SST, U16(0xFFFF), U8(1)).Bytes(), false},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(c.bytes);
        // The text starts non-empty, so a reader that kept or appended to old contents would fail
        // the comparison.
        std::string text = "stale";
        // 2 is the byte size of the character count.
        EXPECT_EQ(ReadUnicodeString(r.rd, 2, text), c.ok) << c.name;
        // On failure neither the text nor the position is checked.
        if (!c.ok) continue;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(r.rd.Left(), c.left) << c.name;
    }
}

TEST(ReadUnicodeString, OneByteCount) {
    // A one-byte count of 2, option 0, then the two characters.
    const ByteList bytes = Biff().Rec(REC_BOUNDSHEET, U8(2), U8(0), "S1").Bytes();
    RecordOverBytes r(bytes);
    std::string text;
    EXPECT_TRUE(ReadUnicodeString(r.rd, 1, text));
    EXPECT_EQ(text, "S1");
    EXPECT_TRUE(r.rd.AtEnd());
}

TEST(ReadUnicodeString, EndlessContinueChainEndsAtTheFileEnd) {
    // Each CONTINUE holds only an option byte, so no character ever arrives; without a
    // bounded loop this would recurse once per record.
    for (const uint8_t option : {uint8_t(0), uint8_t(1), uint8_t(0x0C)}) {
        Biff chain;
        // Count 5 and an 8-bit option byte, but no character bytes.
        chain.Rec(REC_SST, U16(5), U8(0));
        for (int i = 0; i < 200000; ++i) chain.Cont(U8(option));
        RecordOverBytes r(chain.Bytes());
        std::string text;
        // The reader runs out at the end of the file and reports failure.
        EXPECT_FALSE(ReadUnicodeString(r.rd, 2, text)) << int(option);
    }
}

TEST(ReadByteString, DecodesTheWorkbookCodePage) {
    // Cases with code page 0 keep the codec's default, Windows-1252, where 0x80 is the euro sign.
    // The 2-byte-length form reads on into a CONTINUE without any option byte: 3 + 3 characters,
    // leaving "x". When the file ends early, the text is padded with spaces to its full length yet
    // the call still fails. When no usable CONTINUE holds the rest, the text is left empty.
    const struct {
        const char* name;
        uint16_t codePage;
        uint8_t lengthSize;
        ByteList bytes;
        bool ok;
        std::string text;
        uint32_t left;
    } cases[] = {
        {"Windows-1252 by default", 0, 1, Biff().Rec(REC_LABEL, U8(6), "caf\xE9 \x80").Bytes(), true, "caf\u00E9 \u20AC", 0},
        {"Cyrillic", 1251, 1, Biff().Rec(REC_LABEL, U8(3), "\xCF\xF0\xE8").Bytes(), true, "\u041F\u0440\u0438", 0},
        {"Shift JIS", 932, 1, Biff().Rec(REC_LABEL, U8(4), "\x93\xFA\x96\x7B").Bytes(), true, "\u65E5\u672C", 0},
        {"cut Shift JIS sequence", 932, 1, Biff().Rec(REC_LABEL, U8(2), "a\x93").Bytes(), true, "a\uFFFD", 0},
        {"2-byte length, characters split over a CONTINUE", 0, 2,
         Biff().Rec(REC_LABEL, U16(6), "abc").Cont("def", "x").Bytes(), true, "abcdef", 1},
        {"file ends: full length, spaces", 0, 2, Biff().RecLen(REC_LABEL, 7, U16(5), "ab").Bytes(), false, "ab   "},
        {"no CONTINUE for the rest", 0, 2, Biff().Rec(REC_LABEL, U16(5), "abc").Rec(REC_NUMBER, "de").Bytes(), false,
         ""},
        {"CONTINUE too short for the rest", 0, 2, Biff().Rec(REC_LABEL, U16(6), "abc").Cont("de").Bytes(), false, ""},
    };
    for (const auto& c : cases) {
        CTextCodec codec;
        if (c.codePage != 0) {
            // SelectCodePage answers with the page it actually uses, so a mismatch means the page
            // is not supported.
            ASSERT_EQ(codec.SelectCodePage(c.codePage), c.codePage) << c.name;
        }
        RecordOverBytes r(c.bytes);
        std::string text;
        EXPECT_EQ(ReadByteString(r.rd, c.lengthSize, text, codec), c.ok) << c.name;
        // The text is compared even on failure, so what is left in it then is part of the expected
        // behaviour.
        EXPECT_EQ(text, c.text) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.rd.Left(), c.left) << c.name;
        }
    }
}

TEST(TextCodec, CodePagesItCannotConvertStayWindows1252) {
    const struct {
        uint16_t asked, used;
    } cases[] = {{1251, 1251}, {932, 932}, {936, 936}, {1250, 1250}, {367, 367},   {10000, 10000},
                 {32768, 32768}, {10029, 10029}, {1252, 1252}, {1200, 1252}, {32769, 1252}, {4242, 1252}, {0, 1252}};
    for (const auto& c : cases) {
        CTextCodec codec;
        // Selecting 1251 first shows that an unsupported page falls back to 1252 rather than
        // keeping the previous page.
        codec.SelectCodePage(1251);
        EXPECT_EQ(codec.SelectCodePage(c.asked), c.used) << c.asked;
        EXPECT_EQ(codec.CodePage(), c.used) << c.asked;
    }
    CTextCodec mac;
    mac.SelectCodePage(10000);
    const uint8_t macBytes[] = {0x80, 0x8A};
    // Under code page 10000, bytes 0x80 and 0x8A decode to Ä and ä.
    EXPECT_EQ(mac.Decode(macBytes), "\u00C4\u00E4");
}

TEST(TextCodec, Utf16LoneSurrogatesBecomeReplacementCharacters) {
    // A high surrogate with no low one, and a lone low surrogate, each become U+FFFD, while a
    // proper pair for U+10FFFF is kept.
    EXPECT_EQ(Utf16ToUtf8(u"\xD800" u"a"), "\uFFFDa");
    EXPECT_EQ(Utf16ToUtf8(u"a\xDC00"), "a\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(u"\U0010FFFF"), "\U0010FFFF");
}

TEST(ValueText, BooleansAndErrorCodes) {
    const std::pair<uint8_t, const char*> errors[] = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"},
                                                      {0x17, "#REF!"},  {0x1D, "#NAME?"},  {0x24, "#NUM!"},
                                                      {0x2A, "#N/A"}};
    // All 256 byte values are tried: only the seven listed codes are error codes and only 0 and 1
    // are boolean bytes, and every other byte gives empty text.
    for (int b = 0; b < 256; ++b) {
        std::string want;
        for (const auto& [code, text] : errors)
            if (code == b) want = text;
        EXPECT_EQ(IsErrorValueCode(uint8_t(b)), !want.empty()) << b;
        EXPECT_EQ(ErrorValueText(uint8_t(b)), want) << b;
        EXPECT_EQ(IsBoolByte(uint8_t(b)), b <= 1) << b;
        EXPECT_EQ(BoolText(uint8_t(b)), b == 0 ? "FALSE" : b == 1 ? "TRUE" : "") << b;
    }
}

TEST(ReferenceText, Cells) {
    // Arguments are the 0-based column and row, then the column-relative and row-relative flags,
    // and a relative part loses its $. The last case shows that rows wrap at 65536: 65540 becomes
    // row index 4, printed as 5.
    EXPECT_EQ(CellRefText(2, 9, false, false), "$C$10");
    EXPECT_EQ(CellRefText(2, 9, true, true), "C10");
    EXPECT_EQ(CellRefText(0, 65535, true, false), "A$65536");
    EXPECT_EQ(CellRefText(1, 65536 + 4, false, true), "$B5");
}

TEST(RenderRef, OperandLayoutsFlagsAndWrapAround) {
    // BIFF8 operands are a row word and a column word whose top two bits are flags: 0x8000 marks
    // the row relative and 0x4000 the column. BIFF5 and BIFF3 put these flags in the row word
    // above a 14-bit row and use one byte for the column. In relative mode a relative part is a
    // signed offset from the base: row 0xFFFF is -1, so base row 10 gives index 9, printed as 10.
    // In BIFF3, both the 14-bit row and the column byte 0xFF are -1, so base (1, 1) gives A1.
    // Outside relative mode the bits are printed as stored, so 0x3FFF is row 16384.
    const struct {
        const char* name;
        uint8_t version;
        ByteList operand;
        bool relativeMode;
        uint16_t baseRow, baseColumn;
        std::string want;
    } cases[] = {
        {"BIFF8 absolute", BIFF_80, Join(U16(9), U16(2)), false, 0, 0, "$C$10"},
        {"BIFF8 flags in the column field", BIFF_80, Join(U16(9), U16(0xC002)), false, 0, 0, "C10"},
        {"BIFF8 offsets kept as stored outside relative mode", BIFF_80, Join(U16(0xFFFF), U16(0xC000)), false, 0, 0,
         "A65536"},
        {"BIFF8 row offset -1 from base row 10", BIFF_80, Join(U16(0xFFFF), U16(0x8000)), true, 10, 0, "$A10"},
        {"BIFF8 column wraps at 256", BIFF_80, Join(U16(0), U16(0x40FF)), true, 0, 1, "A$1"},
        {"BIFF8 absolute parts ignore the base", BIFF_80, Join(U16(4), U16(3)), true, 10, 10, "$D$5"},
        {"BIFF5 flags in the row field", BIFF_50, Join(U16(0xBFFF), U8(2)), true, 5, 0, "$C5"},
        {"BIFF5 row bits outside relative mode", BIFF_50, Join(U16(0xBFFF), U8(2)), false, 5, 0, "$C16384"},
        {"BIFF3 row wraps at 16384", BIFF_30, Join(U16(0xFFFF), U8(0xFF)), true, 1, 1, "A1"},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(Biff().Rec(REC_FORMULA, c.operand).Bytes());
        std::string text;
        EXPECT_TRUE(RenderRef(r.rd, c.version, text, c.relativeMode, c.baseRow, c.baseColumn)) << c.name;
        EXPECT_EQ(text, c.want) << c.name;
        // The reader must consume exactly the operand.
        EXPECT_TRUE(r.rd.AtEnd()) << c.name;
    }
}

TEST(RenderArea, OperandLayoutsAndCorners) {
    // BIFF8 areas hold first row, last row, first column and last column as words. BIFF7 and BIFF4
    // hold two flagged row words, then two column bytes. In the corner case with base row 2 and
    // base column 3, the first corner has relative row 1, giving index 3, and absolute column 0,
    // so it prints $A4. The second corner has row -1, giving index 1, and column 1 + 3 = 4, so it
    // prints E2.
    const struct {
        const char* name;
        uint8_t version;
        ByteList operand;
        bool relativeMode;
        uint16_t baseRow, baseColumn;
        std::string want;
    } cases[] = {
        {"BIFF8", BIFF_80, Join(U16(0), U16(3), U16(0xC000), U16(1)), false, 0, 0, "A1:$B$4"},
        {"BIFF7", BIFF_70, Join(U16(0xC000), U16(3), U8(0), U8(1)), false, 0, 0, "A1:$B$4"},
        {"BIFF8 each corner its own flags", BIFF_80, Join(U16(1), U16(0xFFFF), U16(0x8000), U16(0xC001)), true, 2, 3,
         "$A4:E2"},
        {"BIFF4 wrap-around", BIFF_40, Join(U16(0xFFFF), U16(0x0002), U8(0xFF), U8(1)), true, 1, 1, "A1:$B$3"},
    };
    for (const auto& c : cases) {
        RecordOverBytes r(Biff().Rec(REC_FORMULA, c.operand).Bytes());
        std::string text;
        EXPECT_TRUE(RenderArea(r.rd, c.version, text, c.relativeMode, c.baseRow, c.baseColumn)) << c.name;
        EXPECT_EQ(text, c.want) << c.name;
        EXPECT_TRUE(r.rd.AtEnd()) << c.name;
    }
}

TEST(RenderRef, ShortOperandFails) {
    for (const uint8_t version : {uint8_t(BIFF_80), uint8_t(BIFF_50)}) {
        // The FORMULA record holds only 2 operand bytes and the next record is a NUMBER, not a
        // CONTINUE, so both renderers must fail in either layout.
        const ByteList bytes = Biff().Rec(REC_FORMULA, U16(1)).Rec(REC_NUMBER, U16(1), U16(1)).Bytes();
        std::string text;
        RecordOverBytes ref(bytes);
        EXPECT_FALSE(RenderRef(ref.rd, version, text, false, 0, 0)) << int(version);
        RecordOverBytes area(bytes);
        EXPECT_FALSE(RenderArea(area.rd, version, text, false, 0, 0)) << int(version);
    }
}

}  // namespace
