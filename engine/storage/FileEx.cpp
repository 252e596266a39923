#include "storage/FileEx.h"

#include <algorithm>

namespace {
// One system call fetches a window. Windows this large keep the fetches few, and most of
// the handlers' reads ahead of the scanner's offset land in the window it reads from.
constexpr uint32_t DEFAULT_WINDOW = 64 * 1024;
}  // namespace

CFileEx::CFileEx(uint32_t windowSize, FileOpener opener)
    : m_opener(std::move(opener)), m_windowSize(windowSize == 0 ? DEFAULT_WINDOW : windowSize) {
    m_buffer.resize(size_t(m_windowSize) * 2);
    m_windowA.data = m_buffer.data();
    m_windowB.data = m_buffer.data() + m_windowSize;
}

CFileEx::~CFileEx() = default;

bool CFileEx::Open(const std::string& path) {
    Close();
    m_file = m_opener ? m_opener(path) : nullptr;
    if (!m_file) return false;
    m_path = path;
    m_position = 0;
    EmptyWindows();
    return true;
}

void CFileEx::Close() {
    m_file.reset();
    m_path.clear();
    EmptyWindows();
}

void CFileEx::EmptyWindows() {
    m_windowA.valid = 0;
    m_windowB.valid = 0;
}

uint64_t CFileEx::Seek(int64_t offset, int from) {
    switch (from) {
        case SEEK_FROM_START: m_position = uint64_t(offset); break;
        case SEEK_FROM_CURRENT: m_position = m_position + uint64_t(offset); break;
        case SEEK_FROM_END: m_position = GetLength() + uint64_t(offset); break;
        default: break;
    }
    return m_position;
}

uint64_t CFileEx::GetLength() const { return m_file ? m_file->Length() : 0; }

uint32_t CFileEx::ReadThroughWindows(uint8_t* out, uint32_t count) {
    uint32_t delivered = 0;
    while (delivered < count) {
        const uint32_t wanted = count - delivered;
        if (const Window* w = WindowHolding(m_position)) {
            const uint32_t step = std::min(wanted, w->LeftFrom(m_position));
            std::memcpy(out + delivered, w->data + (m_position - w->offset), step);
            delivered += step;
            m_position += step;
        } else if (wanted > m_windowSize) {
            // A large request bypasses the windows but for its tail, which the next short
            // reads are likely to continue.
            const uint32_t ask = wanted - wanted % m_windowSize;
            const uint32_t got = ReadBlock(out + delivered, ask, m_position);
            delivered += got;
            m_position += got;
            if (got < ask) break;
        } else {
            Window& w = ChooseWindowToRefill();
            w.offset = m_position;
            w.valid = ReadBlock(w.data, m_windowSize, m_position);
            if (w.valid == 0) break;
        }
    }
    return delivered;
}

CFileEx::Window& CFileEx::ChooseWindowToRefill() {
    const bool aFull = m_windowA.valid != 0, bFull = m_windowB.valid != 0;
    if (aFull && bFull) {
        // Keep the window behind the position: the scanner's small backward moves land there.
        if (m_windowB.offset >= m_position) return m_windowB;
        if (m_windowA.offset >= m_position) return m_windowA;
        return m_windowA.offset < m_windowB.offset ? m_windowA : m_windowB;
    }
    return aFull ? m_windowB : m_windowA;
}

uint32_t CFileEx::ReadBlock(uint8_t* out, uint32_t count, uint64_t position) {
    if (count == 0 || !m_file) return 0;
    return uint32_t(ReadZeroFilling(*m_file, position, {out, count}));
}
