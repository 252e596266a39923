/*
 * Tests write one stream named Workbook into a compound file, across sizes near layout edges, and
 * read it back with an external Python tool. They also check that writing to an unopened file
 * reports failure.
 */
#include "writer/xls/CompoundFileWriter.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace {

std::vector<uint8_t> WriteContainer(const std::string& path, const std::vector<uint8_t>& stream) {
    COutputFile out;
    EXPECT_TRUE(out.Open(path));
    // BeginCompoundFile, the stream bytes and EndCompoundFile must come in this order, with the
    // stream's size passed to the end call.
    EXPECT_TRUE(BeginCompoundFile(out) && out.Write(stream) && EndCompoundFile(out, u"Workbook", stream.size()));
    EXPECT_TRUE(out.Close());
    return ReadBytes(path);
}

// Sizes around the mini-stream cutoff, sector edges, and large enough to need DIFAT sectors
// (more than 109 FAT sectors describe more than about 7 MB).
constexpr size_t SIZES[] = {0, 1, 63, 64, 65, 511, 4095, 4096, 4097, 512 * 128, 100000, 7500000};

TEST(CompoundFileWriter, StrictIndependentReaderGetsTheStreamBack) {
    CScratchDir dir;
    for (const size_t size : SIZES) {
        const std::vector<uint8_t> stream = RandomBytes(size, uint32_t(size));
        const std::vector<uint8_t> file = WriteContainer(dir.File("c.xls"), stream);
        // The container consists of whole 512-byte sectors.
        EXPECT_EQ(file.size() % 512, 0u);
        int rc = 0;
        const std::string listing = RunCommand(std::string(CELDRAKE_PYTHON3) + " " + CELDRAKE_TEST_TOOLS +
                                                   "/olefile_extract.py " + dir.File("c.xls") + " Workbook " +
                                                   dir.File("out.bin"),
                                               rc);
        ASSERT_EQ(rc, 0) << size << ": " << listing;
        // The tool must list exactly one stream, Workbook.
        EXPECT_EQ(listing, "Workbook\n") << size;
        EXPECT_EQ(ReadBytes(dir.File("out.bin")), stream) << size;
    }
}

TEST(CompoundFileWriter, FailedWriteIsReported) {
    // The output file is never opened, so both calls must return false.
    COutputFile closed;
    EXPECT_FALSE(BeginCompoundFile(closed));
    EXPECT_FALSE(EndCompoundFile(closed, u"Workbook", 0));
}

}  // namespace
