#include "RepairJob.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "OutputWatch.h"
#include "Passwords.h"
#include "RepairLog.h"
#include "StagingFile.h"
#include "StagingFiles.h"
#include "ruvex.h"

namespace {

/// State of one engine call, reached through the callback's context pointer.
struct HostState {
    CJobSummary& summary;
    const CJobContext& context;
    bool errorReported = false;  // an exception ended the run, the save perhaps
    std::string reason;          // what the engine said of that exception
};

/// The engine names the path that stopped it: the source, or the file it saves into, which
/// the user knows by the output's name.
void OnCannotStart(CJobSummary& s, const std::string& path, bool keepLog) {
    const bool atOutput = path != s.source;
    s.error = atOutput ? "the new workbook could not be started" : "no work file could be made from it";
    if (keepLog) s.log.push_back("Cannot start the repair: '" + (atOutput ? s.output : path) + "'");
}

int32_t AnswerPassword(const HostState& host, const RuvexPasswordRequest& request) {
    CPasswordSource* passwords = host.context.passwords;
    return passwords != nullptr && passwords->Fill(request, host.summary.source) ? 1 : 0;
}

int32_t OnEngineMessage(int32_t code, const void* payload, void* hostState) {
    auto& host = *static_cast<HostState*>(hostState);
    // A second stop signal ends the program: no job goes on to make another file.
    if (host.context.staging != nullptr) host.context.staging->ParkIfEnding();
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
            if (payload != nullptr && host.reason.empty()) host.reason = static_cast<const char*>(payload);
            if (host.context.keepLog) s.log.push_back("An error ended part of the repair.");
            break;
        case MSG_SHEET_STARTED: ++s.sheets; break;
        case MSG_CELL_WRITTEN: ++s.cellsWritten; break;
        case MSG_ENCRYPTED: s.encrypted = static_cast<const char*>(payload); break;
        case MSG_QUERY_PASSWORD: return AnswerPassword(host, *static_cast<const RuvexPasswordRequest*>(payload));
        case MSG_WRONG_PASSWORD: s.error = "the workbook is encrypted and the password is wrong"; break;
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

/// Why the workbook that the run recovered is not at its output: the engine's reason, else
/// the folder's trouble when one is seen (it may have gone, or turned read-only, during the run).
std::string NotSavedReason(const std::string& output, const std::string& reason) {
    if (!reason.empty()) return "the new workbook could not be saved: " + reason;
    const int error = OutputFolderError(output);
    return "the new workbook could not be saved" + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

/// Why a run that saved no workbook failed.
std::string FailureReason(const CJobSummary& s, const std::string& reason) {
    // The engine counts the cells before it saves, and a failed save leaves no file.
    if (s.result != 0 || s.cellsWritten != 0) return NotSavedReason(s.output, reason);
    if (!reason.empty()) return "the repair failed: " + reason;
    return s.stopped ? "stopped before any cell was recovered" : "no cell could be recovered";
}

/// Puts the new workbook in place of the output in one step, so that an old output stays
/// whole until a whole new one replaces it; false, with the reason, when it cannot.
bool PromoteStaged(CJobSummary& s, const std::string& staged) {
    if (std::rename(staged.c_str(), s.output.c_str()) == 0) return true;
    s.error = "the new workbook could not be put in place: " + std::string(std::strerror(errno));
    return false;
}

/// Judges the run and gives its output its place: a usable workbook replaces the output; what
/// a failed or discarded run wrote is removed, so that it never passes for a result (the
/// engine saves an empty workbook when it recovers nothing, which a later --skip-existing
/// would take for a finished file). A run that could not start already has its reason.
void JudgeOutcome(CJobSummary& s, const std::string& staged, const COutputWatch& watch, const HostState& host,
                  bool discardStopped) {
    const bool saved = watch.Saved(s.result, host.errorReported) && s.error.empty();
    if (saved && !(s.stopped && discardStopped) && PromoteStaged(s, staged)) return;
    s.outputRemoved = watch.RemoveWrittenFile();
    ::unlink(staged.c_str());
    if (saved && s.error.empty()) {
        s.error = "stopped; its output was removed, so that the next run repairs it whole";
        return;
    }
    if (s.error.empty()) s.error = FailureReason(s, host.reason);
    if (s.outputRemoved) s.error += "; the output it wrote was removed";
}

/// Notes a change of the source's size during the run: what was read no longer matches
/// the file, and cells past its new end may be missing.
void CheckSourceSize(CJobSummary& s, uint64_t before) {
    const uint64_t after = FileSize(s.source);
    if (after == before || !s.error.empty()) return;
    s.error = "the source changed size during the repair (from " + WithThousands(before) + " to " +
              WithThousands(after) + " bytes); repair it again once it is complete";
}

/// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    if (length == 3 && ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90))) return 0;
    return length;
}

/// A file name as a JSON string. Names are bytes, not always UTF-8: a byte that is not
/// part of a UTF-8 character becomes the lone surrogate U+DC80-U+DCFF, as Python's
/// "surrogateescape" reads it, so that the name can be turned back into its bytes.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    char esc[8];
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceAt(text, at);
        if (c == '"' || c == '\\') out += {'\\', char(c)};
        else if (c < 0x20 || c == 0x7F || length == 0) {
            std::snprintf(esc, sizeof esc, "\\u%04x", length == 0 ? 0xDC00 + c : c);
            out += esc;
        } else out.append(text, at, length);
        at += length == 0 ? 1 : length;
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
    const std::string staged = CreateStagingFile(file.output);
    if (staged.empty()) {
        summary.error = "no file can be made beside the output: " + std::string(std::strerror(errno));
        context.progress->Finish(context.slot);
        if (context.keepLog) AddClosingLines(summary);
        return summary;
    }
    if (context.staging != nullptr) context.staging->Add(context.slot, staged);
    HostState host{summary, context, false, {}};
    const COutputWatch watch(staged);
    const uint64_t sourceSize = FileSize(file.source);
    RuvexCallBlock block{file.source.c_str(), 0, context.engineOptions, staged.c_str(), &OnEngineMessage, &host};
    RuvexScrambleBlock(&block);
    const auto start = std::chrono::steady_clock::now();
    summary.result = RepairWorkbook(&block);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.stopped = context.stop->load();
    context.progress->Finish(context.slot);
    CheckSourceSize(summary, sourceSize);
    JudgeOutcome(summary, staged, watch, host, context.discardStopped);
    if (context.staging != nullptr) context.staging->Remove(context.slot);
    if (context.keepLog) AddClosingLines(summary);
    return summary;
}

std::string LineSafe(const std::string& name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else out += ch;
    }
    return out;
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
           ",\"result\":" + std::to_string(s.Failed() ? 0 : s.result) + ",\"cells_written\":" + std::to_string(s.cellsWritten) +
           ",\"sheets\":" + std::to_string(s.sheets) + ",\"seconds\":" + seconds +
           ",\"stopped\":" + (s.stopped ? "true" : "false") + ",\"skipped\":" + (s.skipped ? "true" : "false") +
           ",\"error\":" + (s.Failed() ? JsonString(s.error) : "null") +
           ",\"unreadable_ranges\":" + UnreadableJson(s.unreadable) +
           ",\"encrypted\":" + (s.encrypted.empty() ? "null" : JsonString(s.encrypted)) + "}";
}

std::string SummaryLine(const CJobSummary& s) {
    const std::string head = LineSafe(s.source) + " -> " + LineSafe(s.output) + ": ";
    if (s.skipped) return head + "skipped, the output exists";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
    // An encrypted source says so, with its method, unless the reason already speaks of it.
    const bool saysEncrypted = !s.encrypted.empty() && s.error.find("encrypted") == std::string::npos;
    const std::string encrypted = saysEncrypted ? "encrypted (" + s.encrypted + "), " : "";
    if (s.Failed()) return head + encrypted + "failed: " + LineSafe(s.error) + " (" + seconds + ")";
    return head + encrypted + (s.stopped ? "stopped, " : "") + Counted(s.cellsWritten, "cell", "cells") + ", " +
           Counted(s.sheets, "sheet", "sheets") + ", " + seconds;
}
