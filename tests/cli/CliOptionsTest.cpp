/*
 * Tests ParseCommandLine on argument vectors without running a repair. Each test builds arguments,
 * parses them with an error string passed as an output, and checks either the fields of the
 * returned options or that parsing failed with a given phrase. The cases cover the default
 * recovery bits, long and short options with values, bundled short flags, list input, and usage
 * errors.
 */
#include "CliOptions.h"

#include <gtest/gtest.h>

#include "ruvex.h"

namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, RecoverySwitchesStartFromFormulasAndFormattingOn) {
    // The bits that are on when no switch is given. The empty-cells bit is off unless asked for.
    constexpr uint32_t ON = OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS | OPT_FORMATTING;
    // When a --no- switch and its plain form are both given, the later one wins: "--no-formatting
    // --formatting" ends with formatting on.
    const struct { Args args; uint32_t bits; } cases[] = {
        {{"a.xls"}, ON},
        {{"--empty-cells", "a.xls"}, OPT_EMPTY_CELLS | ON},
        {{"--no-array-formulas", "--no-shared-formulas", "a.xls"}, OPT_FORMATTING},
        {{"--no-shared-formulas", "--shared-formulas", "a.xls"}, ON},
        {{"--no-formatting", "a.xls"}, OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS},
        {{"--no-formatting", "--formatting", "a.xls"}, ON},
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
    // The "--" stops option parsing, so "-x.xls" is taken as a source and not as the unknown
    // option -x.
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

TEST(CliOptions, ShortOptionsBundleAndTakeTheirValuesAttachedOrNext) {
    // jobs defaults to 1 when -j is absent. A value for -j or -o may be glued on ("-j4",
    // "-qoout.xls") or be the next argument ("-vj 2").
    const struct { Args args; unsigned jobs; std::string output; bool quiet, force, verbose; Args sources; } cases[] = {
        {{"-qf", "a.xls"}, 1, "", true, true, false, {"a.xls"}},
        {{"-j4", "a.xls", "b.xls"}, 4, "", false, false, false, {"a.xls", "b.xls"}},
        {{"-vj", "2", "a.xls"}, 2, "", false, false, true, {"a.xls"}},
        {{"-qoout.xls", "a.xls"}, 1, "out.xls", true, false, false, {"a.xls"}},
        {{"a.xls", "--output", "out.xls", "-"}, 1, "", false, false, false, {}},  // "-" is a source: two sources
    };
    // An empty sources list marks a case that must fail. Here "-" counts as a second source, and
    // -o is allowed only with one.
    for (const auto& c : cases) {
        std::string error;
        const auto o = ParseCommandLine(c.args, error);
        if (c.sources.empty()) {
            EXPECT_FALSE(o) << testing::PrintToString(c.args);
            continue;
        }
        ASSERT_TRUE(o) << testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(o->jobs, c.jobs);
        EXPECT_EQ(o->output, c.output);
        EXPECT_EQ(o->quiet, c.quiet);
        EXPECT_EQ(o->force, c.force);
        EXPECT_EQ(o->verbose, c.verbose);
        EXPECT_EQ(o->sources, c.sources);
    }
}

TEST(CliOptions, ListsStandForSources) {
    std::string error;
    // A list file stands in for sources, so parsing succeeds with an empty sources list and leaves
    // reading the list to later code.
    const auto o = ParseCommandLine({"--from-list", "-", "-0", "--skip-existing"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->listFile, "-");
    EXPECT_TRUE(o->nulSeparated);
    EXPECT_TRUE(o->skipExisting);
    EXPECT_TRUE(o->sources.empty());
}

TEST(CliOptions, UsageErrors) {
    const struct { Args args; const char* says; } cases[] = {
        {{}, "no workbook"},
        {{"-o", "out.xls", "a", "b"}, "only with one source"},
        {{"-o", "out.xls", "--from-list", "l"}, "only with one source"},
        {{"--bogus", "a.xls"}, "unknown option '--bogus'"},
        {{"-qx", "a.xls"}, "unknown option '-x'"},
        {{"--force=yes", "a.xls"}, "takes no value"},
        {{"-j", "0", "a.xls"}, "-j needs"},
        {{"-j", "two", "a.xls"}, "-j needs"},
        {{"-j1000", "a.xls"}, "-j needs"},
        {{"a.xls", "-o"}, "needs a value"},
        {{"--from-list"}, "needs a value"},
        {{"--force", "--skip-existing", "a.xls"}, "contradict"},
        {{"-v", "--json", "a.xls"}, "--verbose and --json"},
        {{"-0", "a.xls"}, "-0 goes with --from-list"},
    };
    // The check looks for the expected phrase anywhere in the error, so the message may change
    // around it and still pass.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, error)) << testing::PrintToString(c.args);
        EXPECT_NE(error.find(c.says), std::string::npos) << testing::PrintToString(c.args) << ": " << error;
    }
}

}  // namespace
