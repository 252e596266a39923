#include "storage/OutputFile.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(out.GetPosition(), 200200u);
    EXPECT_TRUE(out.Close());
    std::vector<uint8_t> want = small;
    want.insert(want.end(), large.begin(), large.end());
    want.insert(want.end(), small.begin(), small.end());
    EXPECT_EQ(ReadBytes(dir.File("f")), want);
}

TEST(OutputFile, FailedWritesAreReportedEvenWhenBuffered) {
    for (const size_t size : {size_t(10), size_t(300000)}) {
        COutputFile out;
        ASSERT_TRUE(out.Open("/dev/full"));
        const bool written = out.Write(RandomBytes(size, 3));
        EXPECT_FALSE(written && out.Close()) << size << " bytes to a full device";
    }
}

}  // namespace
