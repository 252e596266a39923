// celdrake-cli on a source whose reads fail where a preloaded library says: the JSON line
// names each range of the source that could not be read, and the rest is recovered.
#include <gtest/gtest.h>

#include "CliRunner.h"
#include "support/BiffBuilder.h"
#include "support/Json.h"
#include "support/TestFiles.h"

namespace {

constexpr uint16_t NUMBERS = 600;

/// A sheet of numbers, a NUMBER record each, record i at 20 + 18 i: 10,820 bytes.
ByteList NumberSheet() {
    Biff b;
    b.Rec(0x0809, U16(0x0600), U16(0x0010), Fill(12, 0));
    for (uint16_t i = 0; i < NUMBERS; ++i) b.Rec(0x0203, U16(i), U16(0), U16(15), F64(i));
    return b.Bytes();
}

TEST(CliReadFaults, TheJsonLineNamesTheRangesThatCouldNotBeRead) {
    const struct {
        const char* name;
        std::string environment;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        uint64_t lostBytes;  // the bytes whose records may be lost
        int status;          // a source that changed during the run fails: its output is not its content
    } cases[] = {
        {"healthy", "", {}, 0, 0},
        {"unreadable sectors", "CELDRAKE_FAIL_SECTORS=3,4,12", {{1536, 1024}, {6144, 512}}, 1536, 0},
        {"short reads before the bad sector", "CELDRAKE_FAIL_SECTORS=5 CELDRAKE_FAIL_PARTIAL=1", {{2560, 512}}, 512, 0},
        {"the source shrinks", "CELDRAKE_SHRINK_AFTER=3 CELDRAKE_SHRINK_TO=7000", {{7000, 3820}}, 3820, 1},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string source = dir.File("in.xls");
        WriteBytes(source, NumberSheet());
        int status = -1;
        const std::string out = RunCommand("env LD_PRELOAD=" + Quoted(CELDRAKE_FAILING_READS) +
                                               " CELDRAKE_FAIL_PATH=" + Quoted(source) + " " + c.environment + " " +
                                               CELDRAKE_CLI + " --json " + Quoted(source),
                                           status);
        EXPECT_EQ(status, c.status) << c.name << ": " << out;
        const std::optional<JsonValue> object = ParseJson(out);
        ASSERT_TRUE(object) << c.name << ": " << out;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const JsonValue& range : (*object)["unreadable_ranges"].items) {
            ASSERT_EQ(range.items.size(), 2u) << c.name << ": " << out;
            ranges.emplace_back(uint64_t(range.items[0].number), uint64_t(range.items[1].number));
        }
        EXPECT_EQ((*object)["unreadable_ranges"].kind, JsonValue::ARRAY) << c.name;
        EXPECT_EQ(ranges, c.ranges) << c.name;
        // Each lost 512 bytes touch at most 30 records; every other cell is there.
        EXPECT_GE((*object)["cells_written"].number, NUMBERS - double(c.lostBytes) / 512 * 30) << c.name;
    }
}

}  // namespace
