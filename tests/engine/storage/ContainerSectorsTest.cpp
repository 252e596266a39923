#include "storage/ContainerSectors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/ByteOrder.h"
#include "support/BiffBuilder.h"
#include "support/FakeSystemFile.h"
#include "support/TestFiles.h"

namespace {

constexpr uint32_t FREESECT = 0xFFFFFFFF, ENDOFCHAIN = 0xFFFFFFFE, FATSECT = 0xFFFFFFFD;

/// A 512-byte block of 128 little-endian entries.
ByteList Entries(const std::vector<uint32_t>& entries) {
    ByteList block(512, 0);
    for (size_t i = 0; i < 128; ++i) StoreU32(std::span(block).subspan(4 * i).first<4>(), entries[i % entries.size()]);
    return block;
}

/// A FAT sector whose entries chain sectors first to first + count - 1, then are free.
ByteList Fat(uint32_t first, uint32_t count) {
    std::vector<uint32_t> entries(128, FREESECT);
    entries[0] = FATSECT;
    for (uint32_t i = 0; i < count; ++i) entries[first + i] = i + 1 < count ? first + i + 1 : ENDOFCHAIN;
    return Entries(entries);
}

/// A directory entry named name (ASCII) of the given type.
ByteList DirEntry(const std::string& name, uint8_t type) {
    ByteList entry(128, 0);
    for (size_t i = 0; i < name.size(); ++i) entry[2 * i] = uint8_t(name[i]);
    StoreU16(std::span(entry).subspan(64).first<2>(), uint16_t(2 * (name.size() + 1)));
    entry[66] = type;
    entry[67] = 1;
    return entry;
}

/// A FAT sector two of whose entries a damage made too large.
ByteList DamagedFat() {
    ByteList block = Fat(3, 60);
    StoreU32(std::span(block).subspan(4 * 10).first<4>(), 0x00800013);
    StoreU32(std::span(block).subspan(4 * 40).first<4>(), 0x20000043);
    return block;
}

TEST(ContainerSectors, AllocationTablesAndDirectoriesAreToldFromRecordData) {
    ByteList records;
    while (records.size() < 512) records = Join(records, Biff().Rec(0x0203, U16(7), U16(1), U16(15), F64(2.5)).Bytes());
    records.resize(512);
    const struct {
        const char* what;
        ByteList block;
        bool table, directory;
    } cases[] = {
        {"FAT sector", Fat(3, 60), true, false},
        {"mini FAT sector of small numbers", Entries({1, 2, 3, ENDOFCHAIN, 5, ENDOFCHAIN}), true, false},
        {"two sector numbers past the file: a damaged table", DamagedFat(), true, false},
        {"many sector numbers past the file", Entries({1, 2, 5000}), false, false},
        {"all free: nothing to tell it by", Entries({FREESECT}), false, false},
        {"a large table's part that marks its own sectors", Entries({FATSECT}), true, false},
        {"zeros", ByteList(512, 0), false, false},
        {"cell records", records, false, false},
        {"directory with the root and a stream",
         Join(DirEntry("Root Entry", 5), DirEntry("Workbook", 2), ByteList(256, 0)), false, true},
        {"directory entry of an unknown type", Join(DirEntry("Root Entry", 5), DirEntry("Workbook", 9), ByteList(256, 0)),
         false, false},
        {"text", Chars(std::string(512, 'a')), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAllocationTableSector(c.block, 1000), c.table) << c.what;
        EXPECT_EQ(IsDirectorySector(c.block), c.directory) << c.what;
    }
}

TEST(ContainerSectors, TheCopyLeavesOutHeaderTablesAndDirectory) {
    CScratchDir dir;
    ByteList header(512, 0);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), header.begin());
    const ByteList first = RandomBytes(1024, 1), second = RandomBytes(1024, 2);
    const ByteList directory = Join(DirEntry("Root Entry", 5), DirEntry("Workbook", 2), ByteList(256, 0));
    WriteBytes(dir.File("in.xls"), Join(header, first, Fat(1, 5), second, directory));
    EXPECT_EQ(CountContainerSectors(dir.File("in.xls"), OpenSystemFile), 3);
    COutputFile out;
    ASSERT_TRUE(out.Open(dir.File("out.bin")));
    EXPECT_EQ(CopyWithoutContainerSectors(dir.File("in.xls"), out, OpenSystemFile), 3);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadBytes(dir.File("out.bin")), Join(first, second));
    EXPECT_EQ(CountContainerSectors(dir.File("missing.xls"), OpenSystemFile), -1);
}

/// A compound file header of 512-byte sectors that counts fatCount table sectors and lists
/// the given ones.
ByteList HeaderListing(uint32_t fatCount, const std::vector<uint32_t>& listed) {
    ByteList header(512, 0);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), header.begin());
    StoreU16(std::span(header).subspan(30).first<2>(), 9);
    StoreU32(std::span(header).subspan(44).first<4>(), fatCount);
    for (size_t i = 0; i < 109; ++i)
        StoreU32(std::span(header).subspan(76 + 4 * i).first<4>(), i < listed.size() ? listed[i] : FREESECT);
    return header;
}

TEST(ContainerSectors, ATableSectorFilledWithOtherValuesIsLeftOutWhenAnIntactHeaderNamesIt) {
    // Damage that fills the first allocation table sector with random values leaves it
    // looking like record data; the header still says where it is.
    const ByteList a = RandomBytes(512, 4), table = RandomBytes(512, 5), b = RandomBytes(512, 6);
    const struct {
        const char* what;
        ByteList header;
        ByteList kept;
    } cases[] = {
        {"named by an intact header", HeaderListing(1, {1}), Join(a, b)},
        {"the header's count disagrees with its list", HeaderListing(2, {1}), Join(a, table, b)},
        {"the header names a sector past the file", HeaderListing(1, {9}), Join(a, table, b)},
        {"no header", ByteList(512, 0), Join(ByteList(512, 0), a, table, b)},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        WriteBytes(dir.File("in.xls"), Join(c.header, a, table, b));
        COutputFile out;
        ASSERT_TRUE(out.Open(dir.File("out.bin")));
        EXPECT_GE(CopyWithoutContainerSectors(dir.File("in.xls"), out, OpenSystemFile), 0) << c.what;
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(ReadBytes(dir.File("out.bin")), c.kept) << c.what;
    }
}

/// Copies source without its container sectors into a new file copy; the sectors left out,
/// or -1 when the copy fails.
int64_t CopyInto(const std::string& source, const std::string& copy) {
    COutputFile out;
    const int64_t left = out.Open(copy) ? CopyWithoutContainerSectors(source, out, OpenSystemFile) : -1;
    return out.Close() ? left : -1;
}

TEST(ContainerSectors, HolesOfASparseSourceAreCopiedAsHolesAndWhatTheHeaderNamesIsLeftOut) {
    // The same bytes, written densely, are the reference: the copy of the sparse file must
    // be the same without taking disk for its zeros. The header names table sectors
    // inside the holes, which are left out as when they are read.
    constexpr uint64_t MIB = 1 << 20;
    const ByteList a = RandomBytes(512, 7), b = RandomBytes(1000, 8), c = RandomBytes(300, 9);
    const uint64_t length = 8 * MIB + 300;
    const struct {
        const char* what;
        ByteList header;
        int64_t leftOut;
    } cases[] = {
        {"an intact header names sectors in the holes", HeaderListing(2, {5, 10000}), 3},
        {"no header", ByteList(512, 0), 0},
    };
    for (const auto& k : cases) {
        const std::vector<SparsePiece> pieces = {{0, k.header}, {512, a}, {4 * MIB + 100, b}, {8 * MIB, c}};
        CScratchDir dir;
        WriteSparse(dir.File("sparse.xls"), length, pieces);
        ByteList dense(length, 0);
        for (const SparsePiece& p : pieces) std::copy(p.bytes.begin(), p.bytes.end(), dense.begin() + ptrdiff_t(p.offset));
        WriteBytes(dir.File("dense.xls"), dense);
        for (const char* name : {"sparse.xls", "dense.xls"}) {
            EXPECT_EQ(CopyInto(dir.File(name), dir.File(std::string(name) + ".out")), k.leftOut) << k.what << " " << name;
            const ContainerSectorCount count = SurveyContainerSectors(dir.File(name), OpenSystemFile);
            EXPECT_EQ(count.sectors, k.leftOut) << k.what << " " << name;
            EXPECT_LE(count.dataBytes, 512u + 1024 + 512 + 512) << k.what << " " << name << ": the sectors a, b and c touch";
            struct stat st {};
            ASSERT_EQ(::stat(dir.File(std::string(name) + ".out").c_str(), &st), 0);
            EXPECT_LT(uint64_t(st.st_blocks) * 512, MIB) << k.what << " " << name << ": zeros take no disk";
        }
        EXPECT_TRUE(ReadBytes(dir.File("sparse.xls.out")) == ReadBytes(dir.File("dense.xls.out"))) << k.what;
    }
}

TEST(ContainerSectors, RecordDataInADiskImageIsNotTakenForATable) {
    // Words of record headers and cell fields: numbers of a few millions, which a table of
    // a file of gigabytes could hold were its container not bound to 2 GiB. Without that
    // bound the copy of a 4.6 GB image loses these records.
    const ByteList records = Entries({0x00FD0002, 0x00E2000F, 0x000A0001, 0x00BD0010});
    const ByteList table = Entries({7, 8, 9, ENDOFCHAIN});
    CScratchDir dir;
    const uint64_t at = uint64_t(1) << 32;
    WriteSparse(dir.File("disk.img"), 4600000000, {{at, records}, {at + 4096, table}});
    EXPECT_EQ(CopyInto(dir.File("disk.img"), dir.File("out.bin")), 1) << "only the table";
    EXPECT_EQ(SurveyContainerSectors(dir.File("disk.img"), OpenSystemFile).dataBytes, 512u);
}

TEST(ContainerSectors, AnUnreadableSectorIsCopiedAsZerosAndTheRestStillComes) {
    CScratchDir dir;
    const ByteList data = RandomBytes(200 * 512, 3);
    CFakeDisk disk;
    disk.files.push_back({"in.xls", {Join(data, Fat(1, 5)), 512, {150}}});
    COutputFile out;
    ASSERT_TRUE(out.Open(dir.File("out.bin")));
    EXPECT_EQ(CopyWithoutContainerSectors("in.xls", out, disk.Opener()), 1);
    ASSERT_TRUE(out.Close());
    ByteList want = data;
    std::fill_n(want.begin() + 150 * 512, 512, 0);
    EXPECT_EQ(ReadBytes(dir.File("out.bin")), want);
}

}  // namespace
