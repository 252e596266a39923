#include "writer/model/SaveByRename.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/EngineError.h"

namespace {

/// Creates a new empty file beside path and returns its name. The name starts with a dot
/// so a file manager does not show the half-written workbook.
std::string CreateTemporarySibling(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "." + base + "." + std::to_string(random() % 1000000) + ".tmp";
        // Created with 0666 so the saved workbook gets the permissions the umask allows.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            throw CEngineException("cannot create a file beside " + path + ": " + std::strerror(errno));
    }
    throw CEngineException("cannot find a free temporary name beside " + path);
}

}  // namespace

void SaveByRename(const std::string& path, const std::function<void(const std::string&)>& write) {
    const std::string temporary = CreateTemporarySibling(path);
    try {
        write(temporary);
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            throw CEngineException("cannot save as " + path + ": " + std::strerror(errno));
        }
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}
