#include "RepairJob.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "OutputWatch.h"
#include "RepairLog.h"
#include "ruvex.h"

namespace {

/// State of one engine call, reached through the callback's context pointer.
struct HostState {
    CJobSummary& summary;
    const CJobContext& context;
    bool errorReported = false;  // an exception ended the run, the save perhaps
};

void OnCannotStart(CJobSummary& s, const std::string& path, bool keepLog) {
    s.error = path == s.output ? "the new workbook could not be started" : "no work file could be made from it";
    if (keepLog) s.log.push_back("Cannot start the repair: '" + path + "'");
}

int32_t OnEngineMessage(int32_t code, const void* payload, void* hostState) {
    auto& host = *static_cast<HostState*>(hostState);
    CJobSummary& s = host.summary;
    switch (code) {
        case MSG_QUERY_ABORT: return host.context.stop->load(std::memory_order_relaxed) ? 1 : 0;
        case MSG_PROGRESS:
            host.context.progress->Update(host.context.slot, *static_cast<const uint8_t*>(payload));
            break;
        case MSG_LOG_LINE:
            if (host.context.keepLog) s.log.push_back(static_cast<const char*>(payload));
            break;
        case MSG_CANNOT_START: OnCannotStart(s, static_cast<const char*>(payload), host.context.keepLog); break;
        case MSG_FRAMEWORK_EXCEPTION:
        case MSG_UNKNOWN_EXCEPTION:
            host.errorReported = true;
            if (host.context.keepLog) s.log.push_back("An error ended part of the repair.");
            break;
        case MSG_SHEET_STARTED: ++s.sheets; break;
        case MSG_CELL_WRITTEN: ++s.cellsWritten; break;
        case MSG_UNREADABLE_BYTES: {
            const auto* range = static_cast<const RuvexByteRange*>(payload);
            s.unreadable.emplace_back(range->offset, range->size);
            break;
        }
        default: break;
    }
    return 0;
}

/// 1234567 -> "1,234,567"
std::string WithThousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

void AddOpeningLines(CJobSummary& s) {
    s.log = StartLogLines();
    const std::vector<std::string> files = FileLogLines(s.source, WithThousands(FileSize(s.source)), s.output);
    s.log.insert(s.log.end(), files.begin(), files.end());
}

void AddClosingLines(CJobSummary& s) {
    const std::vector<std::string> closing = ClosingLogLines(uint64_t(s.seconds * 1000.0));
    s.log.insert(s.log.end(), closing.begin(), closing.end());
    if (s.outputRemoved) s.log.push_back("The output '" + s.output + "' that the run wrote was removed.");
    if (s.stopped) s.log.push_back(LOG_USER_ABORTS);
    else if (!s.Failed()) s.log.push_back("File '" + s.source + "' was repaired into '" + s.output + "'.");
    else s.log.push_back(FillLogText(LOG_REPAIR_FAILED, {s.source}));
}

/// Why the workbook that the run recovered is not at its output, with the folder's trouble
/// when one is seen (it may have gone, or turned read-only, during the run).
std::string NotSavedReason(const std::string& output) {
    const int error = OutputFolderError(output);
    return "the new workbook could not be saved" + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

/// Why a run that saved no workbook failed.
std::string FailureReason(const CJobSummary& s) {
    // The engine counts the cells before it saves, and a failed save leaves no file.
    if (s.result != 0 || s.cellsWritten != 0) return NotSavedReason(s.output);
    return s.stopped ? "stopped before any cell was recovered" : "no cell could be recovered";
}

/// Sets the reason of a run that gave no usable workbook, and removes what such a run wrote:
/// the engine saves an empty workbook when it recovers nothing, which a later --skip-existing
/// would take for a finished file. A run that could not start already has its reason.
void JudgeOutcome(CJobSummary& s, const COutputWatch& watch, bool errorReported, bool discardStopped) {
    const bool saved = watch.Saved(s.result, errorReported);
    if (saved && !(s.stopped && discardStopped)) return;
    s.outputRemoved = watch.RemoveWrittenFile();
    if (saved) {
        s.error = "stopped; its output was removed, so that the next run repairs it whole";
        return;
    }
    if (s.error.empty()) s.error = FailureReason(s);
    if (s.outputRemoved) s.error += "; the output it wrote was removed";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') out += {'\\', char(c)};
        else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else out += char(c);
    }
    return out + "\"";
}

/// "[[offset,size],...]" of the unreadable ranges.
std::string UnreadableJson(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    std::string out = "[";
    for (const auto& [offset, size] : ranges)
        out += (out.size() > 1 ? ",[" : "[") + std::to_string(offset) + "," + std::to_string(size) + "]";
    return out + "]";
}

std::string Counted(uint64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

CJobSummary RunRepairJob(const CPlannedFile& file, const CJobContext& context) {
    CJobSummary summary;
    summary.source = file.source;
    summary.output = file.output;
    if (context.keepLog) AddOpeningLines(summary);
    HostState host{summary, context};
    const COutputWatch watch(file.output);
    RuvexCallBlock block{file.source.c_str(), 0, context.engineOptions, file.output.c_str(), &OnEngineMessage, &host};
    RuvexScrambleBlock(&block);
    const auto start = std::chrono::steady_clock::now();
    summary.result = RepairWorkbook(&block);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.stopped = context.stop->load();
    context.progress->Finish(context.slot);
    JudgeOutcome(summary, watch, host.errorReported, context.discardStopped);
    if (context.keepLog) AddClosingLines(summary);
    return summary;
}

CJobSummary SummaryWithoutRun(const CPlannedFile& file) {
    CJobSummary summary;
    summary.source = file.source;
    summary.output = file.output;
    summary.skipped = file.action == PlanAction::Skip;
    summary.refused = file.action == PlanAction::Refuse;
    summary.error = file.refusal;
    return summary;
}

std::string SummaryJson(const CJobSummary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    return "{\"source\":" + JsonString(s.source) + ",\"output\":" + JsonString(s.output) +
           ",\"result\":" + std::to_string(s.result) + ",\"cells_written\":" + std::to_string(s.cellsWritten) +
           ",\"sheets\":" + std::to_string(s.sheets) + ",\"seconds\":" + seconds +
           ",\"stopped\":" + (s.stopped ? "true" : "false") + ",\"skipped\":" + (s.skipped ? "true" : "false") +
           ",\"error\":" + (s.Failed() ? JsonString(s.error) : "null") +
           ",\"unreadable_ranges\":" + UnreadableJson(s.unreadable) + "}";
}

std::string SummaryLine(const CJobSummary& s) {
    const std::string head = s.source + " -> " + s.output + ": ";
    if (s.skipped) return head + "skipped, the output exists";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
    if (s.Failed()) return head + "failed: " + s.error + " (" + seconds + ")";
    return head + (s.stopped ? "stopped, " : "") + Counted(s.cellsWritten, "cell", "cells") + ", " +
           Counted(s.sheets, "sheet", "sheets") + ", " + seconds;
}
