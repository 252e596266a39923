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
    bool force = false;
    bool json = false;
    bool quiet = false;
    unsigned jobs = 1;
    bool help = false;
    bool version = false;
    std::vector<std::string> sources;
};

/// Parses the arguments (without the program name). On a usage error returns nothing and
/// sets error to a one-line explanation.
std::optional<CCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

/// The usage text printed by --help.
std::string UsageText();
