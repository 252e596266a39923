#pragma once

#include <array>
#include <atomic>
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

private:
    struct Slot {
        std::atomic<bool> used{false};
        char path[PATH_MAX] = {};
    };
    std::array<Slot, SLOTS> m_slots;
};
