/*
 * Writes a file through a 64 KiB buffer with POSIX calls, and turns an error number into words
 * that name a folder. Open, OpenToOverwrite and Adopt reset all state for a new descriptor. Write
 * buffers small pieces and writes large ones straight through, WriteHole flushes and then seeks,
 * and WriteAt flushes and then overwrites with pwrite. The first failure is kept, and from then on
 * Write, WriteHole and WriteAt return false until the next Adopt.
 */
#include "storage/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t BUFFER_SIZE = 1 << 16;
}

std::string WriteErrorText(int error, const std::string& folderOrFile) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    // "/tmp/a.bin" gives "/tmp", "a.bin" gives "." and "/a" gives "/".
    const size_t slash = folderOrFile.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : folderOrFile.substr(0, slash);
    return text + " in " + folder;
}

COutputFile::~COutputFile() {
    Close();
}

bool COutputFile::Open(const std::string& path) {
    // A link put in place of a temporary file between its creation and this open would
    // make the writer overwrite whatever it points to.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // errno is saved first because Adopt calls Close, whose close can change it.
    const int error = errno;
    Adopt(fd);
    if (fd < 0) Fail(error);
    return fd >= 0;
}

bool COutputFile::OpenToOverwrite(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    const int error = errno;
    Adopt(fd);
    if (fd < 0) Fail(error);
    return fd >= 0;
}

void COutputFile::Adopt(int fd) {
    Close();
    m_fd = fd;
    m_failed = false;
    m_error = 0;
    m_position = 0;
    m_endsInHole = false;
    m_pending.clear();
    m_pending.reserve(BUFFER_SIZE);
}

bool COutputFile::Write(std::span<const uint8_t> bytes) {
    if (m_fd < 0 || m_failed) return false;
    m_position += bytes.size();
    // Bytes written after a hole end it, while an empty write keeps it.
    m_endsInHole = m_endsInHole && bytes.empty();
    // Pending bytes go out first, so a block written directly lands after them in file order.
    if (m_pending.size() + bytes.size() > BUFFER_SIZE && !Flush()) return false;
    // Large blocks go straight to the file; copying them into the buffer first only costs time.
    if (bytes.size() >= BUFFER_SIZE) return WriteAll(bytes);
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    return true;
}

bool COutputFile::WriteHole(uint64_t count) {
    if (m_fd < 0 || m_failed) return false;
    if (count == 0) return true;
    // The buffer must be empty before the seek, or the hole would come before bytes still pending.
    if (!Flush()) return false;
    if (::lseek(m_fd, off_t(count), SEEK_CUR) < 0) Fail(errno);
    m_position += count;
    m_endsInHole = true;
    return !m_failed;
}

bool COutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    // With m_position 100, offset 90 and 20 bytes, the end is 110 > 100, so the write is refused.
    // The flush puts buffered bytes in the file before pwrite, so they cannot overwrite it later.
    if (m_fd < 0 || m_failed || offset + bytes.size() > m_position || !Flush()) return false;
    for (size_t done = 0; done < bytes.size() && !m_failed;) {
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 makes no progress, so it is recorded as ENOSPC to end the loop.
        if (n <= 0)
            Fail(n < 0 ? errno : ENOSPC);
        else
            done += size_t(n);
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
        if (n <= 0)
            Fail(n < 0 ? errno : ENOSPC);
        else
            done += size_t(n);
    }
    return !m_failed;
}

void COutputFile::Fail(int error) {
    // Only the first error is kept, since later ones usually follow from it.
    if (!m_failed) m_error = error;
    m_failed = true;
}

bool COutputFile::Close() {
    // On a closed file this only reports whether any earlier step failed.
    if (m_fd < 0) return !m_failed;
    Flush();
    // A hole at the end is only a seek until the length takes it in.
    if (m_endsInHole && !m_failed && ::ftruncate(m_fd, off_t(m_position)) != 0) Fail(errno);
    // A network or quota-bound file system can report a lost write only here.
    if (::close(m_fd) != 0) Fail(errno);
    m_fd = -1;
    return !m_failed;
}
