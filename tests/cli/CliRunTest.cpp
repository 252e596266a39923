// Runs the celdrake-cli program as a user would: what it checks, prints and returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>

#include "CliRunner.h"
#include "support/BiffBuilder.h"
#include "support/Json.h"
#include "support/TestFiles.h"

namespace {

/// Every file and folder below dir, files with their fingerprints, to show that a command
/// touched nothing.
std::map<std::string, std::string> FolderState(const CScratchDir& dir) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        const std::string path = entry.path().string();
        state[path] = entry.is_directory() ? "folder" : FileFingerprint(path);
    }
    return state;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(CliRun, ChecksBeforeTheRunRefuseAndTouchNothing) {
    CScratchDir dir;
    const std::string d = dir.Path();
    WriteBytes(dir.File("good.xls"), {1, 2, 3});
    WriteBytes(dir.File("keep.xls"), {7, 7, 7});
    WriteBytes(dir.File("done.xls"), {4});
    WriteBytes(dir.File("done_fixed.xls"), {5});
    WriteBytes(dir.File("secret.xls"), {6});
    ::chmod(dir.File("secret.xls").c_str(), 0);
    ::mkdir(dir.File("folder").c_str(), 0755);
    ::mkdir(dir.File("ro").c_str(), 0555);
    const struct {
        const char* what;
        std::string args;
        std::string err;
        bool unprivileged;
    } cases[] = {
        {"missing source", d + "/missing.xls", d + "/missing.xls: No such file or directory"},
        {"missing source, forced onto an existing output", "--force -o " + d + "/keep.xls " + d + "/missing.xls",
         d + "/missing.xls: No such file or directory"},
        {"source is a folder", d + "/folder", d + "/folder: Is a directory"},
        {"output folder missing", "-o " + d + "/none/out.xls " + d + "/good.xls",
         d + "/none/out.xls: No such file or directory"},
        {"output folder is a file", "-o " + d + "/good.xls/out.xls " + d + "/good.xls",
         d + "/good.xls/out.xls: Not a directory"},
        {"output is a folder", "--force -o " + d + "/folder " + d + "/good.xls", d + "/folder: Is a directory"},
        {"unreadable source", d + "/secret.xls", d + "/secret.xls: Permission denied", true},
        {"output folder not writable", "-o " + d + "/ro/out.xls " + d + "/good.xls",
         d + "/ro/out.xls: Permission denied", true},
        {"output exists", d + "/done.xls",
         d + "/done_fixed.xls: already exists (use --force to overwrite it, or --skip-existing to leave it)"},
        {"output is the source", "--force -o " + d + "/good.xls " + d + "/good.xls",
         d + "/good.xls: the output would replace the source"},
    };
    const auto before = FolderState(dir);
    for (const auto& c : cases) {
        const CliResult r = c.unprivileged ? RunCliUnprivileged(c.args) : RunCli(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "celdrake-cli: " + c.err + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(FolderState(dir), before) << c.what;
    }
}

TEST(CliRun, ARefusedFileLeavesTheOthersToRun) {
    CScratchDir dir;
    ASSERT_EQ(::symlink(SampleFiles().at(0).c_str(), dir.File("a.xls").c_str()), 0);
    const CliResult r = RunCli(dir.File("missing.xls") + " " + dir.File("a.xls"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "celdrake-cli: " + dir.File("missing.xls") + ": No such file or directory\n");
    EXPECT_NE(r.out.find(dir.File("a_fixed.xls") + ": "), std::string::npos) << r.out;
    EXPECT_FALSE(ReadBytes(dir.File("a_fixed.xls")).empty());
}

TEST(CliRun, EachModePrintsWhatItPromises) {
    CScratchDir dir;
    ASSERT_EQ(::symlink(SampleFiles().at(0).c_str(), dir.File("a.xls").c_str()), 0);
    WriteBytes(dir.File("bad.xls"), RandomBytes(3000, 7));
    const std::string files = " " + dir.File("a.xls") + " " + dir.File("bad.xls");
    const std::string repaired = dir.File("a.xls") + " -> " + dir.File("a_fixed.xls") + R"(: \d+ cells, 1 sheet, [0-9.]+ s)";
    const std::string failed =
        dir.File("bad.xls") + " -> " + dir.File("bad_fixed.xls") + R"(: failed: no cell could be recovered \([0-9.]+ s\))";
    const struct {
        std::string args;
        std::vector<std::string> lines;  // patterns of the whole of standard output; empty: not checked
        std::vector<const char*> contains;
        std::vector<const char*> lacks;
    } cases[] = {
        {"", {repaired, failed}, {}, {"Add ", "Start repair"}},
        {"-q", {failed}, {}, {}},
        {"-v", {}, {"Start repair process ...", "Add 1 cell(s) at row 1.", "Fail to repair file"}, {" -> "}},
        {"--log " + dir.File("run.log"), {repaired, failed}, {}, {"Add "}},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli("-f " + c.args + files);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
        if (!c.lines.empty()) {
            const std::vector<std::string> lines = Lines(r.out);
            ASSERT_EQ(lines.size(), c.lines.size()) << c.args << "\n" << r.out;
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.lines[i]))) << c.args << "\n" << lines[i];
        }
        for (const char* text : c.contains) EXPECT_NE(r.out.find(text), std::string::npos) << c.args << ": " << text;
        for (const char* text : c.lacks) EXPECT_EQ(r.out.find(text), std::string::npos) << c.args << ": " << text;
    }
    const std::vector<uint8_t> log = ReadBytes(dir.File("run.log"));
    const std::string logText(log.begin(), log.end());
    EXPECT_EQ(logText.rfind("Start repair process ...\n", 0), 0u) << logText;
    EXPECT_NE(logText.find("Add 1 cell(s) at row 1.\n"), std::string::npos);
    EXPECT_NE(logText.find("Fail to repair file '" + dir.File("bad.xls") + "'!\n"), std::string::npos);
}

TEST(CliRun, JsonNamesEveryFileOnceWithItsReason) {
    CScratchDir dir;
    ASSERT_EQ(::symlink(SampleFiles().at(0).c_str(), dir.File("a.xls").c_str()), 0);
    WriteBytes(dir.File("bad.xls"), RandomBytes(3000, 7));
    WriteBytes(dir.File("done.xls"), {1});
    WriteBytes(dir.File("done_fixed.xls"), {2});
    const struct {
        const char* name;
        int result;
        bool skipped;
        std::string error;  // "" for null
    } want[] = {
        {"a.xls", 1, false, ""},
        {"bad.xls", 0, false, "no cell could be recovered"},
        {"done.xls", 0, true, ""},
        {"missing.xls", 0, false, dir.File("missing.xls") + ": No such file or directory"},
    };
    std::string args = "--json --skip-existing -j 2";
    for (const auto& w : want) args += " " + dir.File(w.name);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    std::map<std::string, JsonValue> bySource;
    for (const std::string& line : Lines(r.out)) {
        const std::optional<JsonValue> object = ParseJson(line);
        ASSERT_TRUE(object) << line;
        EXPECT_TRUE(bySource.emplace((*object)["source"].text, *object).second) << "named twice: " << line;
    }
    ASSERT_EQ(bySource.size(), std::size(want)) << r.out;
    for (const auto& w : want) {
        const JsonValue& o = bySource[dir.File(w.name)];
        EXPECT_EQ(o["result"].number, w.result) << w.name;
        EXPECT_EQ(o["skipped"].boolean, w.skipped) << w.name;
        EXPECT_EQ(o["error"].kind, w.error.empty() ? JsonValue::NUL : JsonValue::STRING) << w.name;
        EXPECT_EQ(o["error"].text, w.error) << w.name;
        EXPECT_EQ(o["output"].text, dir.File(std::string(w.name).insert(std::string(w.name).find('.'), "_fixed")));
    }
    EXPECT_GT(bySource[dir.File("a.xls")]["cells_written"].number, 0);
}

/// A worksheet that holds no cell: the engine starts its sheet, recovers nothing, and saves
/// an empty workbook all the same.
std::vector<uint8_t> SheetWithoutCells() {
    return Biff().Rec(0x0809, U16(0x0600), U16(0x0010), U16(0), U16(0)).Rec(0x000A).Bytes();
}

TEST(CliRun, AFailedRunLeavesNoOutputAndSaysWhy) {
    CScratchDir dir;
    ASSERT_EQ(::symlink(SampleFiles().at(0).c_str(), dir.File("good.xls").c_str()), 0);
    WriteBytes(dir.File("empty.xls"), SheetWithoutCells());
    const std::string cli = CELDRAKE_CLI;
    const struct {
        const char* what;
        std::string command;
        std::string output;
        std::string error;
    } cases[] = {
        // Without the removal the empty workbook stayed, and --skip-existing passed over it for good.
        {"nothing recovered", cli + " --json --skip-existing " + dir.File("empty.xls"), dir.File("empty_fixed.xls"),
         "no cell could be recovered; the output it wrote was removed"},
        // A file size limit makes writes fail as a full disk does. The work file is the first
        // to meet it: without the check the cut copy was scanned, and its save failed later
        // without a reason.
        {"a work file cannot be written", "sh -c \"trap '' XFSZ; ulimit -f 1; exec " + cli + " --json " + dir.File("good.xls") + "\"",
         dir.File("good_fixed.xls"), "the repair failed: file too large in " + dir.Path()},
    };
    for (const auto& c : cases) {
        for (int attempt = 1; attempt <= 2; ++attempt) {  // the second run must not take it for done
            int status = -1;
            const std::string out = RunCommand(c.command, status);
            EXPECT_EQ(status, 1) << c.what << "\n" << out;
            const std::optional<JsonValue> object = ParseJson(Lines(out).at(0));
            ASSERT_TRUE(object) << c.what << "\n" << out;
            EXPECT_EQ((*object)["error"].text, c.error) << c.what;
            EXPECT_FALSE((*object)["skipped"].boolean) << c.what << ", run " << attempt;
            EXPECT_FALSE(FileExists(c.output)) << c.what;
        }
    }
    const CliResult verbose = RunCli("-v " + dir.File("empty.xls"));
    EXPECT_NE(verbose.out.find("The output '" + dir.File("empty_fixed.xls") + "' that the run wrote was removed.\n"
                               "Fail to repair file '" + dir.File("empty.xls") + "'!\n"),
              std::string::npos)
        << verbose.out;
    for (const std::string& name : dir.Entries())
        EXPECT_TRUE(name == "good.xls" || name == "empty.xls") << "left behind: " << name;
}

TEST(CliRun, UsageFollowsGnuConventions) {
    const struct {
        std::string args;
        int status;
        std::string outStart;
        std::string errStart;
    } cases[] = {
        {"--help", 0, "Usage: celdrake-cli [OPTION]... SOURCE...\n", ""},
        {"--version", 0,
         "celdrake-cli (celdrake) " CELDRAKE_VERSION "\nCopyright (C) " CELDRAKE_COPYRIGHT_YEARS
         " the celdrake developers.\nReleased under the MIT licence",
         ""},
        {"", 2, "", "celdrake-cli: no workbook to repair\nTry 'celdrake-cli --help' for more information.\n"},
        {"--bogus a.xls", 2, "", "celdrake-cli: unknown option '--bogus'\nTry 'celdrake-cli --help'"},
        {"--force --skip-existing a.xls", 2, "", "celdrake-cli: --force and --skip-existing contradict"},
        {"--from-list /nonexistent/list", 2, "", "celdrake-cli: /nonexistent/list: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << c.args << "\n" << r.out;
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << c.args << "\n" << r.err;
        if (c.outStart.empty()) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
}

TEST(CliRun, RepairingARepairedFileGivesTheSameCells) {
    for (const std::string& sample : SampleFiles()) {
        CScratchDir dir;
        ASSERT_EQ(RunCli("-q -o " + dir.File("once.xls") + " " + Quoted(sample)).status, 0) << sample;
        ASSERT_EQ(RunCli("-q -o " + dir.File("twice.xls") + " " + dir.File("once.xls")).status, 0) << sample;
        EXPECT_EQ(XlrdCells(dir.File("once.xls")), XlrdCells(dir.File("twice.xls"))) << sample;
    }
}

/// A worksheet stream of `count` numbers, which takes the engine a few seconds to scan.
std::vector<uint8_t> ManyNumbers(uint32_t count) {
    Biff biff;
    biff.Rec(0x0809, U16(0x0600), U16(0x0010), U16(0), U16(0));
    for (uint32_t i = 0; i < count; ++i) biff.Rec(0x0203, U16(uint16_t(i / 200)), U16(uint16_t(i % 200)), U16(15), F64(i));
    return biff.Bytes();
}

TEST(CliRun, AStopSignalEndsTheRunAndSaysSo) {
    CScratchDir dir;
    WriteBytes(dir.File("big.xls"), ManyNumbers(3000000));
    const struct {
        const char* args;
        const char* signal;
        int status;
        const char* says;
        bool outputMayStay;
    } cases[] = {
        {"-v", "INT", 130, "User aborts the repair process", true},
        // A restartable batch must not take a stopped file's partial output for a finished one.
        {"--skip-existing", "TERM", 143, ": stopped", false},
    };
    for (const auto& c : cases) {
        ::unlink(dir.File("big_fixed.xls").c_str());
        int rc = -1;
        // The shell starts the repair, lets it work for a moment, then sends the signal: well
        // after the program set up its handlers, well before it can be through a file this large.
        const std::string out = RunCommand("sh -c '" + std::string(CELDRAKE_CLI) + " " + c.args + " " +
                                               dir.File("big.xls") + " & pid=$!; sleep 0.3; kill -" + c.signal +
                                               " $pid; wait $pid; echo status $?'",
                                           rc);
        EXPECT_NE(out.find("status " + std::to_string(c.status)), std::string::npos) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
        if (!c.outputMayStay) {
            EXPECT_FALSE(FileExists(dir.File("big_fixed.xls"))) << c.args;
        }
        for (const std::string& name : dir.Entries())
            EXPECT_TRUE(name == "big.xls" || name == "big_fixed.xls") << c.args << ": left behind: " << name;
    }
}

}  // namespace
