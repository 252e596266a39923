#pragma once

#include <string>

/// The start of the name of a file a run saves into beside its output, followed by the
/// process id: hidden by file managers, and told apart from other programs' files.
inline constexpr const char* STAGING_PREFIX = ".QZC";

/// Creates a new empty file beside output for a run to save into, so that an old output
/// stays whole until a whole new workbook is renamed over it. Its name ends with output's
/// format extension and its length does not depend on output's. "" (errno says why) when
/// none can be made.
std::string CreateStagingFile(const std::string& output);

/// True when both paths name one existing file.
bool IsSameExistingFile(const std::string& a, const std::string& b);
