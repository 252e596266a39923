#pragma once

#include <string>
#include <vector>

/// What one run of celdrake-cli printed and returned.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs celdrake-cli with args, a shell word list (quote paths that may hold blanks),
/// and input on its standard input.
CliResult RunCli(const std::string& args, const std::string& input = {});

/// The same, as a user without the superuser's power over file permissions, so that a
/// file mode can refuse access even when the tests run as root.
CliResult RunCliUnprivileged(const std::string& args);

/// path in single quotes for the shell.
std::string Quoted(const std::string& path);

/// A few real workbooks of the corpus that the engine repairs whole.
std::vector<std::string> SampleFiles();

/// The cells of an .xls file as the independent reader xlrd sees them.
std::string XlrdCells(const std::string& path);
