#include "CliOptions.h"

#include <charconv>

#include "ruvex.h"

namespace {

/// The recovery switches: name, bit. A user who runs a command expects formulas back, so
/// array and shared formulas are on unless switched off.
struct SwitchRow {
    const char* on;
    const char* off;
    uint32_t bit;
};
constexpr SwitchRow SWITCHES[] = {
    {"--empty-cells", "--no-empty-cells", OPT_EMPTY_CELLS},
    {"--array-formulas", "--no-array-formulas", OPT_ARRAY_FORMULAS},
    {"--shared-formulas", "--no-shared-formulas", OPT_SHARED_FORMULAS},
};
constexpr uint32_t DEFAULT_OPTIONS = OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS;
constexpr unsigned MAX_JOBS = 64;

/// Applies a recovery switch; false when arg is none.
bool ApplySwitch(const std::string& arg, uint32_t& bits) {
    for (const SwitchRow& row : SWITCHES) {
        if (arg == row.on) bits |= row.bit;
        else if (arg == row.off) bits &= ~row.bit;
        else continue;
        return true;
    }
    return false;
}

bool ApplyFlag(const std::string& arg, CCliOptions& o) {
    if (arg == "--force" || arg == "-f") o.force = true;
    else if (arg == "--json") o.json = true;
    else if (arg == "--quiet" || arg == "-q") o.quiet = true;
    else if (arg == "--help" || arg == "-h") o.help = true;
    else if (arg == "--version") o.version = true;
    else return false;
    return true;
}

std::optional<unsigned> ParseJobs(const std::string& text) {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > MAX_JOBS) return std::nullopt;
    return n;
}

/// Takes the value of an option that needs one, from "--opt=value" or the next argument.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (arg != name || i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
}

bool ApplyValueOption(const std::vector<std::string>& args, size_t& i, CCliOptions& o, std::string& error) {
    std::string value;
    if (TakeValue(args, i, "-o", value) || TakeValue(args, i, "--output", value)) o.output = value;
    else if (TakeValue(args, i, "--log", value)) o.logFile = value;
    else if (TakeValue(args, i, "-j", value) || TakeValue(args, i, "--jobs", value)) {
        const auto jobs = ParseJobs(value);
        if (!jobs) error = "-j needs a number of jobs from 1 to " + std::to_string(MAX_JOBS);
        else o.jobs = *jobs;
    } else return false;
    return true;
}

std::optional<CCliOptions> CheckCombination(CCliOptions o, std::string& error) {
    if (o.help || o.version) return o;
    if (o.sources.empty()) error = "no workbook to repair";
    else if (!o.output.empty() && o.sources.size() != 1) error = "-o can be given only with one source";
    if (!error.empty()) return std::nullopt;
    return o;
}

}  // namespace

std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CCliOptions o;
    o.engineOptions = DEFAULT_OPTIONS;
    bool onlySources = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlySources || arg.empty() || arg[0] != '-' || arg == "-") o.sources.push_back(arg);
        else if (arg == "--") onlySources = true;
        else if (ApplySwitch(arg, o.engineOptions) || ApplyFlag(arg, o)) continue;
        else if (ApplyValueOption(args, i, o, error)) {
            if (!error.empty()) return std::nullopt;
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    return CheckCombination(std::move(o), error);
}

std::string UsageText() {
    return "usage: celdrake-cli [options] SOURCE...\n"
           "Repairs damaged Excel workbooks; each SOURCE goes to NAME_fixed.EXT beside it.\n"
           "\n"
           "  -o, --output FILE       write the repaired workbook to FILE (one source only)\n"
           "  -f, --force             overwrite an existing output file\n"
           "  --empty-cells           also recover empty (formatted) cells   [off]\n"
           "  --no-array-formulas     skip array-entered formulas           [recovered]\n"
           "  --no-shared-formulas    skip shared formulas                  [recovered]\n"
           "  -j, --jobs N            repair N files at once                [1]\n"
           "  --log FILE              save the repair log to FILE instead of printing it\n"
           "  --json                  print one JSON summary per file instead of the log\n"
           "  -q, --quiet             no progress bar\n"
           "  -h, --help              this text\n"
           "  --version               the program's version\n"
           "\n"
           "Exit status: 0 every file gave cells, 1 some file gave none, 2 usage error,\n"
           "130 stopped by Ctrl-C (the cells recovered so far are saved).\n";
}
