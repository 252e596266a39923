/*
 * Records the file each job saves into in a fixed array per slot, so a signal handler can unlink
 * them without allocating. On ending, BeginEnding and DeleteAll come first. Jobs then park in
 * ParkIfEnding, AwaitParkedJobs waits for them, and DeleteRunFiles sweeps what is left by this
 * process's prefixes.
 */
#include "StagingFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string_view>
#include <thread>
#include <vector>
#include <unistd.h>

#include "StagingFile.h"
#include "ruvex.h"

namespace {

/// Deletes the files in folder whose names start with one of prefixes.
void DeleteStartingWith(const std::string& folder, const std::vector<std::string>& prefixes) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        for (const std::string& prefix : prefixes) {
            if (name.starts_with(prefix)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::string FolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
}

}  // namespace

std::string EngineWorkFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

void CStagingFiles::Add(size_t slot, const std::string& path) {
    if (slot >= SLOTS || path.size() >= PATH_MAX) return;
    Slot& s = m_slots[slot];
    // Clearing used before the copy keeps DeleteAll from unlinking a half-copied path; a path that
    // would not fit with its terminator is never noted.
    s.used.store(false);
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.used.store(true);
}

void CStagingFiles::Remove(size_t slot) {
    if (slot < SLOTS) m_slots[slot].used.store(false);
}

void CStagingFiles::DeleteAll() const noexcept {
    for (const Slot& s : m_slots) {
        if (s.used.load()) ::unlink(s.path);
    }
}

void CStagingFiles::ParkIfEnding() noexcept {
    if (!m_ending.load()) return;
    ++m_parked;
    // pause returns after every caught signal, so the loop keeps the job parked.
    for (;;) ::pause();
}

void CStagingFiles::AwaitParkedJobs(std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto running = [this] {
        return size_t(std::ranges::count_if(m_slots, [](const Slot& s) { return s.used.load(); }));
    };
    // Polls every 5 ms: with 3 slots in use and 2 jobs parked it keeps waiting, but never past the
    // deadline.
    while (m_parked.load() < running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void CStagingFiles::DeleteRunFiles(const std::string& workFolder) const {
    // The process id keeps another run's files in the same folders out of the sweep; pid 4242, for
    // example, gives "4242-".
    const std::string id = std::to_string(::getpid()) + "-";
    DeleteStartingWith(workFolder, {RUVEX_WORK_FILE_PREFIX + id});
    std::set<std::string> folders;
    for (const Slot& s : m_slots) {
        if (s.used.load()) folders.insert(FolderOf(s.path));
    }
    for (const std::string& folder : folders)
        DeleteStartingWith(folder, {RUVEX_SAVE_FILE_PREFIX + id, STAGING_PREFIX + id});
}
