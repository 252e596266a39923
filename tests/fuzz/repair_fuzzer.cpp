// A whole repair run on arbitrary bytes, through the entry point's own body: the bytes are
// the damaged workbook, the new workbook goes to a scratch directory and is removed.
// Besides the sanitizers' findings, a run must not leave a work file behind.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FuzzSupport.h"
#include "entry/RepairRun.h"

namespace {

constexpr rlim_t MAX_OUTPUT_BYTES = 1 << 20;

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
    // An array formula over a whole sheet takes half a gigabyte in a .xls file, and a few
    // bytes of input make one. Past this size a write fails instead of filling the disk, which
    // also exercises the save that fails half way. A megabyte is four times the writer's
    // buffer and more than any other part of an input this small can fill; writing tens of
    // megabytes for the one input in a hundred that holds such a range took most of a run.
    const rlimit largestFile{MAX_OUTPUT_BYTES, MAX_OUTPUT_BYTES};
    ::setrlimit(RLIMIT_FSIZE, &largestFile);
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
    RepairFromBlock(&block);

    std::filesystem::remove(destination);
    ExpectOnlySource(ScratchDirectory(), source);
    return 0;
}
