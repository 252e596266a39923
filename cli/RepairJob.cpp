#include "RepairJob.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "ruvex.h"

namespace {

const std::string SEPARATOR(56, '-');

/// State of one engine call, reached through the callback's context pointer.
struct HostState {
    CJobSummary* summary;
    CProgressBar* progress;
    const std::atomic<bool>* stop;
    size_t index;
};

int32_t OnEngineMessage(int32_t code, const void* payload, void* context) {
    auto& host = *static_cast<HostState*>(context);
    switch (code) {
        case MSG_QUERY_ABORT: return host.stop->load(std::memory_order_relaxed) ? 1 : 0;
        case MSG_PROGRESS: host.progress->Update(host.index, *static_cast<const uint8_t*>(payload)); break;
        case MSG_LOG_LINE: {
            const std::string line = static_cast<const char*>(payload);
            host.summary->log.push_back(line == "-" ? SEPARATOR : line);
            break;
        }
        case MSG_CANNOT_START:
            host.summary->log.push_back("Cannot start the repair: '" + std::string(static_cast<const char*>(payload)) +
                                        "'");
            break;
        case MSG_FRAMEWORK_EXCEPTION:
        case MSG_UNKNOWN_EXCEPTION: host.summary->log.push_back("An error ended part of the repair."); break;
        case MSG_SHEET_STARTED: ++host.summary->sheets; break;
        case MSG_CELL_WRITTEN: ++host.summary->cellsWritten; break;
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

std::string ConsumedTime(double seconds) {
    const auto ms = uint64_t(seconds * 1000.0);
    char line[160];
    std::snprintf(line, sizeof line, "Consumed time: %llu hour(s) %llu minute(s) %llu second(s) %llu millisecond(s).",
                  (unsigned long long)(ms / 3600000 % 24), (unsigned long long)(ms / 60000 % 60),
                  (unsigned long long)(ms / 1000 % 60), (unsigned long long)(ms % 1000));
    return line;
}

void AddOpeningLines(CJobSummary& s) {
    s.log = {"Start repair process ...", SEPARATOR,
             "File to be repaired: '" + s.source + "'; File size = " + WithThousands(FileSize(s.source)) + " bytes",
             "Output fixed file as: '" + s.output + "'", SEPARATOR};
}

void AddClosingLines(CJobSummary& s) {
    s.log.insert(s.log.end(), {SEPARATOR, ConsumedTime(s.seconds), SEPARATOR, "Repair process completes.", SEPARATOR});
    if (s.stopped) s.log.push_back("User aborts the repair process");
    else if (s.result != 0) s.log.push_back("File '" + s.source + "' was repaired into '" + s.output + "'.");
    else s.log.push_back("Fail to repair file '" + s.source + "'!");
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

}  // namespace

CJobSummary RunRepairJob(const std::string& source, const std::string& output, uint32_t options, size_t index,
                         CProgressBar& progress, const std::atomic<bool>& stop) {
    CJobSummary summary;
    summary.source = source;
    summary.output = output;
    AddOpeningLines(summary);
    HostState host{&summary, &progress, &stop, index};
    RuvexCallBlock block{source.c_str(), 0, options, output.c_str(), &OnEngineMessage, &host};
    RuvexScrambleBlock(&block);
    const auto start = std::chrono::steady_clock::now();
    summary.result = RepairWorkbook(&block);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.stopped = stop.load();
    progress.Finish(index);
    AddClosingLines(summary);
    return summary;
}

std::string SummaryJson(const CJobSummary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    return "{\"source\":" + JsonString(s.source) + ",\"output\":" + JsonString(s.output) +
           ",\"result\":" + std::to_string(s.result) + ",\"cells_written\":" + std::to_string(s.cellsWritten) +
           ",\"sheets\":" + std::to_string(s.sheets) + ",\"seconds\":" + seconds +
           ",\"stopped\":" + (s.stopped ? "true" : "false") + "}";
}

CProgressBar::CProgressBar(size_t files, bool enabled) : m_bEnabled(enabled), m_percent(files, 0) {}

void CProgressBar::Update(size_t file, uint8_t percent) {
    if (!m_bEnabled || m_percent[file] == percent) return;
    std::lock_guard lock(m_mutex);
    m_percent[file] = percent > 100 ? 100 : percent;
    Redraw();
}

void CProgressBar::Finish(size_t file) {
    if (!m_bEnabled) return;
    std::lock_guard lock(m_mutex);
    m_percent[file] = 100;
    ++m_done;
    Redraw();
}

void CProgressBar::Clear() {
    if (!m_bEnabled) return;
    std::lock_guard lock(m_mutex);
    const char wipe[] = "\r\033[K";
    if (::write(STDERR_FILENO, wipe, sizeof wipe - 1) < 0) m_bEnabled = false;
    m_shown = -1;
}

void CProgressBar::Redraw() {
    unsigned total = 0;
    for (const uint8_t p : m_percent) total += p;
    const int percent = m_percent.empty() ? 100 : int(total / m_percent.size());
    if (percent == m_shown) return;
    m_shown = percent;
    std::string bar(30, '.');
    bar.replace(0, size_t(percent) * 30 / 100, size_t(percent) * 30 / 100, '#');
    char line[128];
    const int n = std::snprintf(line, sizeof line, "\r[%s] %3d%%  %zu/%zu files", bar.c_str(), percent, m_done,
                                m_percent.size());
    if (::write(STDERR_FILENO, line, size_t(n)) < 0) m_bEnabled = false;
}
