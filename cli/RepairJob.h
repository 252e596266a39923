#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/// The progress bar on standard error, shared by all jobs of one command: the average
/// percentage of every file, redrawn only when that number changes.
class CProgressBar {
public:
    CProgressBar(size_t files, bool enabled);
    /// Records file's percentage; cheap when nothing changes.
    void Update(size_t file, uint8_t percent);
    /// Marks file as done.
    void Finish(size_t file);
    /// Wipes the bar so that other output can be printed; the next change draws it again.
    void Clear();

private:
    void Redraw();

    bool m_bEnabled;
    std::mutex m_mutex;
    std::vector<uint8_t> m_percent;
    size_t m_done = 0;
    int m_shown = -1;
};

/// What one repair gave.
struct CJobSummary {
    std::string source;
    std::string output;
    int result = 0;
    uint64_t cellsWritten = 0;
    uint32_t sheets = 0;
    double seconds = 0;
    bool stopped = false;
    std::vector<std::string> log;
};

/// Repairs source into output through the engine's entry point, collecting the repair log
/// with its start and end lines. stop is polled by the engine between records.
CJobSummary RunRepairJob(const std::string& source, const std::string& output, uint32_t options, size_t index,
                         CProgressBar& progress, const std::atomic<bool>& stop);

/// The summary as one line of JSON.
std::string SummaryJson(const CJobSummary& summary);
