/*
 * Draws a single progress line on standard error for all jobs. Each job reports its slot's
 * percentage with Update and ends the slot with Finish, and both work under one mutex. Redraw
 * recomputes the overall percentage and writes only when that percentage or the done count has
 * changed. A failed write turns the bar off for the rest of the run.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

CProgressBar::CProgressBar(size_t slots, size_t total, bool enabled)
    : m_bEnabled(enabled), m_slotPercent(slots, IDLE), m_total(total) {}

void CProgressBar::Update(size_t slot, uint8_t percent) {
    if (!m_bEnabled || m_slotPercent[slot] == percent) return;
    std::lock_guard lock(m_mutex);
    m_slotPercent[slot] = percent > 100 ? 100 : percent;
    Redraw();
}

void CProgressBar::Finish(size_t slot) {
    if (!m_bEnabled) return;
    std::lock_guard lock(m_mutex);
    m_slotPercent[slot] = IDLE;
    ++m_done;
    Redraw();
}

void CProgressBar::Clear() {
    if (!m_bEnabled) return;
    std::lock_guard lock(m_mutex);
    const char wipe[] = "\r\033[K";
    if (::write(STDERR_FILENO, wipe, sizeof wipe - 1) < 0) m_bEnabled = false;
    // Forgets the percentage last shown, so the next Redraw writes the line again even if nothing
    // has changed.
    m_shownPercent = -1;
}

/// The whole command's percentage when the number of files is known, else the average
/// of the files in hand.
int CProgressBar::Percent() const {
    size_t running = 0, busy = 0;
    for (const uint8_t p : m_slotPercent) {
        if (p == IDLE) continue;
        running += p;
        ++busy;
    }
    // Example: 10 files, 3 done, and two slots at 50 and 20 percent give (300 + 70) / 10 = 37
    // percent.
    if (m_total != 0) return int(std::min<size_t>(100, (m_done * 100 + running) / m_total));
    return busy == 0 ? 0 : int(running / busy);
}

void CProgressBar::Redraw() {
    const int percent = Percent();
    if (percent == m_shownPercent && m_done == m_shownDone) return;
    m_shownPercent = percent;
    m_shownDone = m_done;
    std::string bar(30, '.');
    // Each percent is worth 0.3 characters, so 37 percent fills 11 of the 30 dots.
    bar.replace(0, size_t(percent) * 30 / 100, size_t(percent) * 30 / 100, '#');
    char line[128];
    const int n = m_total != 0 ? std::snprintf(line, sizeof line, "\r[%s] %3d%%  %zu/%zu files", bar.c_str(), percent,
                                               m_done, m_total)
                               : std::snprintf(line, sizeof line, "\r[%s] %3d%%  %zu files done", bar.c_str(),
                                               percent, m_done);
    if (::write(STDERR_FILENO, line, size_t(n)) < 0) m_bEnabled = false;
}
