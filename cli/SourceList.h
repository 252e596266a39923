#pragma once

#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// The sources of one command: those named as arguments, then those of a list, handed out
/// one at a time, so that a list of any length is never held in memory. Jobs share it.
class CSourceList {
public:
    /// list may be null; its names end with separator ('\n' or '\0'). Empty names are passed over.
    CSourceList(std::vector<std::string> arguments, std::istream* list, char separator);

    /// The next source, or nothing when every source has been handed out.
    std::optional<std::string> Next();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_arguments;
    size_t m_nextArgument = 0;
    std::istream* m_list;
    char m_separator;
};

/// How many names a list file holds, counted in one pass over it; nothing when it cannot
/// be read ahead (standard input, a pipe).
std::optional<size_t> CountListEntries(const std::string& path, char separator);
