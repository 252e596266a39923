/*
 * Supplies passwords for encrypted workbooks. FromOptions fixes one password up front, from the
 * first line of a file or from the environment variable. Fill copies that password into each
 * engine request; when there is none, it asks on the terminal with echo off, under a mutex so that
 * parallel jobs ask one at a time. Every copy of a password held here is zeroed with WipeText once
 * it has been used, or when the source is destroyed.
 */
#include "Passwords.h"

#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

/// The first line of a file, without its line end.
std::optional<std::string> FirstLine(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string line;
    std::getline(file, line);
    // A file saved with CRLF line ends would otherwise leave '\r' at the end of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

/// Reads a line from the terminal fd with echo off, restoring its settings after.
std::optional<std::string> ReadWithoutEcho(int fd) {
    termios saved{};
    const bool terminal = ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only ECHO is cleared; the terminal's other modes stay as they were saved.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, &c, 1)) == 1 && c != '\n') line += c;
    if (terminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
    // End of input with nothing typed counts as no answer; a last line without a newline is still
    // returned.
    if (got < 0 || (got == 0 && line.empty())) return std::nullopt;
    return line;
}

/// Writes text to standard error whole, as the progress bar does.
void WriteToTerminal(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        // A write interrupted by a signal is retried; any other failure, or a write of zero bytes,
        // gives up silently.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += size_t(n);
    }
}

}  // namespace

void WipeText(std::string& text) {
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

std::optional<CPasswordSource> CPasswordSource::FromOptions(const std::string& passwordFile,
                                                            std::string& error) {
    CPasswordSource source;
    if (!passwordFile.empty()) {
        source.m_password = FirstLine(passwordFile, error);
        if (!source.m_password) return std::nullopt;
    } else if (const char* value = std::getenv(PASSWORD_VARIABLE); value != nullptr) {
        source.m_password = value;
    }
    return source;
}

CPasswordSource::CPasswordSource(CPasswordSource&& other) noexcept
    : m_password(std::move(other.m_password)) {}

CPasswordSource::~CPasswordSource() {
    // Zeroes the stored password before the string frees its memory.
    if (m_password) WipeText(*m_password);
}

bool CPasswordSource::Fill(const RuvexPasswordRequest& request, const std::string& source) {
    std::optional<std::string> asked;
    if (!m_password) asked = AskOnTerminal(source, request.method);
    // The stored password comes first; the terminal is asked only when none was given.
    const std::string* password = m_password ? &*m_password : asked ? &*asked : nullptr;
    // capacity includes the terminating NUL, so a password of capacity - 1 characters is the
    // longest that fits. A longer one is refused, not cut short.
    const bool fits = password != nullptr && password->size() < request.capacity;
    if (fits) std::memcpy(request.buffer, password->c_str(), password->size() + 1);
    if (asked) WipeText(*asked);
    return fits;
}

std::optional<std::string> CPasswordSource::AskOnTerminal(const std::string& source, const char* method) {
    // With input from a pipe or a file there is no one to ask, so the request goes unanswered.
    if (::isatty(STDIN_FILENO) == 0) return std::nullopt;
    std::lock_guard lock(m_asking);
    // Straight to the descriptor: the .xlsx writer of another job may have C's stderr stream
    // pointed elsewhere while its library works.
    WriteToTerminal("\nPassword for " + source + " (encrypted with " + method + "): ");
    std::optional<std::string> line = ReadWithoutEcho(STDIN_FILENO);
    WriteToTerminal("\n");
    return line;
}
