/*
 * Stamps the output path when the watch is made and later compares a new stamp with it. A file
 * counts as written by the run when nothing stood at the path before, or when device, inode, size
 * or either time now differs. Removal and the saved verdict both rest on that comparison.
 * OutputFolderError checks the path's folder apart from the watch.
 */
#include "OutputWatch.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The folder a file would be made in: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash at 0, as in "/out.xls", means the root; "a/b.xls" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

COutputWatch::COutputWatch(std::string path) : m_path(std::move(path)), m_before(StampOf(m_path)) {}

bool COutputWatch::Saved(int32_t result, bool errorReported) const {
    return result != 0 && !errorReported && WrittenByRun();
}

bool COutputWatch::WrittenByRun() const {
    const std::optional<CFileStamp> now = StampOf(m_path);
    // No file now means nothing was written; no file before means any file now was written.
    return now.has_value() && !(m_before.has_value() && SameFile(*m_before, *now));
}

bool COutputWatch::RemoveWrittenFile() const {
    return WrittenByRun() && ::unlink(m_path.c_str()) == 0;
}

std::optional<COutputWatch::CFileStamp> COutputWatch::StampOf(const std::string& path) {
    struct stat st {};
    // lstat stamps a symbolic link itself rather than the file it points to.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return CFileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool COutputWatch::SameFile(const CFileStamp& a, const CFileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

int OutputFolderError(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    const std::string folder = FolderOf(path);
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Making an entry in a folder needs both write and search rights on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}
