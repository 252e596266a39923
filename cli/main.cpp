// celdrake-cli: repairs damaged workbooks from the command line.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "CliOptions.h"
#include "FileChecks.h"
#include "HugePages.h"
#include "Passwords.h"
#include "ProgressBar.h"
#include "RepairJob.h"
#include "RunClaims.h"
#include "SourceList.h"
#include "StagingFiles.h"
#include <sys/stat.h>

namespace {

constexpr int EXIT_SOME_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SIGNAL_BASE = 128;

// Set by the stop signals' handler; the engine's abort poll of every running job reads it.
std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_stopSignal{0};
// The files the jobs save into, which a second signal deletes before the program ends.
CStagingFiles g_staging;

// Carries a second stop signal from its handler to the thread that ends the program.
int g_endPipe[2] = {-1, -1};

/// Ctrl-C, a terminal hang-up and a polite kill (GNU Parallel's, for one) all stop the run
/// as the desktop's Stop button does, so that work files are removed. A second one (an
/// impatient user, `timeout` following up) ends the program at once, but not before the
/// files the jobs were saving into are deleted: a half-written workbook never stays.
extern "C" void OnStopSignal(int signal) {
    if (!g_stopRequested.exchange(true)) {
        g_stopSignal.store(signal);
        return;
    }
    g_staging.BeginEnding();
    g_staging.DeleteAll();
    const auto number = static_cast<unsigned char>(signal);
    if (::write(g_endPipe[1], &number, 1) == 1) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

/// Waits for a second stop signal, deletes what the runs still have on disk (a work file can
/// be as large as its source) and ends the program by that signal.
void EndOnSecondSignal() {
    unsigned char number = 0;
    while (::read(g_endPipe[0], &number, 1) != 1) {
        if (errno != EINTR) return;
    }
    // A job that was about to save, or was saving, would make its files after the deletion:
    // the jobs are let stop at their next message first (a save ends with one), and what
    // they have on disk goes after that.
    g_staging.AwaitParkedJobs(std::chrono::seconds(2));
    g_staging.DeleteAll();
    g_staging.DeleteRunFiles(EngineWorkFolder());
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void CatchStopSignals() {
    if (::pipe2(g_endPipe, O_CLOEXEC) == 0) std::thread(EndOnSecondSignal).detach();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnStopSignal);
}

/// Prints each file's outcome, never interleaved with another's: a line for people or a
/// JSON object or the repair log on standard output, refusals on standard error, and the
/// log in the log file.
class CReporter {
public:
    CReporter(const CCliOptions& o, std::ofstream* logFile, CProgressBar& progress)
        : m_options(o), m_logFile(logFile), m_progress(progress) {}

    void Report(const CJobSummary& s) {
        std::lock_guard lock(m_mutex);
        m_progress.Clear();
        if (s.refused) std::cerr << "celdrake-cli: " << LineSafe(s.error) << '\n';
        if (m_options.json) std::cout << SummaryJson(s) << '\n';
        else if (m_options.verbose) PrintLog(std::cout, s);
        else if (!s.refused && (s.Failed() || !m_options.quiet)) std::cout << SummaryLine(s) << '\n';
        std::cout.flush();
        if (m_logFile != nullptr) PrintLog(*m_logFile, s);
    }

private:
    static void PrintLog(std::ostream& out, const CJobSummary& s) {
        for (const std::string& line : s.log) out << line << '\n';
        out.flush();
    }

    const CCliOptions& m_options;
    std::ofstream* m_logFile;
    CProgressBar& m_progress;
    std::mutex m_mutex;
};

/// The planned file, refused when its output belongs to another file of the command. That
/// comes first: the other file may have written the output already, which is not a reason
/// of this file's own to stop.
CPlannedFile ClaimedFile(CPlannedFile file, CRunClaims& claims) {
    if (std::string taken = claims.OtherFilesClaim(file.source, file.output); !taken.empty()) {
        file.action = PlanAction::Refuse;
        file.refusal = std::move(taken);
        return file;
    }
    if (file.action != PlanAction::Repair) return file;
    file.refusal = claims.ClaimOutput(file.source, file.output);
    if (!file.refusal.empty()) file.action = PlanAction::Refuse;
    return file;
}

/// The next source with its plan, or nothing when all are handed out. Sources are planned
/// one at a time, in order, so that of two files with one output the first keeps it.
std::optional<CPlannedFile> PlanNext(CSourceList& sources, CRunClaims& claims, const CCliOptions& o,
                                     std::mutex& planning) {
    std::lock_guard lock(planning);
    const std::optional<std::string> source = sources.Next();
    if (!source) return std::nullopt;
    return ClaimedFile(PlanFile(*source, o), claims);
}

/// Repairs every source on the command's jobs; returns how many failed.
size_t RepairAll(CSourceList& sources, CRunClaims& claims, unsigned jobs, const CCliOptions& o,
                 CReporter& reporter, CProgressBar& progress, CPasswordSource& passwords) {
    std::atomic<size_t> failed{0};
    std::mutex planning;
    auto worker = [&](size_t slot) {
        const CJobContext context{o.engineOptions,
                                  &progress,
                                  slot,
                                  &g_stopRequested,
                                  o.verbose || !o.logFile.empty(),
                                  o.skipExisting,
                                  &g_staging,
                                  &passwords};
        while (!g_stopRequested.load()) {
            const std::optional<CPlannedFile> next = PlanNext(sources, claims, o, planning);
            if (!next) break;
            const CPlannedFile& file = *next;
            CJobSummary s;
            if (file.action == PlanAction::Repair) {
                s = RunRepairJob(file, context);
            } else {
                s = SummaryWithoutRun(file);
                progress.Finish(slot);
            }
            if (s.Failed()) ++failed;
            reporter.Report(s);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned slot = 1; slot < jobs; ++slot) threads.emplace_back(worker, slot);
    worker(0);
    for (auto& t : threads) t.join();
    return failed.load();
}

/// Opens the list of sources; false, with the reason on standard error, when it cannot.
bool OpenList(const std::string& path, std::ifstream& file, std::istream*& list) {
    if (path.empty()) return true;
    if (path == "-") {
        list = &std::cin;
        return true;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::cerr << "celdrake-cli: " << path << ": " << std::strerror(EISDIR) << '\n';
        return false;
    }
    file.open(path, std::ios::binary);
    if (!file) {
        std::cerr << "celdrake-cli: " << path << ": " << std::strerror(errno) << '\n';
        return false;
    }
    list = &file;
    return true;
}

/// The number of sources when it is known ahead, else 0. Counting a list costs a read
/// of it, so only a progress bar asks.
size_t KnownSourceCount(const CCliOptions& o, char separator) {
    if (o.listFile.empty()) return o.sources.size();
    const std::optional<size_t> listed = CountListEntries(o.listFile, separator);
    return listed ? o.sources.size() + *listed : 0;
}

int Run(const CCliOptions& o) {
    std::ofstream logFile;
    if (!o.logFile.empty()) {
        logFile.open(o.logFile, std::ios::trunc);
        if (!logFile) {
            std::cerr << "celdrake-cli: " << o.logFile << ": " << std::strerror(errno) << '\n';
            return EXIT_USAGE;
        }
    }
    std::string error;
    std::optional<CPasswordSource> passwords = CPasswordSource::FromOptions(o.passwordFile, error);
    if (!passwords) {
        std::cerr << "celdrake-cli: " << error << '\n';
        return EXIT_USAGE;
    }
    std::ifstream listFile;
    std::istream* list = nullptr;
    if (!OpenList(o.listFile, listFile, list)) return EXIT_USAGE;
    const char separator = o.nulSeparated ? '\0' : '\n';
    const unsigned jobs = list != nullptr ? o.jobs : unsigned(std::min<size_t>(o.jobs, o.sources.size()));
    const bool showBar = !o.quiet && ::isatty(STDERR_FILENO) != 0;
    CProgressBar progress(jobs, showBar ? KnownSourceCount(o, separator) : 0, showBar);
    CReporter reporter(o, o.logFile.empty() ? nullptr : &logFile, progress);
    CSourceList sources(o.sources, list, separator);
    CRunClaims claims;
    for (const std::string& source : o.sources) claims.AddSource(source);
    if (!o.listFile.empty()) claims.AddListSources(o.listFile, separator);
    CatchStopSignals();
    const size_t failed = RepairAll(sources, claims, jobs, o, reporter, progress, *passwords);
    progress.Clear();
    if (g_stopRequested.load()) return EXIT_SIGNAL_BASE + g_stopSignal.load();
    return failed == 0 ? EXIT_SUCCESS : EXIT_SOME_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    StartWithHugePages(argv);
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "celdrake-cli: " << error << "\nTry 'celdrake-cli --help' for more information.\n";
        return EXIT_USAGE;
    }
    if (options->help) {
        std::cout << UsageText();
        return EXIT_SUCCESS;
    }
    if (options->version) {
        std::cout << VersionText();
        return EXIT_SUCCESS;
    }
    return Run(*options);
}
