#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileChecks.h"
#include "ProgressBar.h"

/// What became of one file.
struct CJobSummary {
    std::string source;
    std::string output;
    int result = 0;  // the engine's: 1 when at least one cell was written
    uint64_t cellsWritten = 0;
    uint32_t sheets = 0;
    double seconds = 0;
    bool stopped = false;
    bool skipped = false;
    bool refused = false;          // found unfit before its run
    bool outputRemoved = false;    // the run failed, and what it wrote at the output was removed
    std::string error;             // why the file was not repaired; empty when it was
    std::vector<std::string> log;  // the repair log, when asked for
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;  // offset and size of each range of the source it could not read

    bool Failed() const { return !error.empty(); }
};

/// Where one run reports to and what it keeps.
struct CJobContext {
    uint32_t engineOptions = 0;
    CProgressBar* progress = nullptr;
    size_t slot = 0;                          // the progress bar's slot of this job
    const std::atomic<bool>* stop = nullptr;  // polled by the engine between records
    bool keepLog = false;                     // collect the repair log (it can run to a line per row)
    bool discardStopped = false;              // remove what a stopped run saved (restartable batches)
};

/// Repairs a planned file through the engine's entry point. A run that gives no cell, or
/// whose workbook could not be saved, is a failure with its reason, and an output it wrote
/// is removed.
CJobSummary RunRepairJob(const CPlannedFile& file, const CJobContext& context);

/// The summary of a file that was not run: skipped, or refused with its reason.
CJobSummary SummaryWithoutRun(const CPlannedFile& file);

/// The summary as one line of JSON, always with the same fields.
std::string SummaryJson(const CJobSummary& summary);

/// The summary as one line for people: source, output, and the cells, sheets and seconds
/// or why the file failed.
std::string SummaryLine(const CJobSummary& summary);
