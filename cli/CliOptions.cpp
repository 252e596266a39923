/*
 * Turns the argument list into a CCliOptions in two passes. COptionParser walks the arguments once
 * and matches each against three constant tables: engine switches, flags that take no value, and
 * options that take one. Every match writes into one options object, which starts with the default
 * engine bits. ParseCommandLine then refuses combinations that mean nothing, unless help or
 * version was asked for. One error string, held by reference, is shared by ParseCommandLine, the
 * parser and each value row's apply function, and as soon as it is non-empty the walk stops.
 */
#include "CliOptions.h"

#include <charconv>
#include <string_view>

#include "Licence.h"
#include "ruvex.h"

namespace {

// Array formulas, shared formulas and formatting start on and empty cells start off. The parser's
// constructor sets these bits before any switch is read, so a later --no-... clears a bit and
// --empty-cells adds one.
constexpr uint32_t DEFAULT_OPTIONS = OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS | OPT_FORMATTING;
// The upper bound for -j; ApplyJobs refuses 0 and anything above this.
constexpr unsigned MAX_JOBS = 64;

/// The recovery switches. A user who runs a command expects formulas back, so array and
/// shared formulas are on unless switched off, and so is the workbook's look.
struct SwitchRow {
    std::string_view on;
    std::string_view off;
    uint32_t bit;
};
// Each row pairs an enabling name and a disabling name for one engine bit. TakeLong searches this
// table first, and a switch given with "=value" falls through to the "takes no value" error.
constexpr SwitchRow SWITCHES[] = {
    {"--empty-cells", "--no-empty-cells", OPT_EMPTY_CELLS},
    {"--array-formulas", "--no-array-formulas", OPT_ARRAY_FORMULAS},
    {"--shared-formulas", "--no-shared-formulas", OPT_SHARED_FORMULAS},
    {"--formatting", "--no-formatting", OPT_FORMATTING},
};

/// Options without a value; shortName 0 when there is only the long form.
struct FlagRow {
    std::string_view longName;
    char shortName;
    // The bool member of CCliOptions that the flag sets to true. Flags are never cleared, so
    // giving one twice changes nothing.
    bool CCliOptions::* member;
};
// No short name appears in both FLAGS and VALUES, and FindShort tries FLAGS first. The '0' of
// --null is the digit character, not the 0 that marks a row with no short form.
constexpr FlagRow FLAGS[] = {
    {"--force", 'f', &CCliOptions::force},       {"--skip-existing", 0, &CCliOptions::skipExisting},
    {"--json", 0, &CCliOptions::json},           {"--quiet", 'q', &CCliOptions::quiet},
    {"--verbose", 'v', &CCliOptions::verbose},   {"--null", '0', &CCliOptions::nulSeparated},
    {"--help", 'h', &CCliOptions::help},         {"--version", 0, &CCliOptions::version},
};

/// Options that take a value; apply stores it, or explains why it cannot.
struct ValueRow {
    std::string_view longName;
    char shortName;
    // Receives the value text and returns false after writing a reason into error. The parser
    // ignores the return value; it stops because error is no longer empty.
    bool (*apply)(CCliOptions& o, const std::string& value, std::string& error);
};

bool ApplyJobs(CCliOptions& o, const std::string& value, std::string& error) {
    unsigned n = 0;
    // For an unsigned target, from_chars accepts digits only, with no sign and no leading spaces,
    // and end must reach the end of the value. So "8" gives 8 jobs, while "", "-1", "4x" and "0"
    // are refused, and "65" fails the MAX_JOBS test. A number too large for unsigned sets ec and
    // is refused as well.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > MAX_JOBS) {
        error = "-j needs a number of jobs from 1 to " + std::to_string(MAX_JOBS);
        return false;
    }
    o.jobs = n;
    return true;
}

// Captureless lambdas convert to the apply function pointer, which keeps the table constexpr.
constexpr ValueRow VALUES[] = {
    {"--output", 'o',
     [](CCliOptions& o, const std::string& v, std::string& error) {
         // An empty name would silently fall back to NAME_fixed.EXT.
         if (v.empty()) error = "-o needs a file name";
         // The value is stored even when it is empty; the error set above is what stops the parse.
         o.output = v;
         return !v.empty();
     }},
    {"--log", 0,
     [](CCliOptions& o, const std::string& v, std::string&) {
         // --log and --from-list take any value, including an empty one, and store it unchanged.
         o.logFile = v;
         return true;
     }},
    {"--from-list", 0,
     [](CCliOptions& o, const std::string& v, std::string&) {
         o.listFile = v;
         return true;
     }},
    {"--jobs", 'j', ApplyJobs},
    {"--password-file", 0,
     [](CCliOptions& o, const std::string& v, std::string& error) {
         if (v.empty()) error = "--password-file needs a file name";
         o.passwordFile = v;
         return !v.empty();
     }},
};

/// Walks the arguments, one option or source at a time.
class COptionParser {
public:
    // Keeps references to args and error, so both must outlive the parser; ParseCommandLine uses
    // the parser only as a temporary within one expression.
    COptionParser(const std::vector<std::string>& args, std::string& error) : m_args(args), m_error(error) {
        m_options.engineOptions = DEFAULT_OPTIONS;
    }

    std::optional<CCliOptions> Parse() {
        bool onlySources = false;
        // The loop ends after the first argument that sets an error, and the arguments after it
        // are not looked at.
        for (m_next = 0; m_next < m_args.size() && m_error.empty();) {
            const std::string& arg = m_args[m_next++];
            // An empty argument or a lone "-" is shorter than two characters, so it is a source,
            // not an option. After "--" every argument is a source, including a second "--".
            if (onlySources || arg.size() < 2 || arg[0] != '-') m_options.sources.push_back(arg);
            else if (arg == "--") onlySources = true;
            else if (arg[1] == '-') TakeLong(arg);
            else TakeShortBundle(arg);
        }
        if (!m_error.empty()) return std::nullopt;
        // m_options is moved out, so each parser gives its result once.
        return std::move(m_options);
    }

private:
    void TakeLong(const std::string& arg) {
        // The name ends at the first '=': "--jobs=4" gives the name "--jobs". Without '=',
        // substr(0, npos) keeps the whole argument.
        const size_t eq = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, eq);
        for (const SwitchRow& row : SWITCHES) {
            if (name == row.on || name == row.off) {
                // A switch written with '=' leaves the loop without changing any bit, so the error
                // at the end of TakeLong is reached.
                if (eq != std::string::npos) break;
                if (name == row.on) m_options.engineOptions |= row.bit;
                else m_options.engineOptions &= ~row.bit;
                return;
            }
        }
        for (const FlagRow& row : FLAGS) {
            // void(...) lets the assignment and the return share one statement.
            if (name == row.longName && eq == std::string::npos) return void(m_options.*row.member = true);
        }
        for (const ValueRow& row : VALUES) {
            if (name != row.longName) continue;
            // Everything after the first '=' is the value, so "--output=a=b" stores "a=b" and
            // "--output=" passes an empty text to the row.
            if (eq != std::string::npos) return void(row.apply(m_options, arg.substr(eq + 1), m_error));
            // Without '=', the next argument is the value whatever it begins with: "--output
            // --force" writes to a file named "--force".
            return TakeNextValue(row, arg);
        }
        // Value options never reach this line, because their loop always returns. "--force=yes" is
        // a known name, so the message says that it takes no value, while "--frce" is reported
        // whole as unknown.
        if (eq != std::string::npos && IsKnownLong(name)) m_error = "option '" + std::string(name) + "' takes no value";
        else m_error = "unknown option '" + arg + "'";
    }

    /// "-qf", "-j4", "-o out.xls", "-qo out.xls"
    void TakeShortBundle(const std::string& arg) {
        // Each character after '-' is a short name. Flags may follow one another, and the first
        // value option takes the rest of the argument as its value, or the next argument when
        // nothing is left. So "-qj4" sets quiet and 4 jobs, "-qo out.xls" sets quiet and the
        // output, and "-jq" hands "q" to ApplyJobs, which fails.
        for (size_t i = 1; i < arg.size(); ++i) {
            if (const FlagRow* flag = FindShort(FLAGS, arg[i])) {
                m_options.*flag->member = true;
            } else if (const ValueRow* value = FindShort(VALUES, arg[i])) {
                if (i + 1 < arg.size()) return void(value->apply(m_options, arg.substr(i + 1), m_error));
                return TakeNextValue(*value, arg);
            } else {
                // Only the unmatched character is named, so "-qx" is reported as '-x'.
                m_error = "unknown option '-" + std::string(1, arg[i]) + "'";
                return;
            }
        }
    }

    void TakeNextValue(const ValueRow& row, const std::string& arg) {
        // arg is the option as it was typed, so the message shows "-qo" or "--output".
        if (m_next >= m_args.size()) m_error = "option '" + arg + "' needs a value";
        else row.apply(m_options, m_args[m_next++], m_error);
    }

    template <typename Row, size_t N>
    static const Row* FindShort(const Row (&rows)[N], char c) {
        for (const Row& row : rows) {
            // The test for a nonzero short name keeps long-only rows from matching a NUL
            // character.
            if (row.shortName != 0 && row.shortName == c) return &row;
        }
        return nullptr;
    }

    // Only chooses between the two error texts. Value options are left out because TakeLong never
    // reaches its error with one of them.
    static bool IsKnownLong(std::string_view name) {
        for (const FlagRow& row : FLAGS) {
            if (name == row.longName) return true;
        }
        for (const SwitchRow& row : SWITCHES) {
            if (name == row.on || name == row.off) return true;
        }
        return false;
    }

    const std::vector<std::string>& m_args;
    std::string& m_error;
    CCliOptions m_options;
    // The index of the next argument to read; Parse advances it, and so does TakeNextValue when an
    // option takes the next argument as its value.
    size_t m_next = 0;
};

/// Refuses combinations that cannot mean anything; the text names what is wrong.
std::string CombinationError(const CCliOptions& o) {
    // The checks run in this order and only the first failure is reported; an empty string means
    // the options fit together.
    if (o.sources.empty() && o.listFile.empty()) return "no workbook to repair";
    // -o is refused together with a list file even when there is exactly one source, because the
    // list adds further files.
    if (!o.output.empty() && (o.sources.size() != 1 || !o.listFile.empty()))
        return "-o can be given only with one source";
    if (o.force && o.skipExisting) return "--force and --skip-existing contradict each other";
    if (o.verbose && o.json) return "--verbose and --json both print to standard output; use --log FILE for the log";
    // -0 only changes how the list is split, so without --from-list it has nothing to act on.
    if (o.nulSeparated && o.listFile.empty()) return "-0 goes with --from-list";
    return {};
}

}  // namespace

std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    // Cleared first, so that a caller reusing the string does not see an old message.
    error.clear();
    std::optional<CCliOptions> o = COptionParser(args, error).Parse();
    // Help and version skip the combination checks, which lets "--help" be accepted with no
    // source.
    if (!o || o->help || o->version) return o;
    error = CombinationError(*o);
    if (!error.empty()) return std::nullopt;
    return o;
}

std::string UsageText() {
    return "Usage: celdrake-cli [OPTION]... SOURCE...\n"
           "  or:  celdrake-cli [OPTION]... --from-list=FILE\n"
           "Repair damaged Excel workbooks (.xls, .xlw). Each SOURCE is only read; what can\n"
           "still be read from it goes into a new workbook, NAME_fixed.EXT beside it.\n"
           "\n"
           "Output:\n"
           "  -o, --output=FILE       write the repaired workbook to FILE (one SOURCE only);\n"
           "                          a .xlsx name gives Office Open XML, any other .xls\n"
           "  -f, --force             overwrite an output file that exists\n"
           "      --skip-existing     leave each SOURCE whose output exists alone, so that\n"
           "                          an interrupted batch goes on where it stopped\n"
           "\n"
           "Recovery:\n"
           "      --empty-cells       also recover empty (formatted) cells       [off]\n"
           "      --no-array-formulas   write array formulas' cells as values only\n"
           "      --no-shared-formulas  write shared formulas' cells as values only\n"
           "      --no-formatting     write values only, without number formats, fonts,\n"
           "                          fills, borders, column widths, merges and panes\n"
           "      --password-file=FILE  open encrypted workbooks with the password on the\n"
           "                          first line of FILE; else the variable\n"
           "                          CELDRAKE_PASSWORD holds it, else it is asked for\n"
           "                          on the terminal. The password spreadsheet programs\n"
           "                          use by default is tried first. The repaired\n"
           "                          workbook is saved without a password.\n"
           "\n"
           "Batches:\n"
           "      --from-list=FILE    also repair the files named in FILE, one per line;\n"
           "                          '-' reads the names from standard input\n"
           "  -0, --null              names in the list end with NUL, not with a newline\n"
           "  -j, --jobs=N            repair N files at once                      [1]\n"
           "\n"
           "Messages:\n"
           "  -v, --verbose           print each file's repair log\n"
           "      --log=FILE          save the repair logs to FILE\n"
           "      --json              print one JSON object per file (JSON Lines)\n"
           "  -q, --quiet             print only failures, and no progress bar\n"
           "  -h, --help              display this help and exit\n"
           "      --version           output version information and exit\n"
           "\n"
           "Each file gives one line on standard output: the source, the output, the cells\n"
           "and sheets recovered and the time taken, or why it failed. Problems found before\n"
           "a run (a missing source, an output folder that cannot be written) are reported\n"
           "on standard error and that file is not touched; the other files still run.\n"
           "On a terminal a progress bar is drawn on standard error.\n"
           "\n"
           "Ctrl-C stops the run and saves the cells recovered so far; with --skip-existing\n"
           "a stopped file is left without output, so that the next run repairs it whole.\n"
           "\n"
           "Exit status:\n"
           "  0    every file was repaired (or skipped)\n"
           "  1    some file could not be repaired\n"
           "  2    a usage error, or the list cannot be read\n"
           "  130  stopped by Ctrl-C (143 by SIGTERM)\n";
}

std::string VersionText() {
    // The version macro is joined to the literal at compile time; the licence notice is appended
    // at run time.
    return "celdrake-cli (celdrake) " CELDRAKE_VERSION "\n" + LicenceNotice();
}
