#include "storage/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr size_t BUFFER_SIZE = 1 << 16;
}

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Open(const std::string& path) {
    Close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_failed = m_fd < 0;
    m_position = 0;
    m_pending.clear();
    m_pending.reserve(BUFFER_SIZE);
    return m_fd >= 0;
}

bool COutputFile::Write(std::span<const uint8_t> bytes) {
    if (m_fd < 0 || m_failed) return false;
    m_position += bytes.size();
    if (m_pending.size() + bytes.size() > BUFFER_SIZE && !Flush()) return false;
    // Large blocks go straight to the file; copying them into the buffer first only costs time.
    if (bytes.size() >= BUFFER_SIZE) return WriteAll(bytes);
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    return true;
}

bool COutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (m_fd < 0 || m_failed || offset + bytes.size() > m_position || !Flush()) return false;
    for (size_t done = 0; done < bytes.size() && !m_failed;) {
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) m_failed = true;
        else done += size_t(n);
    }
    return !m_failed;
}

bool COutputFile::Flush() {
    WriteAll(m_pending);
    m_pending.clear();
    return !m_failed;
}

bool COutputFile::WriteAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size() && !m_failed) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) m_failed = true;
        else done += size_t(n);
    }
    return !m_failed;
}

bool COutputFile::Close() {
    if (m_fd < 0) return !m_failed;
    Flush();
    if (::close(m_fd) != 0) m_failed = true;
    m_fd = -1;
    return !m_failed;
}
