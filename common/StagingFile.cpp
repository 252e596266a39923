/*
 * Makes an empty file with a unique name beside an output by exclusive creation. On a name clash
 * it retries with a fresh random number. It also tells whether two paths name one file, by device
 * and inode.
 */
#include "StagingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The extension that names the output's format for the engine.
const char* FormatExtension(const std::string& output) {
    const size_t dot = output.rfind('.');
    // Only a ".xlsx" ending, in any letter case, picks .xlsx; any other ending, or none, gives
    // .xls.
    const bool xlsx = dot != std::string::npos && ::strcasecmp(output.c_str() + dot, ".xlsx") == 0;
    return xlsx ? ".xlsx" : ".xls";
}

}  // namespace

std::string CreateStagingFile(const std::string& output) {
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + STAGING_PREFIX + std::to_string(::getpid()) + "-" +
                                 std::to_string(100000 + random() % 900000) + FormatExtension(output);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Any failure other than a taken name ends the tries, leaving errno set for the caller.
        if (errno != EEXIST) break;
    }
    return {};
}

bool IsSameExistingFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
