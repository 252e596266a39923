/*
 * Tests the text helpers behind the repair log. FillLogText fills numbered markers in a pattern,
 * FormatElapsedTime renders milliseconds through a pattern, and three functions build the fixed
 * blocks of lines that open a run, describe its file and close it.
 */
#include "RepairLog.h"

#include <gtest/gtest.h>

namespace {

// Markers are replaced in one pass over the pattern, never over text already put in. A marker with
// no matching argument stays as written, and so does a percent sign followed by no digit. An empty
// argument simply deletes its markers.
TEST(FillLogText, ReplacesEachMarkerOnce) {
    const struct {
        std::string_view pattern;
        std::initializer_list<std::string_view> args;
        std::string want;
    } CASES[] = {
        {"'%1' is %2 bytes", {"a.xls", "1,024"}, "'a.xls' is 1,024 bytes"},
        {"%2 before %1", {"one", "two"}, "two before one"},
        // A path that holds a marker is put in as it is, never filled again.
        {"'%1' is %2 bytes", {"%2.xls", "7"}, "'%2.xls' is 7 bytes"},
        {"%1 and %3", {"x"}, "x and %3"},
        {"100% done: %", {"x"}, "100% done: %"},
        {"%1%1", {""}, ""},
    };
    for (const auto& c : CASES) EXPECT_EQ(FillLogText(c.pattern, c.args), c.want) << c.pattern;
}

TEST(FormatElapsedTime, FollowsThePattern) {
    const struct {
        uint64_t ms;
        std::string want;
    } CASES[] = {
        {65250, "Consumed time: 0 hour(s) 1 minute(s) 5 second(s) 250 millisecond(s)."},
        {0, "Consumed time: 0 hour(s) 0 minute(s) 0 second(s) 0 millisecond(s)."},
        {25 * 3600000ULL + 7, "Consumed time: 1 hour(s) 0 minute(s) 0 second(s) 7 millisecond(s)."},
    };
    // 65250 ms gives 0 hours and 1 minute (60000 ms), which leaves 5250 ms: that is 5 seconds and
    // 250 ms. The expected text for 25 hours plus 7 ms shows 1 hour, so the hour field wraps at a
    // day.
    for (const auto& c : CASES) EXPECT_EQ(FormatElapsedTime(LOG_CONSUMED_TIME, c.ms), c.want) << c.ms;
}

TEST(FormatElapsedTime, LettersInQuotesAreText) {
    // 3723004 ms splits as 3600000 for 1 hour, 120000 for 2 minutes and 3000 for 3 seconds,
    // leaving 4 ms. The quoted letters are copied out without being substituted.
    EXPECT_EQ(FormatElapsedTime("\"hnsz\" h:n:s.z", 3723004), "hnsz 1:2:3.4");
}

TEST(RepairLogLines, FrameARunAsBothFrontEndsPrintIt) {
    // Each frame line is 56 hyphens. The closing block puts the elapsed-time line between two of
    // them.
    const std::string separator(56, '-');
    EXPECT_EQ(StartLogLines(), (std::vector<std::string>{"Start repair process ...", separator}));
    EXPECT_EQ(FileLogLines("/d/a.xls", "1,234", "/d/a_fixed.xls"),
              (std::vector<std::string>{"File to be repaired: '/d/a.xls'; File size = 1,234 bytes",
                                        "Output fixed file as: '/d/a_fixed.xls'", separator}));
    EXPECT_EQ(ClosingLogLines(1500),
              (std::vector<std::string>{separator,
                                        "Consumed time: 0 hour(s) 0 minute(s) 1 second(s) 500 millisecond(s).",
                                        separator, "Repair process completes.", separator}));
}

}  // namespace
