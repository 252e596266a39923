#include "recovery/SstBuckets.h"

#include <gtest/gtest.h>

#include "common/ByteOrder.h"
#include "recovery/RecordHeader.h"
#include "recovery/FieldRead.h"
#include "support/BiffBuilder.h"

namespace {

/// An SST of count strings "string N" over an SST record and CONTINUE records of at most
/// 100 bytes of strings each, with its EXTSST (buckets of 8): the stream, and where each
/// string's count field lies in it.
struct SstStream {
    ByteList bytes;
    std::vector<uint32_t> stringAt;
    std::vector<std::string> strings;
};

SstStream MakeSst(uint32_t count, uint32_t padding) {
    SstStream s;
    Biff b;
    b.Raw(Fill(padding, 0xAA));
    const uint32_t sstStart = b.Size();
    std::vector<ByteList> records(1, Join(U32(count * 2), U32(count)));
    std::vector<std::pair<uint32_t, uint16_t>> buckets;  // record index, offset in its data
    for (uint32_t i = 0; i < count; ++i) {
        const std::string text = "string " + std::to_string(i);
        s.strings.push_back(text);
        const ByteList one = Join(U16(uint16_t(text.size())), U8(0), text);
        if (records.back().size() + one.size() > 100) records.emplace_back();
        if (i % 8 == 0) buckets.push_back({uint32_t(records.size() - 1), uint16_t(records.back().size())});
        records.back() = Join(records.back(), one);
    }
    // Stream positions of each record's data.
    std::vector<uint32_t> dataAt;
    uint32_t at = sstStart;
    for (const ByteList& r : records) {
        dataAt.push_back(at + 4);
        at += 4 + uint32_t(r.size());
    }
    for (size_t r = 0; r < records.size(); ++r) {
        if (r == 0) b.Rec(REC_SST, records[r]);
        else b.Cont(records[r]);
    }
    ByteList ext = U16(8);
    for (const auto& [record, offset] : buckets)
        ext = Join(ext, U32(dataAt[record] + offset), U16(uint16_t(4 + offset)), U16(0));
    b.Rec(REC_EXTSST, ext);
    s.bytes = b.Bytes();
    // Where each string's count field lies, read back from the stream.
    for (size_t r = 0, i = 0; r < records.size(); ++r) {
        uint32_t p = dataAt[r] + (r == 0 ? 8 : 0);
        const uint32_t end = dataAt[r] + uint32_t(records[r].size());
        for (; p < end && i < count; ++i) {
            s.stringAt.push_back(p);
            p += 3 + LoadU16At(s.bytes, p);
        }
    }
    return s;
}

/// Reads the strings one after another from the SST's first string, as the SST handler does.
std::vector<std::string> ReadInOrder(const ByteList& bytes, uint32_t sstStart) {
    RecordOverBytes sst(bytes, sstStart);
    sst.rd.Skip(8);
    std::vector<std::string> out;
    for (;;) {
        std::string text;
        if (!ReadUnicodeString(sst.rd, 2, text)) break;
        out.push_back(text);
    }
    return out;
}

TEST(SstBuckets, ADamagedCountCostsOnlyItsBucket) {
    const struct {
        const char* what;
        uint32_t padding;
        int damagedString;  // -1: none
        size_t wantRight;
    } cases[] = {
        {"intact", 0, -1, 60},
        {"a count made longer in the first bucket", 0, 3, 60 - 5},
        {"a count made shorter in a middle bucket", 300, 20, 60 - 4},
    };
    for (const auto& c : cases) {
        SstStream s = MakeSst(60, c.padding);
        if (c.damagedString >= 0) s.bytes[s.stringAt[size_t(c.damagedString)]] ^= c.damagedString < 10 ? 0x10 : 0x04;
        std::vector<std::string> strings = ReadInOrder(s.bytes, c.padding);
        RecordOverBytes sst(s.bytes, c.padding);
        RealignSharedStrings(sst.rd, c.padding, 60, strings);
        size_t right = 0;
        for (size_t i = 0; i < std::min(strings.size(), s.strings.size()); ++i) right += strings[i] == s.strings[i] ? 1 : 0;
        EXPECT_GE(right, c.wantRight) << c.what;
        EXPECT_LE(strings.size(), 60u) << c.what;
    }
}

TEST(SstBuckets, NothingChangesWithoutAnExtSstThatFits) {
    SstStream s = MakeSst(30, 0);
    std::vector<std::string> strings = ReadInOrder(s.bytes, 0);
    const std::vector<std::string> before = strings;
    // The EXTSST's first bucket names a position that is not the SST's first string.
    ByteList wrongFirst = s.bytes;
    const size_t extAt = s.bytes.size() - (4 + 2 + 8 * 4);
    ASSERT_EQ(LoadU16At(s.bytes, extAt), REC_EXTSST);
    StoreU32(std::span(wrongFirst).subspan(extAt + 6).first<4>(), 999);
    StoreU16(std::span(wrongFirst).subspan(extAt + 10).first<2>(), 5);
    for (const ByteList& bytes : {wrongFirst, Join(ByteList(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(extAt)))}) {
        RecordOverBytes sst(bytes);
        EXPECT_EQ(RealignSharedStrings(sst.rd, 0, 30, strings), 0u);
        EXPECT_EQ(strings, before);
    }
}

}  // namespace
