/*
 * Feeds hand-built BIFF record streams to the workbook builder's OBJ, TXO and NOTE handlers and
 * checks which comments land on the sheet. The helpers build record bodies, and FeedStream walks
 * the stream's headers and calls the matching handler with a reader marked as chained, so each
 * handler pulls in the CONTINUE records behind its own record. BIFF8 notes find their text through
 * the object id that OBJ and NOTE share, while BIFF2-BIFF7 notes carry their text in NOTE records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff/RecordIds.h"
#include "engine/recovery/BuilderFixture.h"
#include "support/BiffBuilder.h"

namespace {

using Handler = bool (CWorkbookBuilder::*)(CRecordReader&);

/// OBJ of a drawing object: its common part (type and id), then the end subrecord.
ByteList Obj(uint16_t type, uint16_t id) {
    // Only type and id vary between cases: the note cases use type 0x19, and a type-6 object
    // yields no comment.
    return Join(U16(0x0015), U16(0x0012), U16(type), U16(id), U16(0x4011), Fill(12, 0), U16(0), U16(0));
}
/// TXO announcing text characters and formatting runs of runBytes.
ByteList Txo(uint16_t chars, uint16_t runBytes = 16) {
    // The default of 16 matches Runs(), which is 2+2+4+2+2+4 bytes; the empty text box passes 0
    // and is followed by no CONTINUE at all.
    return Join(U16(0x0212), U16(0), Fill(6, 0), U16(chars), U16(runBytes), U32(0));
}
/// The formatting runs behind a text box's characters.
ByteList Runs() {
    return Join(U16(0), U16(0), U32(0), U16(1), U16(0), U32(0));
}
/// BIFF8 NOTE naming object id, by author (written as 8-bit characters), padded.
ByteList Note8(uint16_t row, uint16_t column, uint16_t id, std::string_view author, uint16_t options = 0) {
    // options is 0 unless a case sets it, either to mark a note as always shown or to set reserved
    // bits, which makes the builder keep no comment.
    return Join(U16(row), U16(column), U16(options), U16(id), U16(uint16_t(author.size())), U8(0),
                Chars(author), U8(0));
}
/// BIFF2-BIFF7 NOTE: the whole text's length, then the characters this record holds.
ByteList Note7(uint16_t row, uint16_t column, uint16_t length, std::string_view chars) {
    // In a text spread over several NOTE records, the first gives the total length and each
    // following one, with row 0xFFFF, gives the count it holds.
    return Join(U16(row), U16(column), U16(length), Chars(chars));
}

// Returns nullptr for every other type, and FeedStream passes such records over without reading
// them.
Handler HandlerOf(uint16_t type) {
    switch (type) {
        case REC_OBJ:
            return &CWorkbookBuilder::ReadObject;
        case REC_TXO:
            return &CWorkbookBuilder::ReadTextObject;
        case REC_NOTE:
            return &CWorkbookBuilder::ReadNote;
        default:
            return nullptr;
    }
}

/// Hands every OBJ, TXO and NOTE of a stream of records to its handler, in order, as records
/// of an intact chain; CONTINUE records are left to the handlers.
void FeedStream(CBuilderFixture& f, const ByteList& bytes) {
    // Each header is a little-endian type and length, so the next record starts 4 + length bytes
    // on; the loop stops once fewer than four bytes are left for a header.
    for (uint32_t at = 0; at + 4 <= bytes.size(); at += 4 + uint32_t(bytes[at + 2] | bytes[at + 3] << 8)) {
        const uint16_t type = uint16_t(bytes[at] | bytes[at + 1] << 8);
        if (HandlerOf(type) == nullptr) continue;
        // The true argument presents the record as reached through an intact chain, as a scan of a
        // sound stream would deliver it.
        RecordOverBytes over(bytes, at, true);
        (f.builder.*HandlerOf(type))(over.rd);
    }
}

struct Comment {
    uint32_t row, column;
    std::string text, author;
    bool shown = false;
};

// The vector follows the iteration order of Comments(), and each case's want list is written in
// that order.
std::vector<Comment> CommentsOf(const CBuilderFixture& f) {
    std::vector<Comment> comments;
    for (const auto& [key, c] : f.Sheet(0).Comments())
        comments.push_back({c.row, c.column, c.text, c.author, c.shown});
    return comments;
}

TEST(NoteRecords, CommentsComeWithTheirTexts) {
    // The 2148 characters are split so that the first BIFF7 NOTE holds 2048 and a continuation
    // NOTE holds 100, which together make the total the first record announces.
    const std::string longText(2048 + 100, 'x');
    // An empty want list means no comment may be kept; for example, a continuation claiming 101
    // characters gives 2048 + 101 = 2149 against a total of 2148.
    const struct {
        const char* name;
        ByteList stream;
        std::vector<Comment> want;
    } cases[] = {
        {"BIFF8: the text box of the note's object",
         Biff()
             .Rec(REC_OBJ, Obj(0x19, 7))
             .Rec(REC_TXO, Txo(5))
             .Cont(U8(0), Chars("Hello"))
             .Cont(Runs())
             .Rec(REC_NOTE, Note8(2, 3, 7, "Ann"))
             .Bytes(),
         {{2, 3, "Hello", "Ann"}}},
        {"BIFF8: 16-bit text going on in a second CONTINUE record",
         Biff()
             .Rec(REC_OBJ, Obj(0x19, 1))
             .Rec(REC_TXO, Txo(4))
             .Cont(U8(1), Utf16(u"\u00e9t"))
             .Cont(U8(0), Chars("e!"))
             .Cont(Runs())
             .Rec(REC_NOTE, Note8(0, 0, 1, ""))
             .Bytes(),
         {{0, 0, "\xc3\xa9te!", ""}}},
        {"BIFF8: two notes, their objects in another order",
         Biff()
             .Rec(REC_OBJ, Obj(0x19, 2))
             .Rec(REC_TXO, Txo(1))
             .Cont(U8(0), Chars("b"))
             .Cont(Runs())
             .Rec(REC_OBJ, Obj(0x19, 1))
             .Rec(REC_TXO, Txo(1))
             .Cont(U8(0), Chars("a"))
             .Cont(Runs())
             .Rec(REC_NOTE, Note8(0, 0, 1, ""))
             .Rec(REC_NOTE, Note8(1, 0, 2, ""))
             .Bytes(),
         {{0, 0, "a", ""}, {1, 0, "b", ""}}},
        {"BIFF8: an empty text box",
         Biff()
             .Rec(REC_OBJ, Obj(0x19, 3))
             .Rec(REC_TXO, Txo(0, 0))
             .Rec(REC_NOTE, Note8(4, 4, 3, "Bo"))
             .Bytes(),
         {{4, 4, "", "Bo"}}},
        // A text box of another object (here a text box shape, type 6) is no note's text.
        {"BIFF8: the object named is no note",
         Biff()
             .Rec(REC_OBJ, Obj(0x06, 7))
             .Rec(REC_TXO, Txo(2))
             .Cont(U8(0), Chars("no"))
             .Cont(Runs())
             .Rec(REC_NOTE, Note8(2, 3, 7, "Ann"))
             .Bytes(),
         {}},
        {"BIFF8: the note's object was lost", Biff().Rec(REC_NOTE, Note8(2, 3, 9, "Ann")).Bytes(), {}},
        {"BIFF8: a note always shown, in a hidden row",
         Biff()
             .Rec(REC_OBJ, Obj(0x19, 7))
             .Rec(REC_TXO, Txo(1))
             .Cont(U8(0), Chars("x"))
             .Cont(Runs())
             .Rec(REC_NOTE, Note8(2, 3, 7, "Ann", 0x0082))
             .Bytes(),
         {{2, 3, "x", "Ann", true}}},
        {"BIFF8: reserved option bits set",
         Biff()
             .Rec(REC_OBJ, Obj(0x19, 7))
             .Rec(REC_TXO, Txo(1))
             .Cont(U8(0), Chars("x"))
             .Cont(Runs())
             .Rec(REC_NOTE, Note8(2, 3, 7, "Ann", 0x4000))
             .Bytes(),
         {}},
        {"BIFF8: the text's CONTINUE record is missing",
         Biff().Rec(REC_OBJ, Obj(0x19, 7)).Rec(REC_TXO, Txo(5)).Rec(REC_NOTE, Note8(2, 3, 7, "Ann")).Bytes(),
         {}},
        {"BIFF7: the text in the record",
         Biff().Rec(REC_NOTE, Note7(5, 1, 3, "abc")).Bytes(),
         {{5, 1, "abc", ""}}},
        {"BIFF7: a long text going on in NOTE records marked by row 0xFFFF",
         Biff()
             .Rec(REC_NOTE, Note7(0, 2, uint16_t(longText.size()), longText.substr(0, 2048)))
             .Rec(REC_NOTE, Note7(0xFFFF, 0, 100, longText.substr(2048)))
             .Bytes(),
         {{0, 2, longText, ""}}},
        {"BIFF7: the rest of a long text is missing",
         Biff().Rec(REC_NOTE, Note7(0, 2, uint16_t(longText.size()), longText.substr(0, 2048))).Bytes(),
         {}},
        {"BIFF7: a continuation claiming more than the text has left",
         Biff()
             .Rec(REC_NOTE, Note7(0, 2, uint16_t(longText.size()), longText.substr(0, 2048)))
             .Rec(REC_NOTE, Note7(0xFFFF, 0, 101, longText.substr(2048) + "y"))
             .Bytes(),
         {}},
        {"BIFF7: a length the record does not hold", Biff().Rec(REC_NOTE, Note7(5, 1, 4, "abc")).Bytes(), {}},
        {"BIFF7: a column past the sheet", Biff().Rec(REC_NOTE, Note7(5, 256, 3, "abc")).Bytes(), {}},
    };
    for (const auto& c : cases) {
        CBuilderFixture f;
        f.builder.StartSheet("S", 0, false);
        FeedStream(f, c.stream);
        const std::vector<Comment> got = CommentsOf(f);
        // A count mismatch ends the whole test here, before the index loop could read past the
        // shorter vector.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].row, c.want[i].row) << c.name;
            EXPECT_EQ(got[i].column, c.want[i].column) << c.name;
            EXPECT_EQ(got[i].text, c.want[i].text) << c.name;
            EXPECT_EQ(got[i].author, c.want[i].author) << c.name;
            EXPECT_EQ(got[i].shown, c.want[i].shown) << c.name;
        }
    }
}

TEST(NoteRecords, TextsBelongToTheSheetTheyStandIn) {
    // Object ids start again in every sheet: without the reset, the second sheet's note
    // would take the first sheet's text.
    CBuilderFixture f;
    // The numbers 600 and 900 are passed again to the StartSheet calls below, and Sheet(0) and
    // Sheet(1) at the end are these two sheets.
    CBuilderTestAccess::SetSheetList(f.builder, {{"One", 600}, {"Two", 900}});
    f.builder.StartSheet("", 600, true);
    FeedStream(f, Biff()
                      .Rec(REC_OBJ, Obj(0x19, 1))
                      .Rec(REC_TXO, Txo(3))
                      .Cont(U8(0), Chars("old"))
                      .Cont(Runs())
                      .Bytes());
    f.builder.StartSheet("", 900, true);
    // This NOTE names id 1, the same id as the first sheet's object, yet this sheet has no object
    // of its own.
    FeedStream(f, Biff().Rec(REC_NOTE, Note8(0, 0, 1, "")).Bytes());
    // The first sheet has text but no NOTE, and the second has a NOTE but no text, so neither may
    // gain a comment.
    EXPECT_TRUE(f.Sheet(0).Comments().empty());
    EXPECT_TRUE(f.Sheet(1).Comments().empty());
}

}  // namespace
