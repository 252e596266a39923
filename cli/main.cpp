// celdrake-cli: repairs damaged workbooks from the command line.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "CliOptions.h"
#include "FileNames.h"
#include "HugePages.h"
#include "RepairJob.h"

namespace {

constexpr int EXIT_SOME_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

// Set by the SIGINT handler, read by the engine's abort poll of every running job.
std::atomic<bool> g_stopRequested{false};

extern "C" void OnInterrupt(int) {
    g_stopRequested.store(true);
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

struct PlannedFile {
    std::string source;
    std::string output;
    std::string refusal;  // why it is not repaired, empty when it is
};

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

/// Decides each file's output and refuses those whose output must not be written.
std::vector<PlannedFile> PlanFiles(const CCliOptions& o) {
    std::vector<PlannedFile> plan;
    for (const std::string& source : o.sources) {
        PlannedFile f{source, o.output.empty() ? GetFixedFileName(source) : o.output, {}};
        struct stat st {};
        if (SameFile(f.source, f.output)) f.refusal = "the output would replace the source";
        else if (!o.force && ::lstat(f.output.c_str(), &st) == 0)
            f.refusal = "'" + f.output + "' already exists (use --force to overwrite it)";
        plan.push_back(std::move(f));
    }
    return plan;
}

/// Prints one file's outcome: its log or its JSON line, never interleaved with another's.
class CReporter {
public:
    CReporter(const CCliOptions& o, std::ostream& log, CProgressBar& progress)
        : m_options(o), m_log(log), m_progress(progress) {}

    void Report(const CJobSummary& s) {
        std::lock_guard lock(m_mutex);
        m_progress.Clear();
        if (m_options.json) std::cout << SummaryJson(s) << '\n' << std::flush;
        if (!m_options.json || !m_options.logFile.empty()) {
            for (const std::string& line : s.log) m_log << line << '\n';
            m_log.flush();
        }
    }

    void Refuse(const PlannedFile& f) {
        std::lock_guard lock(m_mutex);
        m_progress.Clear();
        std::cerr << "celdrake-cli: " << f.source << ": " << f.refusal << '\n';
    }

private:
    const CCliOptions& m_options;
    std::ostream& m_log;
    CProgressBar& m_progress;
    std::mutex m_mutex;
};

/// Repairs the planned files on `jobs` threads; returns how many gave no cell.
size_t RepairAll(const std::vector<PlannedFile>& plan, const CCliOptions& o, CReporter& reporter,
                 CProgressBar& progress) {
    std::atomic<size_t> next{0}, failed{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < plan.size() && !g_stopRequested.load();) {
            if (!plan[i].refusal.empty()) {
                reporter.Refuse(plan[i]);
                progress.Finish(i);
                ++failed;
                continue;
            }
            const CJobSummary s =
                RunRepairJob(plan[i].source, plan[i].output, o.engineOptions, i, progress, g_stopRequested);
            if (s.result == 0) ++failed;
            reporter.Report(s);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::min<size_t>(o.jobs, plan.size()); ++t) threads.emplace_back(worker);
    worker();
    for (auto& t : threads) t.join();
    return failed.load();
}

int Run(const CCliOptions& o) {
    std::ofstream logFile;
    if (!o.logFile.empty()) {
        logFile.open(o.logFile, std::ios::trunc);
        if (!logFile) {
            std::cerr << "celdrake-cli: cannot write the log file '" << o.logFile << "'\n";
            return EXIT_USAGE;
        }
    }
    const std::vector<PlannedFile> plan = PlanFiles(o);
    CProgressBar progress(plan.size(), !o.quiet && ::isatty(STDERR_FILENO) != 0);
    CReporter reporter(o, o.logFile.empty() ? std::cout : logFile, progress);
    std::signal(SIGINT, OnInterrupt);
    const size_t failed = RepairAll(plan, o, reporter, progress);
    progress.Clear();
    if (g_stopRequested.load()) return EXIT_INTERRUPTED;
    return failed == 0 ? EXIT_SUCCESS : EXIT_SOME_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    StartWithHugePages(argv);
    std::string error;
    const auto options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "celdrake-cli: " << error << "\n" << UsageText();
        return EXIT_USAGE;
    }
    if (options->help) {
        std::cout << UsageText();
        return EXIT_SUCCESS;
    }
    if (options->version) {
        std::cout << "celdrake-cli " CELDRAKE_VERSION "\n";
        return EXIT_SUCCESS;
    }
    return Run(*options);
}
