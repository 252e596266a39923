#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <string>

/// The folder the engine makes its work files in: $TMPDIR, else /tmp.
std::string EngineWorkFolder();

/// The files that running jobs save into, one slot per job, so that a program ended by a
/// second signal can still delete them from its signal handler.
class CStagingFiles {
public:
    static constexpr size_t SLOTS = 64;

    /// Notes path as the file of the job in slot.
    void Add(size_t slot, const std::string& path);
    /// Forgets the file of the job in slot.
    void Remove(size_t slot);
    /// Deletes every file noted now; safe to call from a signal handler.
    void DeleteAll() const noexcept;
    /// Deletes what this process's runs have made and not yet removed: their work files in
    /// workFolder, and the files saved into beside each noted file. For a program about to
    /// end abruptly; not for a signal handler.
    void DeleteRunFiles(const std::string& workFolder) const;

    /// Marks the program as ending: from now on a job that calls ParkIfEnding stops there
    /// for good. Safe to call from a signal handler.
    void BeginEnding() noexcept { m_ending.store(true); }
    /// Stops the calling job for good once the program is ending, so that it cannot make a
    /// new file after the files were deleted; it waits there for the program to end.
    void ParkIfEnding() noexcept;
    /// Waits until every job that notes a file is parked, or for at most patience. A job
    /// saving for longer is not waited for: its file is deleted as it is being written.
    void AwaitParkedJobs(std::chrono::milliseconds patience) const;

private:
    struct Slot {
        std::atomic<bool> used{false};
        char path[PATH_MAX] = {};
    };
    std::array<Slot, SLOTS> m_slots;
    std::atomic<bool> m_ending{false};
    std::atomic<size_t> m_parked{0};
};
