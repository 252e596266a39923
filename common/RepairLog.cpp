/*
 * Builds the lines that frame a repair log from the fixed texts, filling %n markers and spelling
 * out the elapsed time.
 */
#include "RepairLog.h"

std::string FillLogText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' then '1' gives index 0. Any other next character, or a '%' at the end, gives an
        // index at or past args.size() (below '1' it wraps), so the character is copied.
        const size_t n = i + 1 < pattern.size() && pattern[i] == '%' ? size_t(pattern[i + 1] - '1') : args.size();
        if (n < args.size()) {
            text += args.begin()[n];
            // Skips the marker's digit, so an inserted argument is never scanned for markers.
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

std::string FormatElapsedTime(std::string_view pattern, uint64_t ms) {
    // Hours wrap at 24: 90061001 ms gives 1 h, 1 min, 1 s and 1 ms.
    const uint64_t parts[] = {ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    constexpr std::string_view LETTERS = "hnsz";
    std::string text;
    bool quoted = false;
    for (const char c : pattern) {
        const size_t letter = LETTERS.find(c);
        if (c == '"') quoted = !quoted;
        else if (!quoted && letter != std::string_view::npos) text += std::to_string(parts[letter]);
        else text += c;
    }
    return text;
}

std::vector<std::string> StartLogLines() { return {LOG_START_PROCESS, LOG_SEPARATOR}; }

std::vector<std::string> FileLogLines(std::string_view source, std::string_view sizeText, std::string_view output) {
    return {FillLogText(LOG_FILE_TO_REPAIR, {source, sizeText}), FillLogText(LOG_OUTPUT_AS, {output}), LOG_SEPARATOR};
}

std::vector<std::string> ClosingLogLines(uint64_t elapsedMs) {
    return {LOG_SEPARATOR, FormatElapsedTime(LOG_CONSUMED_TIME, elapsedMs), LOG_SEPARATOR, LOG_PROCESS_COMPLETES,
            LOG_SEPARATOR};
}
