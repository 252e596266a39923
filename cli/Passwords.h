#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "ruvex.h"

/// The environment variable a script hands a password in.
constexpr const char* PASSWORD_VARIABLE = "CELDRAKE_PASSWORD";

/// Where the passwords of encrypted workbooks come from: the first line of --password-file,
/// else the environment variable, else a question on the terminal (without echo) when
/// standard input is one. A password is never put on the command line, where other users
/// see it in the process list, and never written anywhere but into the engine's request.
class CPasswordSource {
  public:
    /// The source for these options: the file's first line when passwordFile is given
    /// (nullopt, with the reason in error, when it cannot be read), else the variable's value.
    static std::optional<CPasswordSource> FromOptions(const std::string& passwordFile, std::string& error);

    CPasswordSource() = default;
    ~CPasswordSource();
    CPasswordSource(CPasswordSource&& other) noexcept;
    CPasswordSource(const CPasswordSource&) = delete;
    CPasswordSource& operator=(const CPasswordSource&) = delete;

    /// Writes the password for source into the engine's request; false when there is none
    /// (no password given and no terminal to ask on, or the question was not answered).
    bool Fill(const RuvexPasswordRequest& request, const std::string& source);

  private:
    /// Asks on the terminal for source's password; nullopt when there is no terminal.
    std::optional<std::string> AskOnTerminal(const std::string& source, const char* method);

    std::optional<std::string> m_password;
    std::mutex m_asking;  // one question on the terminal at a time, whatever the jobs
};

/// Overwrites text's characters with zeros, so that a password does not outlive its use.
void WipeText(std::string& text);
