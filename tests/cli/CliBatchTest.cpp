// Batches: lists of files, restarts, several jobs, and several machines through GNU Parallel.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "CliRunner.h"
#include "support/Json.h"
#include "support/TestFiles.h"

namespace {

/// The sources named by the JSON lines of out, each with how often it was named.
std::map<std::string, int> JsonSources(const std::string& out, std::map<std::string, JsonValue>* objects = nullptr) {
    // Counts how often each source is named, so a source reported twice, or one left out, shows up
    // when the whole map is compared with the expected one.
    std::map<std::string, int> count;
    // Reads only lines that end in '\n'. Text after the last newline is never parsed, so output
    // must end with a newline for its last object to be counted.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::optional<JsonValue> o = ParseJson(out.substr(start, end - start));
        // A line that is not JSON fails the test but is skipped, so the other lines are still
        // counted.
        EXPECT_TRUE(o) << out.substr(start, end - start);
        if (!o) continue;
        ++count[(*o)["source"].text];
        // If a source appears more than once, the object kept is the last one, which is why a
        // rerun can reuse the same map and overwrite the first run's objects.
        if (objects != nullptr) (*objects)[(*o)["source"].text] = *o;
    }
    return count;
}

/// Links the samples into dir under names, which may hold blanks and newlines.
std::vector<std::string> LinkSamples(const CScratchDir& dir, const std::vector<std::string>& names) {
    // Names outnumbering the samples reuse them in turn: with 3 samples, the fourth name links to
    // the first sample.
    const std::vector<std::string> samples = SampleFiles();
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i) {
        paths.push_back(dir.File(names[i]));
        // Makes symbolic links rather than copies, so a name with a space, a leading space or a
        // newline costs no extra disk space.
        EXPECT_EQ(::symlink(samples[i % samples.size()].c_str(), paths.back().c_str()), 0) << paths.back();
    }
    return paths;
}

// Puts the separator after every item, the last one included. For example, {"a", "b"} with "\n"
// gives "a\nb\n". Callers rely on each name ending in its separator.
std::string JoinWith(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const std::string& item : items) out += item + separator;
    return out;
}

TEST(CliBatch, ListsNameTheSourcesOnePerLineOrNul) {
    CScratchDir dir;
    const std::vector<std::string> plain = LinkSamples(dir, {"a.xls", "b c.xls", "d.xls"});
    const std::vector<std::string> odd = LinkSamples(dir, {"new\nline.xls", " lead.xls"});
    WriteBytes(dir.File("lines.list"), [&] {
        // A leading "\n" and the doubled separator give a list such as "\na\n\nb\n\n". All but the
        // real names are blank lines, which the list reader must skip.
        const std::string text = "\n" + JoinWith(plain, "\n\n");  // blank lines are passed over
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    // Each odd name ends in NUL, but plain[0] comes last with nothing after it, which checks that
    // a final unterminated record is still read.
    const std::string nul = JoinWith(odd, std::string(1, '\0')) + plain[0];  // the last name needs no end
    WriteBytes(dir.File("nul.list"), std::vector<uint8_t>(nul.begin(), nul.end()));
    const struct {
        std::string args;
        std::string input;
        std::vector<std::string> sources;
    } cases[] = {
        {"--from-list " + dir.File("lines.list"), "", plain},
        {"--from-list -", JoinWith(plain, "\n"), plain},
        {"-0 --from-list " + dir.File("nul.list"), "", {odd[0], odd[1], plain[0]}},
        {"-j 2 --from-list=- -0 " + Quoted(plain[1]), nul, {plain[1], odd[0], odd[1], plain[0]}},
    };
    // --force lets a case overwrite the _fixed files left by an earlier case in the same
    // directory.
    for (const auto& c : cases) {
        const CliResult r = RunCli("--json --force " + c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        // Each expected source is counted once. The last case gives plain[1] on the command line
        // and four names through standard input, and the map requires all five, each exactly once,
        // in any order.
        std::map<std::string, int> want;
        for (const std::string& s : c.sources) ++want[s];
        EXPECT_EQ(JsonSources(r.out), want) << c.args;
    }
}

TEST(CliBatch, SkipExistingGoesOnWhereABatchStopped) {
    CScratchDir dir;
    const std::vector<std::string> sources = LinkSamples(dir, {"a.xls", "b.xls", "c.xls"});
    // -q keeps the output short. This run creates a_fixed.xls, b_fixed.xls and c_fixed.xls beside
    // the sources, which the rerun below checks against.
    ASSERT_EQ(RunCli("-q " + JoinWith(sources, " ")).status, 0);
    // As if the batch had stopped before b.
    ::unlink(dir.File("b_fixed.xls").c_str());
    // The fingerprints taken before the rerun prove that skipped outputs are left untouched, not
    // rewritten with the same bytes.
    const std::string aBefore = FileFingerprint(dir.File("a_fixed.xls"));
    const std::string cBefore = FileFingerprint(dir.File("c_fixed.xls"));
    std::map<std::string, JsonValue> objects;
    const CliResult r = RunCli("--json --skip-existing " + JoinWith(sources, " "));
    EXPECT_EQ(r.status, 0) << r.err;
    // A skipped source is still reported, so all three sources appear even though only b is
    // repaired.
    EXPECT_EQ(JsonSources(r.out, &objects).size(), 3u) << r.out;
    EXPECT_TRUE(objects[sources[0]]["skipped"].boolean);
    EXPECT_FALSE(objects[sources[1]]["skipped"].boolean);
    EXPECT_GT(objects[sources[1]]["cells_written"].number, 0);
    EXPECT_TRUE(objects[sources[2]]["skipped"].boolean);
    EXPECT_EQ(FileFingerprint(dir.File("a_fixed.xls")), aBefore);
    EXPECT_EQ(FileFingerprint(dir.File("c_fixed.xls")), cBefore);
    EXPECT_FALSE(ReadBytes(dir.File("b_fixed.xls")).empty());
}

TEST(CliBatch, ParallelJobsGiveTheSameFilesAsOneAtATime) {
    const std::vector<std::string> samples = SampleFiles();
    CScratchDir serial, parallel;
    std::vector<std::string> names;
    // Names "0.xls", "1.xls" and so on give both directories the same names, so each output file
    // can be compared by name.
    for (size_t i = 0; i < samples.size(); ++i) names.push_back(std::to_string(i) + ".xls");
    EXPECT_EQ(RunCli("-q " + JoinWith(LinkSamples(serial, names), " ")).status, 0);
    EXPECT_EQ(RunCli("-q -j 3 " + JoinWith(LinkSamples(parallel, names), " ")).status, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string name = std::to_string(i) + "_fixed.xls";
        EXPECT_FALSE(ReadBytes(serial.File(name)).empty()) << samples[i];
        // Output must be byte for byte the same with -j 3 as in a serial run, so the order in
        // which jobs finish can't change what a file holds.
        EXPECT_EQ(ReadBytes(serial.File(name)), ReadBytes(parallel.File(name))) << samples[i];
    }
}

// The README's recipe for several machines, with this machine (":") as the only one.
TEST(CliBatch, GnuParallelSpreadsAListAndGathersOneReport) {
    CScratchDir dir;
    std::vector<std::string> sources = LinkSamples(dir, {"a.xls", "b.xls", "c d.xls", "e.xls", "f.xls"});
    // A source that does not exist makes one job fail.
    sources.push_back(dir.File("missing.xls"));
    const std::string list = JoinWith(sources, std::string(1, '\0'));
    WriteBytes(dir.File("files.list"), std::vector<uint8_t>(list.begin(), list.end()));
    // --pipe splits standard input into records ending in NUL, -N 2 gives each job two records,
    // and -S : runs the jobs on this machine. Each job reads its part through "--from-list - -0".
    const std::string recipe = "parallel --pipe --recend '\\0' -N 2 -S : " + std::string(CELDRAKE_CLI) +
                               " --json --skip-existing -0 --from-list - < " + dir.File("files.list");
    int rc = -1;
    const std::string first = RunCommand(recipe + " 2>/dev/null", rc);
    // Six records in jobs of two give three jobs. Only the one holding missing.xls fails, and
    // parallel exits with the number of failed jobs, which is 1.
    EXPECT_EQ(rc, 1) << "the missing file fails its job" << first;
    std::map<std::string, JsonValue> objects;
    std::map<std::string, int> want;
    for (const std::string& s : sources) want[s] = 1;
    EXPECT_EQ(JsonSources(first, &objects), want) << first;
    // The bound i + 1 < size leaves out the last source, the missing file, which writes no cells.
    for (size_t i = 0; i + 1 < sources.size(); ++i) EXPECT_GT(objects[sources[i]]["cells_written"].number, 0);
    EXPECT_EQ(objects[sources.back()]["error"].text, sources.back() + ": No such file or directory");

    // Run again, as after an interruption: what is done is skipped, every file named once more.
    const std::string again = RunCommand(recipe + " 2>/dev/null", rc);
    // The second run overwrites the objects map with its own reports, so the checks below see the
    // rerun and not the first run.
    EXPECT_EQ(JsonSources(again, &objects), want) << again;
    // The missing file is still named and still fails on the rerun. Only the five outputs that
    // were written are reported as skipped.
    for (size_t i = 0; i + 1 < sources.size(); ++i) EXPECT_TRUE(objects[sources[i]]["skipped"].boolean);
}

}  // namespace
