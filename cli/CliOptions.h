#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// What the command line asks for.
struct CCliOptions {
    uint32_t engineOptions = 0;  // OPT_* bits
    std::string output;          // -o, only with one source
    std::string logFile;         // --log
    std::string listFile;        // --from-list; "-" is standard input
    std::string passwordFile;    // --password-file: its first line opens encrypted workbooks
    bool nulSeparated = false;   // -0: the list's names end with NUL instead of a newline
    bool force = false;
    bool skipExisting = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    unsigned jobs = 1;
    bool help = false;
    bool version = false;
    std::vector<std::string> sources;
};

/// Parses the arguments (without the program name) the way GNU programs do: long options
/// with "=value" or the next argument, short flags that may be bundled ("-qf"), short
/// options with their value attached or next ("-j4", "-j 4"), "--" ending the options.
/// On a usage error returns nothing and sets error to a one-line explanation.
std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

/// The text printed by --help.
std::string UsageText();

/// The text printed by --version.
std::string VersionText();
