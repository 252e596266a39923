#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

/// Watches the output path of one engine run. The engine counts its cells before it saves and
/// writes a workbook even when it recovered nothing, so neither its result nor the file alone
/// says whether the run gave a workbook: the watch notes what stood at the path before the run
/// and judges what stands there after it.
class COutputWatch {
  public:
    /// Notes the file that stands at path now, if any.
    explicit COutputWatch(std::string path);

    /// Returns whether the run saved its workbook: the engine's result is nonzero, no error
    /// ended the run, and the file at the path is one the run wrote.
    bool Saved(int32_t result, bool errorReported) const;
    /// Returns whether a file stands at the path that was not there, unchanged, before the run.
    bool WrittenByRun() const;
    /// Removes the file at the path when the run wrote it, so that what a failed run left never
    /// passes for a result; a file that stood there before and was kept is left alone. Returns
    /// whether a file was removed.
    bool RemoveWrittenFile() const;

  private:
    /// What tells one file at a path from another: a file replaced under the same name, even
    /// one given the same inode, differs in its change time or size.
    struct CFileStamp {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
    };
    static std::optional<CFileStamp> StampOf(const std::string& path);
    static bool SameFile(const CFileStamp& a, const CFileStamp& b);

    std::string m_path;
    std::optional<CFileStamp> m_before;
};

/// Returns the error number that keeps a new file from being made at path now: its folder is
/// missing, is no folder or cannot be written, or path is itself a folder. 0 when none is seen.
int OutputFolderError(const std::string& path);
