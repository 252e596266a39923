#include "storage/UnreadableBytes.h"

#include <gtest/gtest.h>

#include "storage/FileEx.h"
#include "support/FakeSystemFile.h"

namespace {

using Range = CUnreadableBytes::Range;

TEST(UnreadableBytes, EachRangeIsKeptOnceWithItsNeighboursJoined) {
    const struct {
        const char* name;
        std::vector<Range> added;
        std::vector<Range> kept;
    } cases[] = {
        {"nothing", {}, {}},
        {"an empty range", {{"a", 100, 0}}, {}},
        {"the same range twice", {{"a", 512, 512}, {"a", 512, 512}}, {{"a", 512, 512}}},
        {"adjacent, in any order", {{"a", 1024, 512}, {"a", 512, 512}, {"a", 1536, 100}}, {{"a", 512, 1124}}},
        {"overlapping and contained", {{"a", 0, 1000}, {"a", 900, 200}, {"a", 10, 20}}, {{"a", 0, 1100}}},
        {"one bridging two", {{"a", 0, 10}, {"a", 20, 10}, {"a", 5, 20}}, {{"a", 0, 30}}},
        {"apart", {{"a", 2048, 512}, {"a", 0, 512}}, {{"a", 0, 512}, {"a", 2048, 512}}},
        {"the same bytes of two files", {{"b", 0, 512}, {"a", 0, 512}}, {{"a", 0, 512}, {"b", 0, 512}}},
    };
    for (const auto& c : cases) {
        CUnreadableBytes bytes;
        for (const Range& r : c.added) bytes.Add(r.path, r.offset, r.size);
        EXPECT_EQ(bytes.Ranges(), c.kept) << c.name;
        bytes.Clear();
        EXPECT_TRUE(bytes.Ranges().empty()) << c.name;
    }
}

TEST(UnreadableBytes, ReadersOfRecordedFilesReportWhatTheyCouldNotRead) {
    // A 10,000-byte file read whole twice, as a run reads its source in several passes.
    const struct {
        const char* name;
        CFakeFile file;
        std::vector<Range> kept;
    } cases[] = {
        {"healthy", {}, {}},
        {"bad sectors", {.badSectors = {3, 4, 9}}, {{"f", 1536, 1024}, {"f", 4608, 512}}},
        {"the last sector, cut short", {.badSectors = {19}}, {{"f", 9728, 272}}},
        {"shrinks while open", {.shrinkAfterCalls = 2, .shrinkTo = 6000}, {{"f", 6000, 4000}}},
    };
    for (const auto& c : cases) {
        CFakeDisk disk;
        CFakeFile file = c.file;
        file.bytes.assign(10000, 0x5A);
        disk.files.push_back({"f", file});
        CUnreadableBytes unreadable;
        CFileEx reader(4096, unreadable.Recording(disk.Opener()));
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(reader.Open("f"));
            uint8_t chunk[1000];
            while (reader.Read(chunk, sizeof chunk) == sizeof chunk) {
            }
        }
        EXPECT_EQ(unreadable.Ranges(), c.kept) << c.name;
    }
    CUnreadableBytes unreadable;
    CFakeDisk empty;
    EXPECT_EQ(unreadable.Recording(empty.Opener())("missing"), nullptr);
}

TEST(UnreadableBytes, TheLogLineNamesTheFirstAndLastByteAndTheFile) {
    EXPECT_EQ(UnreadableLine({"/data/book.xls", 1536, 1024}), "Bytes 1536 to 2559 of '/data/book.xls' could not be read.");
    const std::string longPath(5000, 'p');
    EXPECT_EQ(UnreadableLine({longPath, 0, 1}), "Bytes 0 to 0 of '" + longPath + "' could not be read.");
}

}  // namespace
