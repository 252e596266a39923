// A whole repair run on arbitrary bytes, through the entry point's own body: the bytes are
// the damaged workbook, the new workbook goes to a scratch directory and is removed.
// Besides the sanitizers' findings, a run must not leave a work file behind.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FuzzSupport.h"
#include "entry/RepairRun.h"

namespace {

constexpr rlim_t MAX_OUTPUT_BYTES = 1 << 19;
/// Room left above the log's end for a sanitizer report written during a repair.
constexpr rlim_t LOG_HEADROOM = 1 << 20;

/// Limits the size of the files written while it lives. An array formula over a whole sheet
/// takes half a gigabyte in a .xls file, and a few bytes of input make one: past the limit a
/// write fails instead of filling the disk, which also exercises the save that fails half way.
/// Half a megabyte lets the writer hand its buffer to the file once and patch what it wrote
/// there, and is more than any other part of an input this small can fill; more only costs
/// time, most of all for the inputs that hold such a range, which libFuzzer picks more often
/// the longer it runs (writing 32 MB for each took most of a run, 1 MB a third of it). The
/// limit counts for every file, libFuzzer's log on standard error too, so it holds only during
/// the repair and always leaves the log room to grow.
class CFileSizeLimit {
  public:
    CFileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        struct stat log {};
        const bool logIsFile = ::fstat(STDERR_FILENO, &log) == 0 && S_ISREG(log.st_mode);
        rlim_t bytes = std::max(MAX_OUTPUT_BYTES, logIsFile ? rlim_t(log.st_size) + LOG_HEADROOM : 0);
        if (m_saved.rlim_max != RLIM_INFINITY) bytes = std::min(bytes, m_saved.rlim_max);
        const rlimit limit{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

  private:
    rlimit m_saved{};
};

int32_t IgnoreMessages(int32_t code, const void*, void*) {
    // An exception that is not the engine's own has already ended the process (see
    // FuzzSupport.cpp); one that reaches the run's last guard is reported as 10.
    if (code == MSG_UNKNOWN_EXCEPTION) {
        std::fprintf(stderr, "the run ended with an unknown exception\n");
        std::abort();
    }
    return 0;
}

void WriteSource(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

/// Aborts when anything but the source is left in the scratch directory.
void ExpectOnlySource(const std::string& directory, const std::string& source) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path() != source) {
            std::fprintf(stderr, "left behind: %s\n", entry.path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Work files go beside the source, so a leftover is seen.
    ::setenv("TMPDIR", ScratchDirectory().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A write past the size limit must fail with an error, not end the process. libFuzzer
    // sets its own handler of the signal after initialization, so it is ignored from here.
    static const bool ignoringFileSizeSignal = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)ignoringFileSizeSignal;
    const std::string source = ScratchDirectory() + "/damaged.xls";
    const std::string destination = ScratchDirectory() + "/damaged_fixed.xls";
    WriteSource(source, data, size);

    RuvexCallBlock block{source.c_str(),
                         0,
                         OPT_EMPTY_CELLS | OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS,
                         destination.c_str(),
                         &IgnoreMessages,
                         nullptr};
    RuvexScrambleBlock(&block);
    {
        const CFileSizeLimit limit;
        RepairFromBlock(&block);
    }

    std::filesystem::remove(destination);
    ExpectOnlySource(ScratchDirectory(), source);
    return 0;
}
