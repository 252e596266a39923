#include "recovery/SstBuckets.h"

#include <algorithm>
#include <optional>

#include "recovery/FieldRead.h"

namespace {

/// Records between the SST and its EXTSST that a search passes over, CONTINUE records all.
constexpr int MAX_CONTINUE_RECORDS = 4096;
/// A bucket's record may have moved by whole container sectors taken out of a raw scan.
constexpr uint32_t SECTOR = 512;
constexpr int MAX_SECTOR_SHIFTS = 8;
constexpr uint16_t EXTSST_HEADER_BYTES = 2;
constexpr uint16_t BUCKET_BYTES = 8;

/// Where a bucket's first string begins: its stream position and its offset from the
/// start of the record (header included) that holds it.
struct Bucket {
    uint32_t streamPosition;
    uint16_t recordOffset;
};

/// The EXTSST behind the SST at sstStart: strings per bucket and the buckets. Empty when
/// the records behind the SST are no CONTINUE records followed by an EXTSST.
std::vector<Bucket> ReadBuckets(CRecordReader& rd, uint64_t sstStart, uint16_t& perBucket) {
    bool found = rd.EnterRecordAt(sstStart);
    uint64_t pos = sstStart;
    for (int i = 0; found && i < MAX_CONTINUE_RECORDS; ++i) {
        pos += 4 + rd.Header().length;
        found = rd.EnterRecordAt(pos);
        if (!found || rd.Header().type != REC_CONTINUE) break;
    }
    if (!found || rd.Header().type != REC_EXTSST || rd.Header().length < EXTSST_HEADER_BYTES) return {};
    if (!rd.U16(perBucket) || perBucket == 0) return {};
    std::vector<Bucket> buckets;
    while (rd.Left() >= BUCKET_BYTES) {
        Bucket b{};
        uint16_t reserved = 0;
        if (!rd.U32(b.streamPosition) || !rd.U16(b.recordOffset) || !rd.U16(reserved)) break;
        buckets.push_back(b);
    }
    return buckets;
}

/// Where a bucket's first string lies in the scanned file: the start of the record that
/// holds it and its offset there, header included.
struct BucketStart {
    uint64_t recordStart;
    uint16_t recordOffset;
    uint64_t Position() const { return recordStart + recordOffset; }
};

/// Finds the record that holds the bucket's first string: the stream position moved by
/// delta, then by whole sectors back where container sectors were taken out (shift, which
/// only grows along the table). None when no SST or CONTINUE record fits there.
std::optional<BucketStart> LocateBucket(CRecordReader& rd, const Bucket& b, int64_t delta, uint32_t& shift) {
    if (b.recordOffset < 4) return std::nullopt;
    for (int i = 0; i <= MAX_SECTOR_SHIFTS; ++i, shift += SECTOR) {
        const int64_t recordStart = int64_t(b.streamPosition) - b.recordOffset + delta - shift;
        if (recordStart < 0) return std::nullopt;
        if (!rd.EnterRecordAt(uint64_t(recordStart))) continue;
        const RecordHeader& hdr = rd.Header();
        if ((hdr.type == REC_CONTINUE || hdr.type == REC_SST) && b.recordOffset <= 4u + hdr.length)
            return BucketStart{uint64_t(recordStart), b.recordOffset};
    }
    return std::nullopt;
}

/// Reads up to count strings from the bucket's start, stopping at the first that cannot be
/// read or that starts at or past limit (the next bucket's start); the position after the
/// last one read in end. True when all count strings were read.
bool ReadBucket(CRecordReader& rd, BucketStart start, uint32_t count, uint64_t limit,
                std::vector<std::string>& out, uint64_t& end) {
    end = start.Position();
    if (!rd.EnterRecordAt(start.recordStart) || !rd.Skip(start.recordOffset - 4u)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (rd.Position() >= limit) return false;
        std::string text;
        if (!ReadUnicodeString(rd, 2, text)) return false;
        out.push_back(std::move(text));
        end = rd.Position();
    }
    return true;
}

/// True when a bucket's reading ended where the next bucket begins: right there, or past
/// the header of the CONTINUE record the next bucket begins in.
bool EndsAtNext(CRecordReader& rd, uint64_t end, const std::optional<BucketStart>& next) {
    if (!next) return false;
    if (end == next->Position()) return true;
    return end + 4 == next->Position() && rd.EnterRecordAt(end) && rd.Header().type == REC_CONTINUE;
}

}  // namespace

size_t RealignSharedStrings(CRecordReader& rd, uint64_t sstStart, uint32_t unique,
                            std::vector<std::string>& strings) {
    uint16_t perBucket = 0;
    const std::vector<Bucket> buckets = ReadBuckets(rd, sstStart, perBucket);
    // The first bucket begins right after the SST's two counts: that ties stream
    // positions to positions in the scanned file.
    if (buckets.empty() || buckets[0].recordOffset != 12) return 0;
    const int64_t delta = int64_t(sstStart) - (int64_t(buckets[0].streamPosition) - 12);
    std::vector<std::optional<BucketStart>> starts;
    uint32_t shift = 0;
    for (const Bucket& b : buckets) starts.push_back(LocateBucket(rd, b, delta, shift));
    size_t changed = 0;
    for (size_t k = 0; k < buckets.size(); ++k) {
        const uint64_t first = uint64_t(k) * perBucket;
        if (!starts[k] || first >= unique) continue;
        const auto count = uint32_t(std::min<uint64_t>(perBucket, unique - first));
        // A bucket that reads whole and ends where the next begins replaces what the string
        // by string reading gave for it. One with damage inside still gives the strings in
        // front of the damage, which that reading, lost since the damage, cannot.
        const uint64_t limit =
            k + 1 < buckets.size() && starts[k + 1] ? starts[k + 1]->Position() : UINT64_MAX;
        std::vector<std::string> texts;
        uint64_t end = 0;
        const bool whole = ReadBucket(rd, *starts[k], count, limit, texts, end);
        if (whole && limit != UINT64_MAX && !EndsAtNext(rd, end, starts[k + 1])) texts.clear();
        if (texts.empty()) continue;
        if (strings.size() < first) strings.resize(size_t(first));
        for (size_t i = 0; i < texts.size(); ++i) {
            const size_t at = size_t(first) + i;
            if (at == strings.size()) {
                strings.push_back(std::move(texts[i]));
                ++changed;
            } else if (strings[at] != texts[i]) {
                strings[at] = std::move(texts[i]);
                ++changed;
            }
        }
    }
    return changed;
}
