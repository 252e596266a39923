#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

/// The progress bar on standard error, shared by all jobs of one command. With a known
/// number of files it shows how far the whole command has come; otherwise how far the
/// files in hand have come, beside the count of those done. It is redrawn only when its
/// text changes.
class CProgressBar {
public:
    /// slots: how many files run at once; total: the number of files, 0 when unknown.
    CProgressBar(size_t slots, size_t total, bool enabled);
    /// Records the percentage of the file in slot; cheap when nothing changes. Only the
    /// job that owns the slot calls this for it.
    void Update(size_t slot, uint8_t percent);
    /// The file in slot is done.
    void Finish(size_t slot);
    /// Wipes the bar so that other output can be printed; the next change draws it again.
    void Clear();

private:
    static constexpr uint8_t IDLE = 0xFF;
    void Redraw();
    int Percent() const;

    bool m_bEnabled;
    std::mutex m_mutex;
    std::vector<uint8_t> m_slotPercent;
    size_t m_total;
    size_t m_done = 0;
    int m_shownPercent = -1;
    size_t m_shownDone = 0;
};
