/*
 * Hands out sources under one mutex: the arguments first, then names read lazily from the list
 * stream, skipping empty names. CountListEntries counts a list file by the same rules, so the two
 * agree.
 */
#include "SourceList.h"

#include <fstream>
#include <sys/stat.h>

CSourceList::CSourceList(std::vector<std::string> arguments, std::istream* list, char separator)
    : m_arguments(std::move(arguments)), m_list(list), m_separator(separator) {}

std::optional<std::string> CSourceList::Next() {
    std::lock_guard lock(m_mutex);
    // Each argument is moved out, since it is handed out only once.
    if (m_nextArgument < m_arguments.size()) return std::move(m_arguments[m_nextArgument++]);
    for (std::string name; m_list != nullptr && std::getline(*m_list, name, m_separator);) {
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

std::optional<size_t> CountListEntries(const std::string& path, char separator) {
    struct stat st {};
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    size_t count = 0;
    for (std::string name; std::getline(in, name, separator);) count += name.empty() ? 0 : 1;
    return count;
}
