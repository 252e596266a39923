#include "entry/DecryptStream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/EncryptedWorkbook.h"
#include "support/TestFiles.h"

namespace {

ByteList Bof8(uint16_t substream) {
    return Join(U16(0x0600), U16(substream), Fill(12, 0));
}

/// A BIFF8 workbook stream encrypted with RC4: globals with the records that stay clear,
/// then a worksheet with enough NUMBER records to span several 1024-byte RC4 blocks.
ByteList PlainRc4Stream() {
    Biff b;
    b.Rec(0x0809, Bof8(0x0005)).Rec(0x002F, Rc4FilePassData()).Rec(0x00E1, U16(1200)).Rec(0x0042, U16(1252));
    b.Rec(0x0085, U32(0x1234), U8(0), U8(0), U8(2), U8(0), "S1").Rec(0x000A);
    b.Rec(0x0809, Bof8(0x0010));
    for (uint16_t row = 0; row < 200; ++row) b.Rec(0x0203, U16(row), U16(0), U16(15), F64(row + 0.5));
    b.Rec(0x000A);
    return b.Bytes();
}

/// Where each record of a stream of whole records starts.
std::vector<uint32_t> RecordStarts(const ByteList& stream) {
    std::vector<uint32_t> starts;
    for (uint32_t pos = 0; pos + 4 <= stream.size(); pos += 4 + (stream[pos + 2] | stream[pos + 3] << 8))
        starts.push_back(pos);
    return starts;
}

CFilePass Rc4Pass() {
    return *ParseFilePass(Rc4FilePassData());
}

/// What DecryptStream writes for stream.
ByteList Decrypted(const ByteList& stream, CStreamCipher& cipher) {
    CScratchDir dir;
    WriteBytes(dir.File("in"), stream);
    CFileEx reader;
    EXPECT_TRUE(reader.Open(dir.File("in")));
    COutputFile out;
    EXPECT_TRUE(out.Open(dir.File("out")));
    EXPECT_TRUE(DecryptStream(reader, uint32_t(stream.size()), cipher, out));
    EXPECT_TRUE(out.Close());
    return ReadBytes(dir.File("out"));
}

std::optional<CFilePass> Found(const ByteList& stream) {
    CScratchDir dir;
    WriteBytes(dir.File("in"), stream);
    CFileEx reader;
    EXPECT_TRUE(reader.Open(dir.File("in")));
    return FindFilePass(reader, uint32_t(stream.size()));
}

}  // namespace

TEST(FindFilePass, FindsTheRecordOfAnIntactChainOnly) {
    const ByteList plain = PlainRc4Stream();
    ByteList lostBof = plain;
    std::fill(lostBof.begin(), lostBof.begin() + 20, 0);
    // The bytes of a FILEPASS record inside a LABEL's text, followed by more text.
    const ByteList inText = Join(Biff().Rec(0x0809, Bof8(0x0005)).Bytes(),
                                 Biff()
                                     .Rec(0x0204, U16(0), U16(0), U16(15), U16(60), U8(0), U16(0x2F), U16(4),
                                          XorFilePassData(), Fill(52, 'a'))
                                     .Bytes(),
                                 Biff().Rec(0x000A).Bytes());
    const struct {
        const char* name;
        ByteList stream;
        bool found;
    } CASES[] = {
        {"after the BOF", plain, true},
        {"after a lost BOF", lostBof, true},
        // Without the length check an empty record was read into an empty buffer.
        {"an empty FILEPASS record",
         Biff().Rec(0x0809, Bof8(5)).Rec(0x002F).Rec(0x0042, U16(1)).Rec(0x000A).Bytes(), false},
        {"no FILEPASS", Biff().Rec(0x0809, Bof8(0x0005)).Rec(0x0042, U16(1252)).Rec(0x000A).Bytes(), false},
        {"its bytes inside a record's text", inText, false},
        {"after the BOF and WRITEPROT",
         Biff().Rec(0x0809, Bof8(5)).Rec(0x0086).Rec(0x002F, Rc4FilePassData()).Rec(0x000A).Bytes(), true},
        // Records of a workbook that is not encrypted can spell one, chain and all.
        {"a FILEPASS record that does not follow the BOF",
         Biff().Rec(0x0809, Bof8(5)).Rec(0x0042, U16(1252)).Rec(0x002F, XorFilePassData()).Rec(0x000A).Bytes(), false},
        {"FILEPASS of an unknown method",
         Biff().Rec(0x0809, Bof8(5)).Rec(0x002F, U16(7), Fill(52, 0)).Rec(0x0042, U16(1)).Rec(0x000A).Bytes(),
         false},
    };
    for (const auto& c : CASES) {
        const std::optional<CFilePass> pass = Found(c.stream);
        EXPECT_EQ(pass.has_value(), c.found) << c.name;
        if (pass) {
            EXPECT_EQ(pass->method, CipherMethod::Rc4) << c.name;
        }
    }
}

TEST(DecryptStream, GivesBackThePlainStreamWithItsClearPartsUntouched) {
    const ByteList plain = PlainRc4Stream();
    const ByteList encrypted = EncryptStream(plain, Rc4Pass(), "password1");
    ASSERT_NE(encrypted, plain);
    EXPECT_EQ(Decrypted(encrypted, *OpenStreamCipher(Rc4Pass(), "password1")), plain);
}

// Damage costs only the bytes it hits: the bytes before and after decrypt as they would
// have in an intact stream (the records just in front of a break too, which the chain does
// not confirm), and zeroed bytes stay zeros rather than turning into garbage.
TEST(DecryptStream, DamageCostsOnlyTheBytesItHits) {
    const ByteList plain = PlainRc4Stream();
    const ByteList encrypted = EncryptStream(plain, Rc4Pass(), "password1");
    const uint32_t size = uint32_t(plain.size());
    const std::vector<uint32_t> starts = RecordStarts(plain);
    const uint32_t lengthField = *std::lower_bound(starts.begin(), starts.end(), 1500u) + 2;
    const struct {
        const char* name;
        uint32_t first, last;  // the damaged bytes [first, last)
        bool zero;             // zeroed, else a bit flipped in each
    } CASES[] = {
        {"a zeroed sector across an RC4 block", 900, 1412, true},
        {"a flipped length field", lengthField, lengthField + 1, false},
        {"a zeroed BOUNDSHEET", 86, 110, true},
        {"the end cut off", size - 300, size, true},
    };
    for (const auto& c : CASES) {
        ByteList damaged = encrypted;
        for (uint32_t i = c.first; i < c.last; ++i) damaged[i] = c.zero ? 0 : damaged[i] ^ 0x40;
        const ByteList out = Decrypted(damaged, *OpenStreamCipher(Rc4Pass(), "password1"));
        ASSERT_EQ(out.size(), plain.size()) << c.name;
        // The record the damage starts in is lost; from the next record header on, all is back.
        const auto next = std::lower_bound(starts.begin(), starts.end(), c.last);
        const size_t intactFrom = next == starts.end() ? plain.size() : *next;
        size_t wrongBefore = 0, wrongAfter = 0;
        // The record the damage starts in is lost whole.
        const size_t damagedRecord = *(std::upper_bound(starts.begin(), starts.end(), c.first) - 1);
        for (size_t i = 0; i < damagedRecord; ++i) wrongBefore += out[i] != plain[i];
        for (size_t i = intactFrom; i < plain.size(); ++i) wrongAfter += out[i] != plain[i];
        EXPECT_EQ(wrongBefore, 0u) << c.name;
        EXPECT_EQ(wrongAfter, 0u) << c.name;
        if (c.zero) {
            // Past the record it starts in, the damage reads as zeros, not garbage.
            const size_t after = *std::lower_bound(starts.begin(), starts.end(), c.first);
            const bool zeros = std::all_of(out.begin() + std::min<size_t>(after, c.last),
                                           out.begin() + c.last, [](uint8_t b) { return b == 0; });
            EXPECT_TRUE(zeros) << c.name;
        }
    }
}
