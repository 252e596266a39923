#include "StagingFiles.h"

#include <cstring>
#include <unistd.h>

void CStagingFiles::Add(size_t slot, const std::string& path) {
    if (slot >= SLOTS || path.size() >= PATH_MAX) return;
    Slot& s = m_slots[slot];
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
