// Runs the celdrake-cli program as a user would: what it checks, prints and returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>

#include "CliRunner.h"
#include "support/BiffBuilder.h"
#include "support/Json.h"
#include "support/TestFiles.h"

namespace {

/// Every file and folder below dir, regular files with their fingerprints, to show that a command
/// touched nothing.
std::map<std::string, std::string> FolderState(const CScratchDir& dir) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        const std::string path = entry.path().string();
        // Reading a pipe or a device would wait or never end.
        state[path] = entry.is_directory() ? "folder" : entry.is_regular_file() ? FileFingerprint(path) : "special";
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
    ::mkfifo(dir.File("pipe.xls").c_str(), 0644);
    ::symlink("/dev/null", dir.File("null.xls").c_str());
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
        // Without the check --force replaced a pipe, or the device a link points to, with a file.
        {"output is a pipe", "--force -o " + d + "/pipe.xls " + d + "/good.xls", d + "/pipe.xls: not a regular file"},
        {"output is a link to a device", "--force -o " + d + "/null.xls " + d + "/good.xls",
         d + "/null.xls: not a regular file"},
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

/// The superstore workbook of the corpus: large enough that its work file and its .xls output
/// each meet a file size limit of their own.
std::string LargeSample() { return CorpusDir() + "/extrame-xls/superstore.xls"; }

/// A workbook of a few cells in a few hundred bytes: the .xlsx writer's temporary files, which
/// hold its fixed parts, are larger than its work file.
std::string TinySample() { return CorpusDir() + "/exceldatareader/test_git_issue_368_ixfe.xls"; }

TEST(CliRun, AFailedWriteEndsTheRunAndKeepsTheOldOutput) {
    const struct {
        const char* what;
        const char* output;
        const char* limit;     // the largest file the run may write, in blocks of 512 bytes
        std::string error;     // the start of the reason; "" for success
        std::string sample = LargeSample();
    } cases[] = {
        // Without the checks each of these reported success for a cut or empty workbook.
        {"the work file", "out.xls", "1000", "the repair failed: file too large in "},
        {"the .xls output", "out.xls", "6700", "the new workbook could not be saved: file too large in "},
        {"a temporary file of the .xlsx writer", "out.xlsx", "10",
         "the new workbook could not be saved: no space left on device in ", TinySample()},
        {"no limit", "out.xls", "unlimited", ""},
    };
    for (const auto& c : cases) {
        CScratchDir dir;  // also the work folder
        ASSERT_EQ(::symlink(c.sample.c_str(), dir.File("s.xls").c_str()), 0);
        WriteBytes(dir.File(c.output), {1, 2, 3});
        int status = -1;
        const std::string out = RunCommand("sh -c \"trap '' XFSZ; ulimit -f " + std::string(c.limit) + "; exec " +
                                               CELDRAKE_CLI + " --json --force -o " + dir.File(c.output) + " " +
                                               dir.File("s.xls") + "\"",
                                           status);
        const std::optional<JsonValue> object = ParseJson(Lines(out).at(0));
        ASSERT_TRUE(object) << c.what << "\n" << out;
        EXPECT_EQ(status, c.error.empty() ? 0 : 1) << c.what;
        EXPECT_EQ((*object)["error"].text.substr(0, c.error.size()), c.error) << c.what << "\n" << out;
        if (!c.error.empty()) {
            EXPECT_NE((*object)["error"].text.find(dir.Path()), std::string::npos) << c.what << ": names the folder";
            EXPECT_EQ((*object)["result"].number, 0) << c.what;
            EXPECT_EQ(ReadBytes(dir.File(c.output)), (std::vector<uint8_t>{1, 2, 3})) << c.what << ": old output kept";
        } else {
            EXPECT_NE(XlrdCells(dir.File(c.output)), "") << c.what;
        }
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{c.output, "s.xls"})) << c.what << ": nothing left behind";
    }
}

TEST(CliRun, NoFileOfACommandOverwritesAnother) {
    const std::vector<std::string> samples = SampleFiles();
    const struct {
        const char* what;
        std::string args;                // {a}, {b} and {d} stand for a.xls, a_fixed.xls and the folder
        std::string refusal;             // standard error
        std::vector<std::string> after;  // the folder's files afterwards
        bool fixedIsSource = true;       // a_fixed.xls is a source of its own
    } cases[] = {
        // Without the check --force overwrote the second source before reading it.
        {"an output that is a later source", "--force {a} {b}", "{b}: is a source of this command; it is not overwritten",
         {"a.xls", "a_fixed.xls", "a_fixed_fixed.xls", "list"}},
        {"the same, from a list", "--force --from-list {d}/list", "{b}: is a source of this command; it is not overwritten",
         {"a.xls", "a_fixed.xls", "a_fixed_fixed.xls", "list"}},
        // Without the check two jobs wrote one output at once, with no --force.
        {"one source twice", "-j 2 {a} {d}/./a.xls", "{d}/./a_fixed.xls: is the output of another file of this command",
         {"a.xls", "a_fixed.xls", "list"}, false},
        // One job writes the first output before the second file is planned; that output is
        // still the other file's, not one that was there before the command.
        {"one source twice, one job", "-j 1 {a} {d}/./a.xls",
         "{d}/./a_fixed.xls: is the output of another file of this command", {"a.xls", "a_fixed.xls", "list"}, false},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        ASSERT_EQ(::symlink(samples.at(0).c_str(), dir.File("a.xls").c_str()), 0);
        if (c.fixedIsSource) {
            ASSERT_EQ(::symlink(samples.at(1).c_str(), dir.File("a_fixed.xls").c_str()), 0);
        }
        const std::string list = dir.File("a.xls") + "\n" + dir.File("a_fixed.xls") + "\n";
        WriteBytes(dir.File("list"), std::vector<uint8_t>(list.begin(), list.end()));
        const auto fill = [&](std::string text) {
            for (const auto& [key, value] : {std::pair{"{a}", dir.File("a.xls")}, {"{b}", dir.File("a_fixed.xls")},
                                             {"{d}", dir.Path()}}) {
                for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, value);
            }
            return text;
        };
        const CliResult r = RunCli(fill(c.args));
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "celdrake-cli: " + fill(c.refusal) + "\n") << c.what;
        EXPECT_EQ(dir.Entries(), c.after) << c.what;
        if (c.fixedIsSource) {
            char target[4096] = {};
            EXPECT_GT(::readlink(dir.File("a_fixed.xls").c_str(), target, sizeof target - 1), 0) << c.what;
            EXPECT_EQ(std::string(target), samples.at(1)) << c.what << ": the second source is untouched";
        }
    }
}

TEST(CliRun, AnyFileNameGivesOneValidLine) {
    // File names are bytes: without the escapes a name that is not UTF-8 made invalid JSON,
    // and a line break in a name split its line in two.
    CScratchDir dir;
    const std::string name = "b\xFF\nc.xls";
    ASSERT_EQ(::symlink(SampleFiles().at(0).c_str(), dir.File(name).c_str()), 0);
    const struct {
        const char* args;
        std::string shows;  // how the name stands in the line
    } cases[] = {
        {"--json", R"(b\udcff\u000ac.xls)"},
        {"", "b\xFF\\nc.xls"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(std::string(c.args) + " -f " + Quoted(dir.File(name)));
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 1u) << c.args << "\n" << r.out;
        EXPECT_NE(lines[0].find(c.shows), std::string::npos) << c.args << "\n" << lines[0];
        if (std::string(c.args) == "--json") {
            EXPECT_TRUE(ParseJson(lines[0])) << lines[0];
        }
    }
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
        // Both used to exit 0: a folder read as an empty list, an empty name as no -o at all.
        {"--from-list /", 2, "", "celdrake-cli: /: Is a directory\n"},
        {"-o '' a.xls", 2, "", "celdrake-cli: -o needs a file name\n"},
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

/// True when the file ends with a zip archive's end-of-central-directory record, which an
/// .xlsx gets only once every part of it is written.
bool IsWholeZip(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const uint8_t end[] = {'P', 'K', 5, 6};
    return bytes.size() >= 22 && std::equal(std::begin(end), std::end(end), bytes.end() - 22);
}

TEST(CliRun, AStopSignalEndsTheRunAndSaysSo) {
    CScratchDir dir;
    WriteBytes(dir.File("big.xls"), ManyNumbers(3000000));
    const struct {
        std::string args;
        const char* signal;
        int status;
        const char* says;
        bool outputMayStay;
        const char* wait = "0.3";  // seconds before the signal
        bool twice = false;        // a second signal follows while the first is acted on
    } cases[] = {
        {"-v", "INT", 130, "User aborts the repair process", true},
        // A restartable batch must not take a stopped file's partial output for a finished one.
        {"--skip-existing", "TERM", 143, ": stopped", false},
        // The second signal comes while the cells found in the first second are saved, which
        // takes a while in .xlsx. Without the clean-up it ended the program with the
        // half-written workbook left beside the output.
        {"-q -o " + dir.File("big_fixed.xlsx"), "INT", 130, "", false, "1", true},
        {"-q -o " + dir.File("big_fixed.xlsx"), "TERM", 143, "", false, "1", true},
    };
    for (const auto& c : cases) {
        ::unlink(dir.File("big_fixed.xls").c_str());
        int rc = -1;
        // The shell starts the repair, lets it work for a moment, then sends the signal: well
        // after the program set up its handlers, well before it can be through a file this large.
        const std::string out = RunCommand("sh -c '" + std::string(CELDRAKE_CLI) + " " + c.args + " " +
                                               dir.File("big.xls") + " & pid=$!; sleep " + c.wait + "; kill -" + c.signal +
                                               " $pid; " + (c.twice ? "sleep 0.1; kill -" + std::string(c.signal) + " $pid; " : "") +
                                               "wait $pid; echo status $?'",
                                           rc);
        EXPECT_NE(out.find("status " + std::to_string(c.status)), std::string::npos) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
        if (!c.outputMayStay) {
            EXPECT_FALSE(FileExists(dir.File("big_fixed.xls"))) << c.args;
        }
        for (const std::string& name : dir.Entries()) {
            // A save that finishes before the second signal keeps its workbook, as after one
            // signal; what must never stay is a half-written one.
            const bool finished = name == "big_fixed.xlsx" && c.twice && IsWholeZip(dir.File(name));
            EXPECT_TRUE(name == "big.xls" || name == "big_fixed.xls" || finished) << c.args << ": left behind: " << name;
        }
        ::unlink(dir.File("big_fixed.xlsx").c_str());
    }
}

TEST(CliRun, ASourceThatShrinksDuringTheRunFails) {
    // Without the check the run gave exit 0 with the cells of what was left, and no warning.
    CScratchDir dir;
    WriteBytes(dir.File("big.xls"), ManyNumbers(3000000));
    int rc = -1;
    const std::string out = RunCommand("sh -c '" + std::string(CELDRAKE_CLI) + " --json " + dir.File("big.xls") +
                                           " & pid=$!; sleep 0.3; truncate -s 1000000 " + dir.File("big.xls") +
                                           "; wait $pid; echo status $?'",
                                       rc);
    EXPECT_NE(out.find("\"error\":\"the source changed size during the repair (from 54,000,012 to 1,000,000 bytes)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("status 1"), std::string::npos) << out;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.xls"});
}

TEST(CliRun, AnyOutputNameTheFolderTakesCanBeSaved) {
    // The temporary names beside the output once added 12 bytes to its name, so names of
    // 244 to 255 bytes failed after the whole repair.
    for (const char* extension : {".xls", ".xlsx"}) {
        CScratchDir dir;
        const std::string name = std::string(255 - std::strlen(extension), 'n') + extension;
        const CliResult r = RunCli("-q -o " + dir.File(name) + " " + Quoted(SampleFiles().at(0)));
        EXPECT_EQ(r.status, 0) << extension << "\n" << r.out;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name}) << extension;
    }
}

}  // namespace
