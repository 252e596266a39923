#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileChecks.h"
#include "ProgressBar.h"

class CPasswordSource;
class CStagingFiles;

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
    std::string encrypted;         // the source's encryption ("xor", "rc4", "rc4-cryptoapi"); empty when none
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
    CStagingFiles* staging = nullptr;         // notes the file the run saves into until it is in place
    CPasswordSource* passwords = nullptr;     // opens encrypted workbooks; none: only the default password
};

/// Repairs a planned file through the engine's entry point. The engine saves beside the
/// output, and only a usable workbook replaces it, in one rename: a run that gives no cell,
/// whose workbook could not be saved or whose source changed size meanwhile is a failure
/// with its reason, what it wrote is removed, and an old output stays as it was.
CJobSummary RunRepairJob(const CPlannedFile& file, const CJobContext& context);

/// The summary of a file that was not run: skipped, or refused with its reason.
CJobSummary SummaryWithoutRun(const CPlannedFile& file);

/// The summary as one line of JSON, always with the same fields.
std::string SummaryJson(const CJobSummary& summary);

/// A file name or message for a line of text: control characters are shown as \n, \t or
/// \xHH, so that a name with a line break still gives one line.
std::string LineSafe(const std::string& text);

/// The summary as one line for people: source, output, and the cells, sheets and seconds
/// or why the file failed.
std::string SummaryLine(const CJobSummary& summary);
