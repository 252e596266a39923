/*
 * Runs celdrake-cli through the shell for the tests. RunWithPrefix writes the input to a scratch
 * file for standard input, takes standard output from RunCommand and standard error from a second
 * scratch file, so a CliResult keeps both streams apart. Quoted builds shell words, SampleFiles
 * picks corpus workbooks, and XlrdCells reads an output back with xlrd.
 */
#include "CliRunner.h"

#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace {

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

CliResult RunWithPrefix(const std::string& prefix, const std::string& args, const std::string& input) {
    CScratchDir io(false);
    WriteBytes(io.File("in"), std::vector<uint8_t>(input.begin(), input.end()));
    CliResult r;
    r.out = RunCommand(prefix + CELDRAKE_CLI + " " + args + " <" + io.File("in") + " 2>" + io.File("err"), r.status);
    r.err = ReadText(io.File("err"));
    return r;
}

}  // namespace

CliResult RunCli(const std::string& args, const std::string& input) { return RunWithPrefix("", args, input); }

CliResult RunCliUnprivileged(const std::string& args) {
    // root keeps its user id but gives up every capability, file-permission overrides included.
    return RunWithPrefix(::geteuid() == 0 ? "setpriv --bounding-set=-all --inh-caps=-all " : "", args, {});
}

// Each ' closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& path) {
    std::string out = "'";
    for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Keeps only the corpus files that exist; fewer than two fails the test, but the list is still
// returned.
std::vector<std::string> SampleFiles() {
    const char* const names[] = {"xlwt/less_simple.xls", "poi/testrva.xls", "exceldatareader/test_excel_97.xls",
                                 "gnumeric/excel-97-formulas.xls"};
    std::vector<std::string> found;
    for (const char* name : names) {
        if (FileExists(CorpusDir() + "/" + name)) found.push_back(CorpusDir() + "/" + name);
    }
    EXPECT_GE(found.size(), 2u) << "the corpus is missing from " << CorpusDir();
    return found;
}

// A nonzero exit fails the test, yet whatever the script printed is still returned.
std::string XlrdCells(const std::string& path) {
    int rc = -1;
    const std::string out =
        RunCommand(std::string(CELDRAKE_PYTHON3) + " " + Quoted(std::string(CELDRAKE_TEST_TOOLS) + "/xlrd_dump.py") +
                       " " + Quoted(path),
                   rc);
    EXPECT_EQ(rc, 0) << path << ": " << out;
    return out;
}
