/*
 * Tests CFileEx, a reader that serves a file through buffered windows and turns device sectors it
 * cannot read into zeros. Most tests use an in-memory fake disk whose files can have unreadable
 * sectors, short reads or a length that shrinks; the rest use real sparse files. Each test opens a
 * file through the disk's opener, moves the logical position with Seek, pulls bytes with Read, and
 * compares them with the same Pattern bytes. It then checks the disk's log of calls, failed calls,
 * fetched bytes and unreadable ranges, so both the delivered data and the cost of getting it are
 * pinned down.
 */
#include "storage/FileEx.h"

#include <gtest/gtest.h>

#include "support/FakeSystemFile.h"
#include "support/TestFiles.h"

namespace {

// Deterministic bytes that depend on the index; the added i / 251 keeps the sequence from
// repeating every 256 bytes. For example, i = 251 gives uint8_t(1757 + 1) = 0xDE.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

/// Reads the whole file in chunks of `chunk` bytes.
std::vector<uint8_t> ReadAll(CFileEx& f, uint32_t chunk) {
    // The buffer is sized once, and only the first got bytes of each read are appended, so stale
    // bytes from an earlier read never leak into the result.
    std::vector<uint8_t> all, buf(chunk);
    for (;;) {
        const uint32_t got = f.Read(buf.data(), chunk);
        all.insert(all.end(), buf.begin(), buf.begin() + got);
        // A short read ends the loop, so a length that is a multiple of chunk costs one more read
        // that returns 0. For example, 10000 bytes in chunks of 4 takes 2500 full reads and then
        // one read of 0.
        if (got < chunk) return all;
    }
}

TEST(FileEx, DeliversEveryByteWhateverTheChunkWindowAndSector) {
    // The chunks cover single bytes, just under and over one 4096-byte window, three windows plus
    // one byte, and a chunk larger than the whole file. Other cases use window and sector 0, and a
    // window of 1000 that is not a multiple of the 512-byte sector.
    const struct { uint32_t window, sector, chunk; size_t size; } cases[] = {
        {4096, 512, 1, 10000},    {4096, 512, 4, 10000},     {4096, 512, 4095, 20000},
        {4096, 512, 4097, 20000}, {4096, 512, 12289, 70000}, {4096, 4096, 100, 9000},
        {0, 0, 700, 9000},        {1000, 512, 3333, 9001},   {4096, 512, 1 << 20, 5000},
    };
    for (const auto& c : cases) {
        CFakeDisk disk;
        disk.files.push_back({"f", {Pattern(c.size), c.sector, {}}});
        CFileEx f(c.window, disk.Opener());
        ASSERT_TRUE(f.Open("f"));
        EXPECT_EQ(ReadAll(f, c.chunk), Pattern(c.size)) << c.window << " " << c.sector << " " << c.chunk;
        // After the final short read, the position sits exactly at the file's length, not beyond
        // it.
        EXPECT_EQ(f.GetPosition(), c.size);
    }
}

TEST(FileEx, UnreadableSectorBecomesZerosAndTheRestArrives) {
    // Reads of every shape across sector 3 (bytes 1536..2047) of a 512-byte-sector file.
    const struct { uint32_t start, count; } reads[] = {{0, 10000}, {1500, 100}, {1536, 512}, {1000, 9000},
                                                        {2000, 4},  {1530, 4},   {0, 8192}};
    const std::vector<uint8_t> bytes = Pattern(10000);
    for (const auto& r : reads) {
        CFakeDisk disk;
        disk.files.push_back({"f", {bytes, 512, {3}}});
        CFileEx f(4096, disk.Opener());
        ASSERT_TRUE(f.Open("f"));
        f.Seek(r.start, CFileEx::SEEK_FROM_START);
        std::vector<uint8_t> got(r.count);
        const uint32_t n = f.Read(got.data(), r.count);
        // A read from start can deliver at most size - start bytes. For example, 1000+9000 yields
        // 9000 and 0+10000 yields all 10000.
        const uint32_t expectCount = std::min<uint32_t>(r.count, uint32_t(bytes.size()) - r.start);
        ASSERT_EQ(n, expectCount) << r.start << "+" << r.count;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = r.start + i;
            // Only offsets 1536..2047 of bad sector 3 come back as zeros; every other delivered
            // byte must match the pattern.
            const uint8_t want = (at >= 1536 && at < 2048) ? 0 : bytes[at];
            ASSERT_EQ(got[i], want) << "offset " << at << " in read " << r.start << "+" << r.count;
        }
    }
}

/// The ranges of the notes, adjacent ones joined, as [offset, end) pairs.
std::vector<std::pair<uint64_t, uint64_t>> JoinedRanges(const std::vector<std::pair<uint64_t, uint64_t>>& notes) {
    // Turns (offset, size) notes into [offset, end) pairs and merges a note that starts where the
    // previous one ended. For example, (3584,512) then (4096,512) become 3584..4608. Only
    // ascending, touching notes merge, so a sector noted twice shows up as an extra pair.
    std::vector<std::pair<uint64_t, uint64_t>> joined;
    for (const auto& [offset, size] : notes) {
        if (!joined.empty() && joined.back().second == offset) joined.back().second += size;
        else joined.emplace_back(offset, offset + size);
    }
    return joined;
}

TEST(FileEx, FaultsCostOnlyTheBytesTheyHit) {
    // A 10,000-byte file read whole in chunks; every bad sector's bytes come back as zeros
    // and are noted once, every other byte arrives, however the system misbehaves.
    const struct {
        const char* name;
        CFakeFile faults;
        uint32_t chunk;
        // Each range is cut at the delivered length: bad sector 19 spans 9728..10240, but the file
        // ends at 10000.
        std::vector<std::pair<uint64_t, uint64_t>> zeros;  // [offset, end)
        size_t length;                                     // bytes delivered in all
    } cases[] = {
        {"one sector fails", {.badSectors = {3}}, 700, {{1536, 2048}}, 10000},
        {"in a request that bypasses the windows", {.badSectors = {3}}, 9000, {{1536, 2048}}, 10000},
        {"first and short last sector", {.badSectors = {0, 19}}, 4096, {{0, 512}, {9728, 10000}}, 10000},
        {"two sectors across a window's edge", {.badSectors = {7, 8}}, 1000, {{3584, 4608}}, 10000},
        {"a 4096-byte device sector", {.sectorSize = 4096, .badSectors = {1}}, 1000, {{4096, 8192}}, 10000},
        {"short reads up to the bad sector", {.badSectors = {5, 12}, .partialBeforeBad = true}, 9000,
         {{2560, 3072}, {6144, 6656}}, 10000},
        {"every read short", {.badSectors = {4}, .mostPerCall = 100}, 3000, {{2048, 2560}}, 10000},
        {"the file shrinks", {.shrinkAfterCalls = 2, .shrinkTo = 5000}, 700, {}, 5000},
        {"the file shrinks into a bad sector", {.badSectors = {9}, .shrinkAfterCalls = 2, .shrinkTo = 4700}, 700,
         {{4608, 4700}}, 4700},
    };
    const std::vector<uint8_t> bytes = Pattern(10000);
    for (const auto& c : cases) {
        CFakeDisk disk;
        CFakeFile file = c.faults;
        // The case's fault settings are copied and given the pattern bytes, so every case reads a
        // fresh file.
        file.bytes = bytes;
        disk.files.push_back({"f", file});
        CFileEx f(4096, disk.Opener());
        ASSERT_TRUE(f.Open("f"));
        // The expected output is the first length bytes, fewer when the file shrinks, with every
        // zero range cleared.
        std::vector<uint8_t> want(bytes.begin(), bytes.begin() + ptrdiff_t(c.length));
        for (const auto& [from, to] : c.zeros) std::fill(want.begin() + ptrdiff_t(from), want.begin() + ptrdiff_t(to), 0);
        EXPECT_EQ(ReadAll(f, c.chunk), want) << c.name;
        // The disk must report each bad range exactly once and exactly as wide as expected.
        EXPECT_EQ(JoinedRanges(disk.log->unreadable), c.zeros) << c.name;
    }
}

TEST(FileEx, ReadsWholeBlocksAndGoesSectorBySectorOnlyInAFailedOne) {
    // 50 windows read one call each, and one more finds the end; a failed window costs its
    // one failed call and a call for each of its eight sectors, and no other window more.
    constexpr size_t SIZE = 50 * 4096;
    // Calls are 50 window reads plus one that finds the end. Bad sector 3 adds eight sector reads;
    // the failed calls are its window and sector 3. Sectors 3 and 4 share window 0, so they add
    // one more failed call but no more reads. Sector 90 falls in window 11, so a second window
    // pays its own eight reads. Sector 399 is the last sector of the last window.
    const struct { std::set<uint64_t> bad; size_t calls, failedCalls; } cases[] = {
        {{}, 51, 0}, {{3}, 51 + 8, 2}, {{3, 4}, 51 + 8, 3}, {{3, 90}, 51 + 16, 4}, {{399}, 51 + 8, 2},
    };
    for (const auto& c : cases) {
        CFakeDisk disk;
        disk.files.push_back({"f", {Pattern(SIZE), 512, c.bad}});
        CFileEx f(4096, disk.Opener());
        ASSERT_TRUE(f.Open("f"));
        EXPECT_EQ(ReadAll(f, 4096).size(), SIZE);
        EXPECT_EQ(disk.log->calls, c.calls) << c.bad.size() << " bad sectors";
        EXPECT_EQ(disk.log->failedCalls, c.failedCalls) << c.bad.size() << " bad sectors";
    }
}

TEST(FileEx, ScannerPatternFetchesEachByteAboutOnce) {
    constexpr size_t SIZE = 1 << 20;
    CFakeDisk disk;
    disk.files.push_back({"f", {Pattern(SIZE), 4096, {}}});
    CFileEx f(4096, disk.Opener());
    ASSERT_TRUE(f.Open("f"));
    const std::vector<uint8_t> want = Pattern(SIZE);
    uint8_t header[4];
    // Reading 4 bytes and then stepping back 3 moves forward one byte per read, like a scanner
    // looking for record headers at every offset.
    for (uint32_t start = 0;; ++start) {
        ASSERT_EQ(f.GetPosition(), start);
        const uint32_t got = f.Read(header, 4);
        if (got < 4) {
            // The last full read starts at SIZE - 4, so the read at SIZE - 3 finds only 3 bytes.
            EXPECT_EQ(start, SIZE - 3);
            break;
        }
        ASSERT_EQ(0, std::memcmp(header, want.data() + start, 4)) << start;
        f.Seek(-3, CFileEx::SEEK_FROM_CURRENT);
    }
    // Every byte of the file is fetched exactly once despite the overlapping reads, and the read
    // calls stay close to one per 4096-byte window.
    EXPECT_EQ(disk.log->bytesFetched, SIZE);
    EXPECT_LE(disk.log->calls, SIZE / 4096 + 4);
}

TEST(FileEx, ZeroByteReadLeavesWindowsAlone) {
    CFakeDisk disk;
    disk.files.push_back({"f", {Pattern(100), 512, {}}});
    CFileEx f(4096, disk.Opener());
    ASSERT_TRUE(f.Open("f"));
    uint8_t b = 0;
    // A zero-byte request makes no file call and leaves the position at 0.
    EXPECT_EQ(f.Read(&b, 0), 0u);
    EXPECT_EQ(disk.log->calls, 0u);
    EXPECT_EQ(f.GetPosition(), 0u);
}

TEST(FileEx, SeekMovesOnlyTheLogicalPosition) {
    // Origins 0, 1 and 2 count from the start, the current position and the end. Origins 3 and -1
    // leave the position at 10. A seek to 2000 in a 1000-byte file is kept as it is.
    const struct { int64_t first; int from1; int64_t second; int from2; uint32_t want; } cases[] = {
        {10, 0, 5, 1, 15},  {10, 0, -4, 1, 6},       {-10, 2, 0, 1, 990},  {0, 2, 0, 1, 1000},
        {10, 0, 99, 3, 10}, {10, 0, 99, -1, 10},     {2000, 0, 0, 1, 2000}, {7, 0, 3, 0, 3},
    };
    for (const auto& c : cases) {
        CFakeDisk disk;
        disk.files.push_back({"f", {Pattern(1000), 512, {}}});
        CFileEx f(4096, disk.Opener());
        ASSERT_TRUE(f.Open("f"));
        f.Seek(c.first, c.from1);
        EXPECT_EQ(f.Seek(c.second, c.from2), c.want);
        EXPECT_EQ(f.GetPosition(), c.want);
        EXPECT_EQ(disk.log->calls, 0u) << "a seek must not touch the file";
    }
}

TEST(FileEx, ReadBeyondTheEndDeliversNothing) {
    CFakeDisk disk;
    disk.files.push_back({"f", {Pattern(1000), 512, {}}});
    CFileEx f(4096, disk.Opener());
    ASSERT_TRUE(f.Open("f"));
    f.Seek(5000, CFileEx::SEEK_FROM_START);
    uint8_t buf[16];
    // At 5000, past the 1000-byte end, nothing is delivered; from 995 only the remaining 5 bytes
    // arrive.
    EXPECT_EQ(f.Read(buf, 16), 0u);
    f.Seek(995, CFileEx::SEEK_FROM_START);
    EXPECT_EQ(f.Read(buf, 16), 5u);
}

TEST(FileEx, ReopeningDeliversOnlyTheNewFile) {
    CFakeDisk disk;
    disk.files.push_back({"a", {std::vector<uint8_t>(3000, 0xAA), 512, {}}});
    disk.files.push_back({"b", {std::vector<uint8_t>(2000, 0xBB), 512, {}}});
    CFileEx f(4096, disk.Opener());
    ASSERT_TRUE(f.Open("a"));
    uint8_t buf[4];
    f.Read(buf, 4);
    // Opening b must reset the position and drop a's buffered windows; one 0xAA byte in the result
    // would fail the check.
    ASSERT_TRUE(f.Open("b"));
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(ReadAll(f, 64), std::vector<uint8_t>(2000, 0xBB));
}

TEST(FileEx, OpensRealFilesButNotDirectoriesOrMissingOnes) {
    CScratchDir dir(false);
    WriteBytes(dir.File("data"), Pattern(5000));
    // The default constructor reads real files through the system.
    CFileEx f;
    EXPECT_FALSE(f.Open(dir.File("missing")));
    // A directory must be refused even though the path exists.
    EXPECT_FALSE(f.Open(dir.Path()));
    ASSERT_TRUE(f.Open(dir.File("data")));
    EXPECT_EQ(f.GetLength(), 5000u);
    EXPECT_EQ(ReadAll(f, 333), Pattern(5000));
    f.Close();
    uint8_t b;
    // After Close, Read delivers nothing.
    EXPECT_EQ(f.Read(&b, 1), 0u);
}

TEST(FileEx, PositionsPastFourGiBReachTheirOwnBytes) {
    // Without 64-bit positions a read at 4 GiB + n delivers the bytes at n.
    constexpr uint64_t GIB4 = uint64_t(1) << 32;
    CScratchDir dir(false);
    const std::vector<uint8_t> head = Pattern(64), across = Pattern(300), far = Pattern(40);
    WriteSparse(dir.File("image"), GIB4 + 70000,
                {{0, head}, {GIB4 - 100, across}, {GIB4 + 65536, far}});
    // These cases cover reading from the head, reading across the 4 GiB boundary, reading far past
    // it, seeking from the end, and reading the last 4 bytes, which lie in a hole and read as
    // zeros.
    const struct { int64_t offset; int from; uint64_t at; std::vector<uint8_t> want; } cases[] = {
        {0, CFileEx::SEEK_FROM_START, 0, head},
        {int64_t(GIB4 - 100), CFileEx::SEEK_FROM_START, GIB4 - 100, across},
        {int64_t(GIB4 + 65536), CFileEx::SEEK_FROM_START, GIB4 + 65536, far},
        {-(70000 - 65536), CFileEx::SEEK_FROM_END, GIB4 + 65536, far},
        {int64_t(GIB4 + 70000 - 4), CFileEx::SEEK_FROM_START, GIB4 + 70000 - 4, std::vector<uint8_t>(4, 0)},
    };
    CFileEx f;
    ASSERT_TRUE(f.Open(dir.File("image")));
    EXPECT_EQ(f.GetLength(), GIB4 + 70000);
    for (const auto& c : cases) {
        // From the head first, so the windows hold other bytes than those asked for.
        f.Seek(0, CFileEx::SEEK_FROM_START);
        uint8_t first = 0;
        f.Read(&first, 1);
        EXPECT_EQ(f.Seek(c.offset, c.from), c.at);
        std::vector<uint8_t> got(c.want.size() + 8);
        // The buffer has 8 spare bytes, but exactly the requested count must be delivered.
        EXPECT_EQ(f.Read(got.data(), uint32_t(c.want.size())), c.want.size()) << c.at;
        got.resize(c.want.size());
        EXPECT_EQ(got, c.want) << c.at;
        EXPECT_EQ(f.GetPosition(), c.at + c.want.size());
    }
    f.Seek(4, CFileEx::SEEK_FROM_CURRENT);
    EXPECT_EQ(f.GetPosition(), GIB4 + 70004) << "a move forward does not wrap";
}

}  // namespace
