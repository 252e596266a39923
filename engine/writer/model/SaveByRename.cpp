#include "writer/model/SaveByRename.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/EngineError.h"
#include "ruvex.h"
#include "storage/OutputFile.h"

namespace {

/// The folder part of path with its trailing '/', "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// Creates a new empty file beside path and returns its name. The name starts with a dot
/// so a file manager does not show the half-written workbook, and its length does not
/// depend on path's, so that any name the folder takes can be saved. The process id in it
/// lets a host that is ended abruptly remove it.
std::string CreateTemporarySibling(const std::string& path) {
    const std::string folder = FolderOf(path);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + RUVEX_SAVE_FILE_PREFIX + std::to_string(::getpid()) + "-" +
                                 std::to_string(100000 + random() % 900000) + ".tmp";
        // Created with 0666 so the saved workbook gets the permissions the umask allows.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) throw CEngineException("cannot save as " + path + ": " + WriteErrorText(errno, path));
    }
    throw CEngineException("cannot find a free temporary name beside " + path);
}

/// Makes sure the written file is on the disk before it replaces the old one: some file
/// systems report a full disk or a failed device only when the data is flushed.
void SyncToDisk(const std::string& temporary, const std::string& path) {
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) throw CEngineException("cannot save as " + path + ": " + WriteErrorText(error, path));
}

}  // namespace

void SaveByRename(const std::string& path, const std::function<void(const std::string&)>& write) {
    const std::string temporary = CreateTemporarySibling(path);
    try {
        write(temporary);
        SyncToDisk(temporary, path);
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            throw CEngineException("cannot save as " + path + ": " + std::strerror(errno));
        }
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}
