// Encrypted workbooks on the command line: where the password comes from, what a wrong one
// gives, and that it goes nowhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "CliRunner.h"
#include "support/Json.h"
#include "support/TestFiles.h"

namespace {

// RC4 CryptoAPI, opened by "11".
const std::string ENCRYPTED = "parseexcel/pers-encrypted-rc4-pass-11.xls";

/// Sets the password variable for one scope, or removes it.
class CPasswordVariable {
  public:
    // With no value, the variable is removed, so the case runs as if it had never been set.
    explicit CPasswordVariable(const std::optional<std::string>& value) {
        if (value)
            ::setenv("CELDRAKE_PASSWORD", value->c_str(), 1);
        else
            ::unsetenv("CELDRAKE_PASSWORD");
    }
    // Removes the variable on leaving, so the next case starts without it unless it sets its own.
    ~CPasswordVariable() { ::unsetenv("CELDRAKE_PASSWORD"); }
};

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Copies the file's bytes into a string unchanged, so the log can be searched with find.
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(CliPassword, FileVariableOrNothingDecideTheOutcome) {
    const std::string source = CorpusDir() + "/" + ENCRYPTED;
    // The encrypted sample comes from a separate corpus, so the test is skipped rather than failed
    // when the corpus is absent.
    if (!FileExists(source)) GTEST_SKIP() << "no corpus at " << CorpusDir();
    const struct {
        const char* name;
        std::optional<std::string> fileLine;  // --password-file's content; none: no option
        std::optional<std::string> variable;
        bool opens;
    } CASES[] = {
        {"file", "11\n", std::nullopt, true},
        {"file with a CR LF line end", "11\r\nsecond line\n", std::nullopt, true},
        {"file without a line end", "11", std::nullopt, true},
        {"variable", std::nullopt, "11", true},
        {"the file wins over the variable", "11\n", "12", true},
        {"wrong password in the file", "12\n", std::nullopt, false},
        {"wrong password in the variable", std::nullopt, "1", false},
        // Standard input is no terminal here: nothing is asked, and nothing waits.
        {"no password at all", std::nullopt, std::nullopt, false},
    };
    // Each case gets a fresh directory, so out.xls exists afterwards only if this case saved it.
    for (const auto& c : CASES) {
        CScratchDir dir;
        const CPasswordVariable variable(c.variable);
        std::string args =
            "--json -o " + Quoted(dir.File("out.xls")) + " --log=" + Quoted(dir.File("log.txt"));
        if (c.fileLine) {
            WriteBytes(dir.File("pw"), std::vector<uint8_t>(c.fileLine->begin(), c.fileLine->end()));
            args += " --password-file " + Quoted(dir.File("pw"));
        }
        const CliResult r = RunCli(args + " " + Quoted(source));
        // Exit status 1 means the repair ran and failed. Status 2 is used for usage errors, as the
        // next test checks.
        EXPECT_EQ(r.status, c.opens ? 0 : 1) << c.name << r.err;
        // Only the first line is parsed, which holds the single source's report.
        const std::optional<JsonValue> o = ParseJson(r.out.substr(0, r.out.find('\n')));
        ASSERT_TRUE(o) << c.name << r.out;
        // The encryption type is reported even when the password is wrong, because it is read
        // before decryption.
        EXPECT_EQ((*o)["encrypted"].text, "rc4-cryptoapi") << c.name;
        EXPECT_EQ((*o)["error"].text, c.opens ? "" : "the workbook is encrypted and the password is wrong")
            << c.name;
        EXPECT_EQ(FileExists(dir.File("out.xls")), c.opens) << c.name;
        const std::string log = ReadText(dir.File("log.txt"));
        EXPECT_NE(log.find("The workbook is encrypted (RC4 CryptoAPI)."), std::string::npos) << c.name;
        // The "saved without a password" line appears only when a workbook was saved, so its
        // presence must match the expected outcome.
        EXPECT_EQ(log.find("saved without a password") != std::string::npos, c.opens) << c.name;
        // The line for people names the encryption too, or its reason does.
        const CliResult line = RunCli("--force " + args.substr(args.find(" -o ")) + " " + Quoted(source));
        EXPECT_NE(line.out.find(c.opens ? ": encrypted (rc4-cryptoapi), " : ": failed: the workbook is encrypted"),
                  std::string::npos)
            << c.name << line.out;
        // The password is in no output, log or message.
        for (const char* secret : {"11", "12"}) {
            // The search looks for " 11\n" and " 12\n", a password printed as a value at the end
            // of a line. The bare digits could also show up inside paths or sizes.
            const std::string quoted = std::string(" ") + secret + "\n";
            EXPECT_EQ((r.out + r.err + line.out + line.err + log).find(quoted), std::string::npos) << c.name;
        }
    }
}

// A password file that can't be read stops the run before any repair, with status 2 and the
// system's error message.
TEST(CliPassword, UnreadablePasswordFileIsAUsageError) {
    CScratchDir dir;
    WriteBytes(dir.File("in.xls"), {1, 2, 3});
    const CliResult r =
        RunCli("--password-file " + Quoted(dir.File("none")) + " " + Quoted(dir.File("in.xls")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir.File("none") + ": No such file or directory"), std::string::npos) << r.err;
    // The default output name is the source's name plus _fixed, and no such file may be created.
    EXPECT_FALSE(FileExists(dir.File("in_fixed.xls")));
    // An empty value after "=" is also a usage error and is not treated as a password file.
    EXPECT_EQ(RunCli("--password-file= x.xls").status, 2);
}

TEST(CliPassword, AWorkbookThatIsNotEncryptedSaysSo) {
    CScratchDir dir;
    const CliResult r =
        RunCli("--json -o " + Quoted(dir.File("out.xls")) + " " + Quoted(SampleFiles().at(0)));
    EXPECT_EQ(r.status, 0);
    const std::optional<JsonValue> o = ParseJson(r.out.substr(0, r.out.find('\n')));
    ASSERT_TRUE(o) << r.out;
    // For a workbook that is not encrypted, the "encrypted" key holds JSON null, not an empty
    // string.
    EXPECT_EQ((*o)["encrypted"].kind, JsonValue::NUL);
}
