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

namespace {

const char* const SAMPLE_FILES[] = {"xlwt/less_simple.xls", "poi/testrva.xls", "exceldatareader/test_excel_97.xls",
                                    "gnumeric/excel-97-formulas.xls"};

/// The corpus files of SAMPLE_FILES that exist.
std::vector<std::string> Samples() {
    std::vector<std::string> found;
    for (const char* name : SAMPLE_FILES) {
        if (FileExists(CorpusDir() + "/" + name)) found.push_back(CorpusDir() + "/" + name);
    }
    return found;
}

std::string XlrdCells(const std::string& path) {
    int rc = -1;
    const std::string out = RunCommand(std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS + "/xlrd_dump.py' '" +
                                           path + "'",
                                       rc);
    EXPECT_EQ(rc, 0) << path << ": " << out;
    return out;
}

TEST(CliRun, ParallelJobsGiveTheSameFilesAsOneAtATime) {
    const std::vector<std::string> samples = Samples();
    ASSERT_GE(samples.size(), 2u);
    CScratchDir serial, parallel;
    std::string serialArgs, parallelArgs;
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string name = std::to_string(i) + ".xls";
        ::symlink(samples[i].c_str(), serial.File(name).c_str());
        ::symlink(samples[i].c_str(), parallel.File(name).c_str());
        serialArgs += " " + serial.File(name);
        parallelArgs += " " + parallel.File(name);
    }
    int rc = -1;
    Cli("-q" + serialArgs, rc);
    EXPECT_EQ(rc, 0);
    Cli("-q -j 3" + parallelArgs, rc);
    EXPECT_EQ(rc, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string name = std::to_string(i) + "_fixed.xls";
        EXPECT_FALSE(ReadBytes(serial.File(name)).empty()) << samples[i];
        EXPECT_EQ(ReadBytes(serial.File(name)), ReadBytes(parallel.File(name))) << samples[i];
    }
}

TEST(CliRun, RepairingARepairedFileGivesTheSameCells) {
    for (const std::string& sample : Samples()) {
        CScratchDir dir;
        int rc = -1;
        Cli("-q -o " + dir.File("once.xls") + " '" + sample + "'", rc);
        ASSERT_EQ(rc, 0) << sample;
        Cli("-q -o " + dir.File("twice.xls") + " " + dir.File("once.xls"), rc);
        ASSERT_EQ(rc, 0) << sample;
        EXPECT_EQ(XlrdCells(dir.File("once.xls")), XlrdCells(dir.File("twice.xls"))) << sample;
    }
}

TEST(CliRun, InterruptStopsTheRunAndSaysSo) {
    CScratchDir dir;
    WriteBytes(dir.File("big.xls"), RandomBytes(size_t(60) << 20, 5));
    int rc = -1;
    // The shell starts the repair, lets it work for a moment, then sends Ctrl-C's signal.
    const std::string out = RunCommand("sh -c '" + std::string(CELDRAKE_CLI) + " -q " + dir.File("big.xls") +
                                           " & pid=$!; sleep 0.3; kill -INT $pid; wait $pid; echo status $?'",
                                       rc);
    EXPECT_NE(out.find("status 130"), std::string::npos) << out;
    EXPECT_NE(out.find("User aborts the repair process"), std::string::npos) << out;
}

}  // namespace
