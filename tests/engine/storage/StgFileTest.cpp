/*
 * Tests CStgFile, a compound-file reader whose Open loads the header, FAT, DIFAT, mini FAT, mini
 * stream and directory; ExtractStream then copies one named stream into a COutputFile. Test files
 * come from CCompoundFileBuilder and are damaged by rewriting single header, directory or FAT
 * fields or whole sectors. A fake disk serves them and can make device sectors unreadable. The
 * tests fix how chains end, which directory entries are skipped, how truncation and bad sectors
 * become zeros, and that no table outgrows the file. A final test compares real workbooks byte for
 * byte with what the olefile Python reader extracts.
 */
#include "storage/StgFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "common/ByteOrder.h"
#include "support/CompoundFileBuilder.h"
#include "support/FakeSystemFile.h"
#include "support/TestFiles.h"

namespace {

constexpr uint32_t END = CStgFile::ENDOFCHAIN;
constexpr uint32_t FREE = CStgFile::FREESECT;

// The same kind of index-driven bytes as elsewhere; the seed gives two streams different contents,
// so a mix-up between them shows.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + i / 509 + seed);
    return v;
}

/// Opens bytes as a compound file served from memory, with these device sectors unreadable.
std::unique_ptr<CStgFile> OpenBytes(CFakeDisk& disk, const std::vector<uint8_t>& bytes,
                                    std::set<uint64_t> badSectors = {}) {
    // The file is always named file.xls, so each test passes a new disk. 512 is the device sector
    // size in which the bad sector numbers count.
    disk.files.push_back({"file.xls", {bytes, 512, std::move(badSectors)}});
    auto stg = std::make_unique<CStgFile>(disk.Opener());
    // Open is expected to succeed even on bytes that are no compound file, as the test of such
    // bytes relies on.
    EXPECT_TRUE(stg->Open("file.xls"));
    return stg;
}

// whole holds ExtractStream's result; bytes holds whatever reached the output file, even when the
// copy stopped early.
struct Extracted {
    bool whole;
    std::vector<uint8_t> bytes;
};

/// Extracts the stream called name into a fresh file and reads it back.
Extracted Extract(CStgFile& stg, std::string_view name) {
    CScratchDir dir(false);
    COutputFile out;
    EXPECT_TRUE(out.Open(dir.File("out")));
    const bool whole = stg.ExtractStream(name, out);
    EXPECT_TRUE(out.Close());
    return {whole, ReadBytes(dir.File("out"))};
}

/// data cut to n bytes and padded with zeros to size.
std::vector<uint8_t> PrefixThenZeros(const std::vector<uint8_t>& data, size_t n, size_t size) {
    // n is clamped to the data's length, and resize pads with zeros up to size.
    std::vector<uint8_t> v(data.begin(), data.begin() + ptrdiff_t(std::min(n, data.size())));
    v.resize(size, 0);
    return v;
}

TEST(StgFile, FollowChainStopsAtSpecialValuesTheTableEndAndTheFirstRepeat) {
    // FollowChain lists the sectors visited from start. A start that is itself FREE yields
    // nothing. END, FATSECT and DIFSECT end the chain without being listed. A repeated sector ends
    // it before the repeat. An entry or start beyond the table is listed and then ends the chain.
    // An empty table still lists the start.
    const struct {
        const char* what;
        std::vector<uint32_t> table;
        uint32_t start;
        std::vector<uint32_t> want;
    } cases[] = {
        {"plain chain", {1, 2, END}, 0, {0, 1, 2}},
        {"starts on a special value", {END}, FREE, {}},
        {"FATSECT and DIFSECT end it", {1, CStgFile::FATSECT, CStgFile::DIFSECT}, 0, {0, 1}},
        {"loop back to the start", {1, 2, 0}, 0, {0, 1, 2}},
        {"loop into the middle", {1, 2, 3, 1}, 0, {0, 1, 2, 3}},
        {"sector pointing at itself", {0}, 0, {0}},
        {"entry beyond the table is kept and ends it", {1, 9, END}, 0, {0, 1, 9}},
        {"start beyond the table", {END}, 5, {5}},
        {"0xFFFFFFFA is an ordinary number", {0xFFFFFFFA}, 0, {0, 0xFFFFFFFA}},
        {"empty table", {}, 0, {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(CStgFile::FollowChain(c.table, c.start), c.want) << c.what;
}

TEST(StgFile, ExtractsStreamsOfEverySizeWithBothSectorSizesAndSignatures) {
    const uint8_t oldSignature[8] = {0x0E, 0x11, 0xFC, 0x0D, 0xD0, 0xCF, 0x11, 0xE0};
    const struct {
        uint16_t shift;
        size_t size;
        bool oldSig;
    } cases[] = {
        {9, 0},    {9, 1},     {9, 64},    {9, 4095},   {9, 4096},       {9, 4097},       {9, 200000},
        {12, 100}, {12, 4096}, {12, 5000}, {12, 70001}, {9, 3000, true}, {9, 9000, true}, {12, 9000, true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = Pattern(c.size);
        CCompoundFileBuilder b(c.shift);
        b.AddStream(u"Other", Pattern(300, 7));
        b.AddStream(u"Workbook", data);
        b.Build();
        // Overwrites the header's first 8 bytes with this alternative signature, which must still
        // open.
        if (c.oldSig) b.HeaderBytes(0, oldSignature);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        const Extracted got = Extract(*stg, "Workbook");
        EXPECT_TRUE(got.whole) << c.shift << " " << c.size;
        EXPECT_EQ(got.bytes, data) << c.shift << " " << c.size;
        // The second stream must come out intact too, whatever the size of the first.
        EXPECT_EQ(Extract(*stg, "Other").bytes, Pattern(300, 7));
    }
}

TEST(StgFile, NamesMatchExactlyAsUtf16Units) {
    const std::u16string full32 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
    const struct {
        const char* what;
        std::u16string stored;
        uint16_t lengthField;  // 0: the right one
        std::string_view asked;
        bool found;
    } cases[] = {
        {"lower-case workbook", u"workbook", 0, "Workbook", false},
        {"upper-case BOOK", u"BOOK", 0, "Book", false},
        {"exact Book", u"Book", 0, "Book", true},
        {"longer name", u"Workbook2", 0, "Workbook", false},
        {"32 units with length 64", full32, 64, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", true},
        {"32 units with length 66", full32, 66, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", false},
        {"non-ASCII from UTF-8", u"W\u00f6rkbook", 0, "W\xc3\xb6rkbook", true},
        {"outside the BMP from UTF-8", u"\U0001F600x", 0, "\xf0\x9f\x98\x80x", true},
        {"empty name", u"", 0, "", true},
    };
    for (const auto& c : cases) {
        CCompoundFileBuilder b;
        const size_t i = b.AddStream(u"placeholder", Pattern(100));
        // DirName rewrites the entry's stored name and its length field after the build.
        b.Build().DirName(i, c.stored,
                          c.lengthField != 0 ? c.lengthField : uint16_t(2 * (c.stored.size() + 1)));
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        const Extracted got = Extract(*stg, c.asked);
        EXPECT_EQ(got.whole, c.found) << c.what;
        // A name that is not found leaves the output empty.
        EXPECT_EQ(got.bytes, c.found ? Pattern(100) : std::vector<uint8_t>{}) << c.what;
    }
}

TEST(StgFile, BrokenDirectoryEntriesAreSkippedAndTheSearchGoesOn) {
    // Two streams named Workbook: the first one's damage decides which one is copied.
    const struct {
        const char* what;
        size_t offset;
        uint8_t value;
        bool skipped;
    } cases[] = {
        {"unused entry", 66, 0, true},   {"unknown type 6", 66, 6, true},
        {"storage type", 66, 1, false},  {"root type", 66, 5, false},
        {"property type", 66, 3, false}, {"colour 2", 67, 2, true},
        {"red is fine", 67, 0, false},   {"length field short", 64, 16, true},
        {"length field 0", 64, 0, true}, {"length field odd", 64, 19, true},
    };
    for (const auto& c : cases) {
        CCompoundFileBuilder b;
        const size_t first = b.AddStream(u"Workbook", Pattern(5000, 1));
        b.AddStream(u"Workbook", Pattern(6000, 2));
        b.Build().DirU8(first, c.offset, c.value);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        // A skipped first entry leaves the root and the second Workbook, 2 entries; otherwise
        // there are 3.
        EXPECT_EQ(stg->Directory().size(), c.skipped ? 2u : 3u) << c.what;
        const Extracted got = Extract(*stg, "Workbook");
        EXPECT_TRUE(got.whole) << c.what;
        EXPECT_EQ(got.bytes, c.skipped ? Pattern(6000, 2) : Pattern(5000, 1)) << c.what;
    }
}

TEST(StgFile, DamagedRootLetsTheNextEntryServeAsRootAndLargeStreamsStillArrive) {
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", Pattern(5000));
    b.AddStream(u"Small", Pattern(100, 9));
    // Colour 7 on entry 0 drops the root, so Workbook, the next entry, becomes the root.
    b.Build().DirU8(0, 67, 7);
    CFakeDisk disk;
    auto stg = OpenBytes(disk, b.Bytes());
    ASSERT_EQ(stg->Directory().size(), 2u);
    // The workbook stream now stands in for the mini stream.
    EXPECT_EQ(stg->MiniStream(), Pattern(5000));
    const Extracted large = Extract(*stg, "Workbook");
    EXPECT_TRUE(large.whole);
    EXPECT_EQ(large.bytes, Pattern(5000));
    // Small lives in the mini stream, which is now Workbook's bytes, so its copy no longer
    // matches.
    EXPECT_NE(Extract(*stg, "Small").bytes, Pattern(100, 9));
}

TEST(StgFile, LoopingStreamChainEndsTheCopyAndKeepsWhatWasCopied) {
    const struct {
        const char* what;
        size_t size;
        size_t loopFrom, loopTo;  // chain positions: the sector at loopFrom links back to loopTo
        size_t chunk;
    } cases[] = {
        {"FAT chain back to its start", 10 * 512, 2, 0, 512},
        {"FAT chain onto itself", 10 * 512 - 7, 3, 3, 512},
        {"mini chain back to its start", 10 * 64, 4, 0, 64},
        {"mini chain into its middle", 10 * 64 - 3, 6, 2, 64},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = Pattern(c.size);
        CCompoundFileBuilder b;
        const size_t i = b.AddStream(u"Workbook", data);
        b.Build();
        const std::vector<uint32_t> chain = b.StreamChain(i);
        // A 64-byte chunk means the stream sits in the mini stream, so its loop is made in the
        // mini FAT; otherwise it is made in the FAT.
        if (c.chunk == 64)
            b.MiniFat(chain[c.loopFrom], chain[c.loopTo]);
        else
            b.Fat(chain[c.loopFrom], chain[c.loopTo]);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        const Extracted got = Extract(*stg, "Workbook");
        EXPECT_FALSE(got.whole) << c.what;
        // Only the sectors up to and including loopFrom are copied. For example, a FAT loop at
        // position 2 keeps 3 * 512 = 1536 bytes, and the repeat makes the copy incomplete.
        EXPECT_EQ(got.bytes, PrefixThenZeros(data, (c.loopFrom + 1) * c.chunk, (c.loopFrom + 1) * c.chunk))
            << c.what;
    }
}

TEST(StgFile, LoopingDirectoryChainReadsEachSectorOnce) {
    CCompoundFileBuilder b;
    for (int i = 0; i < 6; ++i) b.AddStream(u"S" + std::u16string(1, char16_t(u'0' + i)), Pattern(10));
    b.Build();
    // Six streams plus the root are 7 entries of 128 bytes, which need two 512-byte directory
    // sectors.
    ASSERT_EQ(b.DirectorySectors().size(), 2u);
    // Linking the second directory sector back to the first still yields 7 entries, not a
    // directory read in circles or doubled.
    b.Fat(b.DirectorySectors()[1], b.DirectorySectors()[0]);
    CFakeDisk disk;
    auto stg = OpenBytes(disk, b.Bytes());
    EXPECT_EQ(stg->Directory().size(), 7u);
}

/// A builder whose only FAT sector is moved behind everything else, so that cutting the
/// file can take part of the FAT away.
CCompoundFileBuilder FatAtTheEnd(size_t streamSize) {
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", Pattern(streamSize));
    b.Build();
    // Copies sector 0, which holds the FAT here, into a new sector past the end and points the
    // header's first DIFAT slot (offset 76) at the copy.
    const std::vector<uint8_t> fat(b.Sector(0).begin(), b.Sector(0).end());
    const uint32_t moved = b.SectorCount();
    std::copy(fat.begin(), fat.end(), b.Sector(moved).begin());
    b.HeaderU32(76, moved);
    return b;
}

TEST(StgFile, TruncatedFileEndsChainsWhereTheFatIsMissingAndZeroFillsMissingData) {
    const size_t size = 8000;
    {
        // The FAT is whole: the stream keeps its length, the missing tail is zeros.
        CCompoundFileBuilder b;
        const size_t i = b.AddStream(u"Workbook", Pattern(size));
        b.Build();
        // Cuts 100 bytes into the stream's fourth sector. The FAT survives, so the stream keeps
        // its length: 3 * 512 + 100 bytes are real and the rest is zeros.
        const size_t cut = b.SectorOffset(b.StreamChain(i)[3]) + 100;
        b.Truncate(cut);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        const Extracted got = Extract(*stg, "Workbook");
        EXPECT_TRUE(got.whole);
        EXPECT_EQ(got.bytes, PrefixThenZeros(Pattern(size), 3 * 512 + 100, size));
    }
    {
        // Half the FAT is gone: the entries that were read stay, the rest become ENDOFCHAIN,
        // and the stream ends at the first sector whose entry is missing.
        CCompoundFileBuilder b = FatAtTheEnd(size);
        const uint32_t fatSector = b.SectorCount();
        const std::vector<uint32_t> chain = b.StreamChain(1);
        const uint32_t entriesKept = chain[4] + 1;  // the entry of chain[4] is cut in half
        // The 2 subtracted bytes halve the last entry. With chain[4] = 5, for example, 4 * 6 - 2 =
        // 22 bytes of the FAT stay: five whole entries and half of the sixth.
        b.Truncate(b.SectorOffset(fatSector) + 4 * entriesKept - 2);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        // The FAT keeps its full 128 entries; the cut ones read as END, so the chain stops after
        // chain[4].
        ASSERT_EQ(stg->Fat().size(), 128u);
        EXPECT_EQ(stg->Fat()[chain[3]], chain[4]);
        for (uint32_t k = chain[4]; k < 128; ++k) ASSERT_EQ(stg->Fat()[k], END) << k;
        const Extracted got = Extract(*stg, "Workbook");
        EXPECT_FALSE(got.whole);
        // The stream ends after five sectors, 2560 bytes, and is reported incomplete.
        EXPECT_EQ(got.bytes, PrefixThenZeros(Pattern(size), 5 * 512, 5 * 512));
    }
}

TEST(StgFile, TruncatedDirectoryKeepsTheWholeEntriesBeforeTheCut) {
    const struct {
        size_t cutIntoDirectory;
        size_t entries;
    } cases[] = {{0, 0}, {127, 0}, {128, 1}, {3 * 128 + 5, 3}, {4 * 128, 4}};
    for (const auto& c : cases) {
        CCompoundFileBuilder b;
        for (int i = 0; i < 4; ++i) b.AddStream(u"S" + std::u16string(1, char16_t(u'0' + i)), Pattern(5000));
        b.Build().Truncate(b.SectorOffset(b.DirectorySectors()[0]) + c.cutIntoDirectory);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        EXPECT_EQ(stg->Directory().size(), c.entries) << c.cutIntoDirectory;
    }
}

TEST(StgFile, NotACompoundFileOpensWithEmptyTables) {
    std::vector<uint8_t> badSignature = CCompoundFileBuilder().Build().Bytes();
    badSignature[7] ^= 1;
    // The cases are an empty file, the signature's first half, a header cut to 511 bytes, a
    // signature with one bit flipped, and random bytes.
    const std::vector<uint8_t> cases[] = {{},
                                          {0xD0, 0xCF, 0x11, 0xE0},
                                          CCompoundFileBuilder().Build().Truncate(511).Bytes(),
                                          badSignature,
                                          RandomBytes(100000, 3)};
    for (const auto& bytes : cases) {
        CFakeDisk disk;
        auto stg = OpenBytes(disk, bytes);
        EXPECT_TRUE(stg->Directory().empty()) << bytes.size();
        EXPECT_TRUE(stg->Fat().empty()) << bytes.size();
        EXPECT_FALSE(Extract(*stg, "Workbook").whole);
    }
    CFakeDisk empty;
    CStgFile missing(empty.Opener());
    // Only a file that cannot be opened at all makes Open return false.
    EXPECT_FALSE(missing.Open("nowhere.xls"));
}

TEST(StgFile, UnreadableSectorInTheStreamBecomesZerosAndTheCopyCompletes) {
    for (const uint16_t shift : {uint16_t(9), uint16_t(12)}) {
        const std::vector<uint8_t> data = Pattern(20000);
        CCompoundFileBuilder b(shift);
        const size_t i = b.AddStream(u"Workbook", data);
        b.Build();
        // One 512-byte device sector in the middle of the stream's third sector.
        const uint64_t badOffset = b.SectorOffset(b.StreamChain(i)[2]) + (shift == 12 ? 1024 : 0);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes(), {badOffset / 512});
        const Extracted got = Extract(*stg, "Workbook");
        std::vector<uint8_t> want = data;
        // The zeros sit at 1024 in the stream for shift 9 and at 8192 + 1024 = 9216 for shift 12.
        // The copy still counts as whole.
        const size_t inStream = 2 * b.SectorSize() + (shift == 12 ? 1024 : 0);
        std::fill_n(want.begin() + ptrdiff_t(inStream), 512, 0);
        EXPECT_TRUE(got.whole) << shift;
        EXPECT_EQ(got.bytes, want) << shift;
    }
}

TEST(StgFile, FatBeyond109SectorsIsFoundThroughTheDifatChain) {
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", Pattern(30000));
    b.MinFatSectors(400).Build();
    // 109 FAT sectors are named in the header, and each DIFAT sector names 127 more, its last slot
    // linking to the next: 127 + 127 + 37 = 291 covers the rest.
    ASSERT_EQ(b.DifatSectors().size(), 3u);
    // Mark an entry held by the last FAT sector, which only the third DIFAT sector names.
    const uint32_t marked = 399 * 128 + 5;
    b.Fat(marked, 12345);
    CFakeDisk disk;
    auto stg = OpenBytes(disk, b.Bytes());
    ASSERT_EQ(stg->Fat().size(), 400u * 128);
    EXPECT_EQ(stg->Fat()[marked], 12345u);
    EXPECT_EQ(Extract(*stg, "Workbook").bytes, Pattern(30000));
}

TEST(StgFile, DifatWalkIsBoundedByItsCountAndEndOfChain) {
    const struct {
        const char* what;
        uint32_t count;
        bool endAfterFirst;
        size_t fatSectors;
    } cases[] = {
        {"count stops after one DIFAT sector", 1, false, 109 + 127},
        {"ENDOFCHAIN stops before the count", 3, true, 109 + 127},
        {"the whole chain", 3, false, 400},
    };
    for (const auto& c : cases) {
        CCompoundFileBuilder b;
        b.AddStream(u"Workbook", Pattern(30000));
        // Offset 72 holds the DIFAT sector count. Once the walk stops after the first DIFAT
        // sector, 109 + 127 FAT sectors are found.
        b.MinFatSectors(400).Build().HeaderU32(72, c.count);
        if (c.endAfterFirst) {
            const uint32_t first = b.DifatSectors()[0];
            std::span<uint8_t> s = b.Sector(first);
            // Bytes 508..511 of a 512-byte DIFAT sector link to the next one; END there stops the
            // walk early.
            StoreU32(s.subspan(508).first<4>(), END);
        }
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        EXPECT_EQ(stg->Fat().size(), c.fatSectors * 128) << c.what;
    }
}

TEST(StgFile, ExtractionFailsWhenTheOutputCannotBeWritten) {
    for (const size_t size : {size_t(100), size_t(5000), size_t(300000)}) {
        CCompoundFileBuilder b;
        b.AddStream(u"Workbook", Pattern(size));
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Build().Bytes());
        // The output was never opened, so every size must fail, whether buffered or not.
        COutputFile closed;
        EXPECT_FALSE(stg->ExtractStream("Workbook", closed)) << size;
    }
    // A device that refuses every write: the copy is larger than the output's buffer.
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", Pattern(300000));
    CFakeDisk disk;
    auto stg = OpenBytes(disk, b.Build().Bytes());
    COutputFile full;
    if (!full.Open("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(stg->ExtractStream("Workbook", full));
}

/// Checks that no table is larger than the file could hold.
void ExpectTablesBoundedByFile(const CStgFile& stg, size_t fileSize, const char* what) {
    // Each FAT or mini FAT entry takes 4 bytes and each directory entry takes DIR_ENTRY_SIZE, so
    // none of these tables can hold more than the file's bytes.
    EXPECT_LE(stg.Fat().size(), fileSize / 4) << what;
    EXPECT_LE(stg.MiniFat().size(), fileSize / 4) << what;
    EXPECT_LE(stg.MiniStream().size(), fileSize) << what;
    EXPECT_LE(stg.Directory().size() * CStgFile::DIR_ENTRY_SIZE, fileSize) << what;
}

TEST(StgFile, AbsurdHeadersNeitherCrashNorHangNorOutgrowTheFile) {
    using Damage = std::function<void(CCompoundFileBuilder&)>;
    const struct {
        const char* what;
        Damage damage;
    } cases[] = {
        {"sector shift 31", [](auto& b) { b.HeaderU16(30, 31); }},
        {"sector shift 0xFFFF", [](auto& b) { b.HeaderU16(30, 0xFFFF); }},
        {"sector shift 0", [](auto& b) { b.HeaderU16(30, 0); }},
        {"sector shift 2", [](auto& b) { b.HeaderU16(30, 2); }},
        {"sector shift 16", [](auto& b) { b.HeaderU16(30, 16); }},
        {"mini sector shift 31", [](auto& b) { b.HeaderU16(32, 31); }},
        {"mini sector shift 0", [](auto& b) { b.HeaderU16(32, 0); }},
        {"FAT sector count 0xFFFFFFFF", [](auto& b) { b.HeaderU32(44, 0xFFFFFFFF); }},
        {"mini FAT sector count 0xFFFFFFFF", [](auto& b) { b.HeaderU32(64, 0xFFFFFFFF); }},
        {"every DIFAT slot names sector 0",
         [](auto& b) {
             b.HeaderU32(44, 0xFFFFFFFF);
             for (size_t k = 0; k < 109; ++k) b.HeaderU32(76 + 4 * k, 0);
         }},
        {"DIFAT chain that loops",
         [](auto& b) {
             const uint32_t s = b.SectorCount();
             std::span<uint8_t> sector = b.Sector(s);
             // A DIFAT sector past the end whose slots all name sector 0 and whose link names
             // itself.
             for (size_t k = 0; k < 128; ++k) StoreU32(sector.subspan(4 * k).first<4>(), k == 127 ? s : 0);
             b.HeaderU32(44, 0xFFFFFFFF).HeaderU32(68, s).HeaderU32(72, 0xFFFFFFFF);
         }},
        {"directory chain as long as the file",
         [](auto& b) {
             // Linking each sector to the next makes a chain from sector 0 run through the whole
             // file.
             for (uint32_t s = 0; s < b.SectorCount(); ++s) b.Fat(s, s + 1);
             b.HeaderU32(48, 0);
         }},
        {"directory and mini stream at wrapping sector numbers",
         [](auto& b) {
             b.HeaderU16(30, 31);
             b.HeaderU32(44, 0xFFFFFFFF).HeaderU32(48, 1).HeaderU32(60, 1).HeaderU32(64, 0xFFFFFFFF);
             // Odd sector numbers under shift 31 give offsets beyond 32 bits.
             for (size_t k = 0; k < 109; ++k) b.HeaderU32(76 + 4 * k, 2 * uint32_t(k) + 1);
         }},
        {"mini stream at a wrapping sector number, read twice",
         [](auto& b) {
             b.HeaderU16(30, 31);
             b.HeaderU32(44, 0xFFFFFFFF).HeaderU32(48, 1);
             for (size_t k = 0; k < 109; ++k) b.HeaderU32(76 + 4 * k, 2 * uint32_t(k) + 1);
             b.DirU32(0, 116, 1).DirU32(0, 120, 0xFFFFFFFF);
         }},
        {"huge mini stream size",
         [](auto& b) {
             b.DirU32(0, 120, 0xFFFFFFFF);
             b.DirU32(0, 116, 0);
             for (uint32_t s = 0; s < b.SectorCount(); ++s) b.Fat(s, s + 1);
         }},
        {"cutoff 0xFFFFFFFF sends every stream through the mini stream",
         [](auto& b) { b.HeaderU32(56, 0xFFFFFFFF); }},
        {"stream size 0xFFFFFFFF", [](auto& b) { b.DirU32(1, 120, 0xFFFFFFFF); }},
        // Without the cap on a copy's size, these two wrote gigabytes for a file of 25 KB.
        {"sector shift 31 and stream size 0xFFFFFFFF",
         [](auto& b) { b.HeaderU16(30, 31).DirU32(1, 120, 0xFFFFFFFF); }},
        {"mini sector shift 31, cutoff 0xFFFFFFFF and stream size 0xFFFFFFFE",
         [](auto& b) { b.HeaderU16(32, 31).HeaderU32(56, 0xFFFFFFFF).DirU32(1, 120, 0xFFFFFFFE); }},
        {"random header fields",
         [](auto& b) {
             const std::vector<uint8_t> noise = RandomBytes(504, 11);
             b.HeaderBytes(8, noise);
         }},
    };
    for (const auto& c : cases) {
        CCompoundFileBuilder b;
        b.AddStream(u"Workbook", Pattern(20000));
        b.AddStream(u"Small", Pattern(300));
        b.Build();
        c.damage(b);
        CFakeDisk disk;
        auto stg = OpenBytes(disk, b.Bytes());
        ExpectTablesBoundedByFile(*stg, b.Bytes().size(), c.what);
        // Whatever comes out, both copies must return, and neither may grow far past the file.
        for (const char* name : {"Workbook", "Small"})
            EXPECT_LE(Extract(*stg, name).bytes.size(), 4 * b.Bytes().size() + (1u << 20))
                << c.what << " " << name;
    }
}

TEST(StgFile, RandomDamageNeverCrashes) {
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", Pattern(9000));
    b.AddStream(u"Book", Pattern(700));
    b.Build();
    const std::vector<uint8_t> intact = b.Bytes();
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::vector<uint8_t> bytes = intact;
        const std::vector<uint8_t> noise = RandomBytes(40, seed);
        for (size_t k = 0; k + 1 < noise.size(); k += 2) {
            // Twenty bytes are overwritten per seed; two noise bytes read big-endian pick the
            // position, modulo the length, and a later noise byte gives the value.
            const size_t at = (size_t(noise[k]) << 8 | noise[k + 1]) % bytes.size();
            bytes[at] = noise[(k + 7) % noise.size()];
        }
        CFakeDisk disk;
        auto stg = OpenBytes(disk, bytes);
        ExpectTablesBoundedByFile(*stg, bytes.size(), "random damage");
        Extract(*stg, "Workbook");
        Extract(*stg, "Book");
    }
}

TEST(StgFile, ClearTablesEmptiesEverything) {
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", Pattern(100));
    CFakeDisk disk;
    auto stg = OpenBytes(disk, b.Build().Bytes());
    ASSERT_FALSE(stg->MiniStream().empty());
    // After ClearTables no table remains, so the stream can no longer be found.
    stg->ClearTables();
    EXPECT_TRUE(stg->Fat().empty() && stg->MiniFat().empty() && stg->MiniStream().empty() &&
                stg->Directory().empty());
    EXPECT_FALSE(Extract(*stg, "Workbook").whole);
}

// --- Real workbooks against an independent reader ---

struct OleStream {
    // file is relative to the corpus directory, name is the stream found, and dump is the file in
    // dumpDir holding olefile's bytes.
    std::string file, name, dump;
};

/// Asks olefile, in one process for the whole corpus, which files hold a stream named
/// exactly Workbook or Book; their bytes land in dumpDir. Sets refused to the number of
/// files olefile could not read.
std::vector<OleStream> OlefileStreams(const std::string& dumpDir, int& refused) {
    int exitCode = 0;
    // The script prints tab-separated lines: a kind and a file, then a stream name and dump file
    // for STREAM lines. REFUSED lines are only counted.
    const std::string output = RunCommand(std::string("'") + CELDRAKE_PYTHON3 + "' '" + CELDRAKE_TEST_TOOLS +
                                              "/olefile_streams.py' '" + CorpusDir() + "' '" + dumpDir + "'",
                                          exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    std::vector<OleStream> streams;
    refused = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, file, name, dump;
        std::getline(fields, kind, '\t');
        std::getline(fields, file, '\t');
        if (kind == "REFUSED") ++refused;
        if (kind != "STREAM") continue;
        std::getline(fields, name, '\t');
        std::getline(fields, dump, '\t');
        streams.push_back({file, name, dump});
    }
    return streams;
}

// Damaged files where olefile and this reader rightly disagree, and how far they agree.
const struct KnownDifference {
    const char* file;
    bool whole;
    // The number of leading bytes on which both readers still agree.
    size_t agreeingBytes;
} KNOWN_DIFFERENCES[] = {
    // The Workbook chain starts at sector 0, whose FAT entry is 0: olefile reads that sector
    // again and again up to the stream size; a chain here ends at its first repeat.
    {"exceldatareader/test_git_issue_382_oom.xls", false, 512},
};

const KnownDifference* FindKnownDifference(const std::string& file) {
    for (const KnownDifference& k : KNOWN_DIFFERENCES)
        if (file == k.file) return &k;
    // A linear search of the short table; nullptr when the file is not listed.
    return nullptr;
}

TEST(StgFileCorpus, WorkbookStreamsEqualWhatOlefileReads) {
    if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    CScratchDir dir(false);
    int refused = 0;
    const std::vector<OleStream> streams = OlefileStreams(dir.Path(), refused);
    std::set<std::string> files;
    for (const OleStream& s : streams) {
        CStgFile stg;
        ASSERT_TRUE(stg.Open(CorpusDir() + "/" + s.file)) << s.file;
        const Extracted got = Extract(stg, s.name);
        const std::vector<uint8_t> want = ReadBytes(dir.File(s.dump));
        // A listed file must differ exactly as recorded and only past agreeingBytes. Once the two
        // readers agree, the failure shows that the entry is out of date.
        if (const KnownDifference* known = FindKnownDifference(s.file)) {
            EXPECT_EQ(got.whole, known->whole) << s.file;
            ASSERT_GE(got.bytes.size(), known->agreeingBytes) << s.file;
            EXPECT_TRUE(
                std::equal(want.begin(), want.begin() + ptrdiff_t(known->agreeingBytes), got.bytes.begin()));
            EXPECT_NE(got.bytes, want) << s.file << ": now agrees with olefile";
            continue;
        }
        EXPECT_TRUE(got.whole) << s.file << " " << s.name;
        EXPECT_EQ(got.bytes, want) << s.file << " " << s.name;
        files.insert(s.file);
    }
    std::cout << "compared " << files.size() << " files with olefile; " << std::size(KNOWN_DIFFERENCES)
              << " known differences; olefile refused " << refused << "\n";
    // More than 150 distinct files must be compared for the corpus to count as tested.
    EXPECT_GT(files.size(), 150u);
}

}  // namespace
