#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The texts that frame a repair log, printed alike by both front ends. The desktop program's
// string table gives these same texts under its ids.
inline constexpr char LOG_SEPARATOR[] = "--------------------------------------------------------";
inline constexpr char LOG_START_PROCESS[] = "Start repair process ...";
inline constexpr char LOG_FILE_TO_REPAIR[] = "File to be repaired: '%1'; File size = %2 bytes";
inline constexpr char LOG_OUTPUT_AS[] = "Output fixed file as: '%1'";
inline constexpr char LOG_PROCESS_COMPLETES[] = "Repair process completes.";
inline constexpr char LOG_USER_ABORTS[] = "User aborts the repair process";
inline constexpr char LOG_REPAIR_FAILED[] = "Fail to repair file '%1'!";
inline constexpr char LOG_CONSUMED_TIME[] =
    "\"Consumed time:\" h \"hour(s)\" n \"minute(s)\" s \"second(s)\" z \"millisecond(s).\"";

/// Returns pattern with %1 to %9 replaced by the matching argument, in one pass: a text put in
/// is never read for markers again. A marker without its argument is copied.
std::string FillLogText(std::string_view pattern, std::initializer_list<std::string_view> args);

/// Formats an elapsed time of ms milliseconds with pattern: quoted parts are copied, h, n, s
/// and z become hours (0 to 23), minutes, seconds and milliseconds without leading zeros, and
/// every other character is copied.
std::string FormatElapsedTime(std::string_view pattern, uint64_t ms);

/// The lines that open every run's log: the start line and a separator.
std::vector<std::string> StartLogLines();

/// The lines that name a run's files: the source with its size, given as text in the front
/// end's own number format, the output, and a separator.
std::vector<std::string> FileLogLines(std::string_view source, std::string_view sizeText, std::string_view output);

/// The lines that close a run's log: its elapsed time and the completion line, framed by
/// separators.
std::vector<std::string> ClosingLogLines(uint64_t elapsedMs);
