// Runs the celdrake-cli program as a user would.
#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace {

std::string Cli(const std::string& args, int& rc) { return RunCommand(std::string(CELDRAKE_CLI) + " " + args + " 2>&1", rc); }

TEST(CliRun, ExitStatusSaysWhatHappened) {
    CScratchDir dir;
    WriteBytes(dir.File("exists_fixed.xls"), {1, 2, 3});
    WriteBytes(dir.File("exists.xls"), {9});
    const struct { std::string args; int rc; const char* says; } cases[] = {
        {"", 2, "no workbook"},
        {"--nope x.xls", 2, "unknown option"},
        {"--help", 0, "usage"},
        {dir.File("missing.xls"), 1, "Fail to repair"},
        {dir.File("exists.xls"), 1, "already exists"},
    };
    for (const auto& c : cases) {
        int rc = -1;
        const std::string out = Cli(c.args, rc);
        EXPECT_EQ(rc, c.rc) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
    EXPECT_EQ(ReadBytes(dir.File("exists_fixed.xls")), (std::vector<uint8_t>{1, 2, 3})) << "kept without --force";
}

TEST(CliRun, JsonSummaryPerFile) {
    CScratchDir dir;
    int rc = -1;
    const std::string out = Cli("--json -j 2 " + dir.File("a.xls") + " " + dir.File("b.xls"), rc);
    EXPECT_EQ(rc, 1);
    for (const char* name : {"a", "b"}) {
        const std::string line = "{\"source\":\"" + dir.File(std::string(name) + ".xls") + "\",\"output\":\"" +
                                 dir.File(std::string(name) + "_fixed.xls") + "\",\"result\":0,\"cells_written\":0";
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

TEST(CliRun, LogGoesToTheLogFile) {
    CScratchDir dir;
    int rc = -1;
    const std::string out = Cli("--log " + dir.File("run.log") + " " + dir.File("a.xls"), rc);
    EXPECT_EQ(out, "");
    const std::vector<uint8_t> log = ReadBytes(dir.File("run.log"));
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.rfind("Start repair process ...\n", 0), 0u) << text;
    EXPECT_NE(text.find("Repair process completes.\n"), std::string::npos) << text;
}

}  // namespace
