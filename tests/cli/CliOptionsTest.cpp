#include "CliOptions.h"

#include <gtest/gtest.h>

#include "ruvex.h"

namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, RecoverySwitchesStartFromFormulasOn) {
    const struct { Args args; uint32_t bits; } cases[] = {
        {{"a.xls"}, OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS},
        {{"--empty-cells", "a.xls"}, OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS},
        {{"--no-array-formulas", "--no-shared-formulas", "a.xls"}, 0},
        {{"--no-shared-formulas", "--shared-formulas", "a.xls"}, OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto o = ParseCommandLine(c.args, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->engineOptions, c.bits);
    }
}

TEST(CliOptions, ValuesSourcesAndFlags) {
    std::string error;
    const auto o = ParseCommandLine({"-o", "out.xls", "--log=run.log", "-j", "3", "--force", "--json", "--", "-x.xls"},
                                    error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->output, "out.xls");
    EXPECT_EQ(o->logFile, "run.log");
    EXPECT_EQ(o->jobs, 3u);
    EXPECT_TRUE(o->force);
    EXPECT_TRUE(o->json);
    EXPECT_EQ(o->sources, Args{"-x.xls"});
}

TEST(CliOptions, UsageErrors) {
    const Args cases[] = {
        {},                          // nothing to repair
        {"-o", "out.xls", "a", "b"},  // one output for two sources
        {"--bogus", "a.xls"},
        {"-j", "0", "a.xls"},
        {"-j", "two", "a.xls"},
        {"-j", "1000", "a.xls"},
        {"a.xls", "-o"},  // value missing
    };
    for (const auto& args : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, error)) << testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
