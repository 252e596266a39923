/*
 * Tracks, under one mutex, the command's sources by device and inode and its claimed outputs by
 * their folder's resolved path plus name, since an output may not exist yet. ClaimOutput checks an
 * output against both sets before adding it.
 */
#include "RunClaims.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

std::optional<std::pair<dev_t, ino_t>> IdOf(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link and its target, or two hard links, share one
    // identity; a missing file has none.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

/// One spelling for every name of a file that may not exist yet: "out.xls", "./out.xls" and
/// "/data/out.xls" seen from /data are one output.
std::string OutputKey(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    // An unresolvable folder leaves the path as its own key, so its other spellings then go
    // unmatched.
    if (::realpath(folder.c_str(), real) == nullptr) return path;
    return std::string(real) + "/" + name;
}

}  // namespace

void CRunClaims::AddSource(const std::string& source) {
    const auto id = IdOf(source);
    if (!id) return;
    std::lock_guard lock(m_mutex);
    m_sources.insert(*id);
}

bool CRunClaims::AddListSources(const std::string& path, char separator) {
    struct stat st {};
    // Only a regular file can be read ahead; names from standard input or a pipe are noted by
    // ClaimOutput as each is planned.
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream list(path, std::ios::binary);
    for (std::string name; std::getline(list, name, separator);) {
        if (!name.empty()) AddSource(name);
    }
    return true;
}

std::string CRunClaims::OtherFilesClaim(const std::string& source, const std::string& output) {
    const std::string sourceKey = OutputKey(source);
    const std::string outputKey = OutputKey(output);
    std::lock_guard lock(m_mutex);
    return OtherFilesClaimLocked(sourceKey, source, outputKey, output);
}

std::string CRunClaims::OtherFilesClaimLocked(const std::string& sourceKey, const std::string& source,
                                              const std::string& outputKey, const std::string& output) const {
    if (m_outputs.contains(sourceKey)) return source + ": is the output of another file of this command";
    if (m_outputs.contains(outputKey)) return output + ": is the output of another file of this command";
    return {};
}

std::string CRunClaims::ClaimOutput(const std::string& source, const std::string& output) {
    const auto sourceId = IdOf(source);
    const auto outputId = IdOf(output);
    const std::string sourceKey = OutputKey(source);
    const std::string outputKey = OutputKey(output);
    std::lock_guard lock(m_mutex);
    // Noting the source here covers sources that were not read ahead; only an output that exists
    // has an identity to match against them.
    if (sourceId) m_sources.insert(*sourceId);
    if (outputId && m_sources.contains(*outputId)) return output + ": is a source of this command; it is not overwritten";
    std::string taken = OtherFilesClaimLocked(sourceKey, source, outputKey, output);
    // A refused file adds nothing, so when a.xls and then b.xls ask for out.xls, b.xls gets
    // "out.xls: is the output of another file of this command".
    if (taken.empty()) m_outputs.insert(outputKey);
    return taken;
}
