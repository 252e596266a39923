#pragma once

#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>

/// What the files of one command claim, so that no file of it destroys another's: an output
/// that is a source of the same command would be overwritten before (or after) it is read,
/// and two files with one output would overwrite each other. Jobs share it.
class CRunClaims {
public:
    /// Notes a source of the command; one that cannot be seen is passed over.
    void AddSource(const std::string& source);
    /// Notes every name of a list file whose names end with separator; false when the list
    /// cannot be read ahead (standard input, a pipe), whose names are noted as they come.
    bool AddListSources(const std::string& path, char separator);
    /// Why output (or source) already belongs to another file of the command, or "". Asked
    /// before anything else about a file: the other file may already have written it.
    std::string OtherFilesClaim(const std::string& source, const std::string& output);
    /// Claims output for source: "" when it is free, else why not ("PATH: why").
    std::string ClaimOutput(const std::string& source, const std::string& output);

private:
    using FileId = std::pair<dev_t, ino_t>;

    std::string OtherFilesClaimLocked(const std::string& sourceKey, const std::string& source,
                                      const std::string& outputKey, const std::string& output) const;

    std::mutex m_mutex;
    std::set<FileId> m_sources;
    std::set<std::string> m_outputs;  // each as its folder's real path plus its name
};
