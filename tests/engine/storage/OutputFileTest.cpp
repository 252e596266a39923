/*
 * Tests COutputFile, a writer to a path that supports data writes, holes, position tracking, a
 * kept system error code and a refusal to follow a symlink. It also tests WriteErrorText, which
 * turns an error code and a path into a message naming the path's folder. Written files are
 * checked by reading them back and by the blocks stat reports, and /dev/full supplies writes that
 * fail for lack of space.
 */
#include "storage/OutputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestFiles.h"

namespace {

TEST(OutputFile, WritesSmallAndLargeBlocksInOrder) {
    CScratchDir dir;
    const std::vector<uint8_t> small = RandomBytes(100, 1), large = RandomBytes(200000, 2);
    COutputFile out;
    ASSERT_TRUE(out.Open(dir.File("f")));
    EXPECT_TRUE(out.Write(small));
    EXPECT_TRUE(out.Write(large));
    EXPECT_TRUE(out.Write(small));
    // The position is 100 + 200000 + 100 bytes.
    EXPECT_EQ(out.GetPosition(), 200200u);
    EXPECT_TRUE(out.Close());
    std::vector<uint8_t> want = small;
    want.insert(want.end(), large.begin(), large.end());
    want.insert(want.end(), small.begin(), small.end());
    EXPECT_EQ(ReadBytes(dir.File("f")), want);
}

/// The disk space the file takes.
uint64_t AllocatedBytes(const std::string& path) {
    struct stat st {};
    // st_blocks counts 512-byte units, so the product is the disk space allocated.
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

TEST(OutputFile, HolesReadAsZerosAndTakeNoDisk) {
    // A piece is data when its seed is not 0, else a hole of its size.
    constexpr size_t BIG = 8 << 20;
    const struct {
        const char* what;
        std::vector<std::pair<size_t, uint32_t>> pieces;
    } cases[] = {
        {"a hole between data", {{100, 1}, {BIG, 0}, {70000, 2}}},
        {"a hole at the end, which the length takes in", {{100, 1}, {BIG, 0}}},
        {"a hole first", {{BIG, 0}, {100, 1}}},
        {"holes one after another and an empty one", {{BIG / 2, 0}, {0, 0}, {BIG / 2, 0}, {10, 3}, {5, 0}}},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        COutputFile out;
        ASSERT_TRUE(out.Open(dir.File("f")));
        std::vector<uint8_t> want;
        for (const auto& [size, seed] : c.pieces) {
            // A hole's expected bytes are zeros of its size, since a hole must read back as zeros.
            const std::vector<uint8_t> bytes = seed != 0 ? RandomBytes(size, seed) : std::vector<uint8_t>(size, 0);
            EXPECT_TRUE(seed != 0 ? out.Write(bytes) : out.WriteHole(size)) << c.what;
            want.insert(want.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(out.GetPosition(), want.size()) << c.what;
        EXPECT_TRUE(out.Close()) << c.what;
        EXPECT_TRUE(ReadBytes(dir.File("f")) == want) << c.what;
        // Each case writes 8 MiB of zeros as holes, yet the file must take under 1 MiB of disk.
        EXPECT_LT(AllocatedBytes(dir.File("f")), uint64_t(1) << 20) << c.what;
    }
}

TEST(OutputFile, FailedWritesAreReportedEvenWhenBuffered) {
    for (const size_t size : {size_t(10), size_t(300000)}) {
        COutputFile out;
        ASSERT_TRUE(out.Open("/dev/full"));
        const bool written = out.Write(RandomBytes(size, 3));
        // A small write may only be buffered and fail at Close, while a large one may fail at
        // once; a failure at either step passes.
        EXPECT_FALSE(written && out.Close()) << size << " bytes to a full device";
    }
}

TEST(OutputFile, AFailedWriteKeepsTheSystemsReason) {
    COutputFile out;
    ASSERT_TRUE(out.Open("/dev/full"));
    // Error is 0 until something fails. The ENOSPC from /dev/full surfaces at Close, and ENOENT at
    // Open for a missing folder.
    EXPECT_EQ(out.Error(), 0);
    out.Write(RandomBytes(10, 4));
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.Error(), ENOSPC);
    COutputFile missing;
    EXPECT_FALSE(missing.Open("/nonexistent/folder/f"));
    EXPECT_EQ(missing.Error(), ENOENT);
}

TEST(OutputFile, ALinkPutInPlaceOfTheFileIsNotFollowed) {
    CScratchDir dir;
    WriteBytes(dir.File("precious"), {1, 2, 3});
    ASSERT_EQ(::symlink(dir.File("precious").c_str(), dir.File("temporary").c_str()), 0);
    COutputFile out;
    EXPECT_FALSE(out.Open(dir.File("temporary")));
    // Opening through the link fails with ELOOP, and the link's target keeps its three bytes.
    EXPECT_EQ(out.Error(), ELOOP);
    EXPECT_EQ(ReadBytes(dir.File("precious")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(OutputFile, WriteErrorTextNamesTheFolder) {
    const struct {
        int error;
        const char* path;
        const char* want;
    } cases[] = {
        {ENOSPC, "/tmp/QZT123", "no space left on device in /tmp"},
        {ENOSPC, "/tmp/work/", "no space left on device in /tmp/work"},
        {EFBIG, "/book.xls", "file too large in /"},
        {EIO, "book.xls", "input/output error in ."},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteErrorText(c.error, c.path), c.want) << c.path;
}

}  // namespace
