#include "storage/SystemFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A file read with pread, so reads never move a shared file pointer.
class CPosixFile final : public CSystemFile {
public:
    explicit CPosixFile(int fd) : m_fd(fd) {}
    ~CPosixFile() override { ::close(m_fd); }
    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        for (;;) {
            const ssize_t got = ::pread(m_fd, out.data(), out.size(), off_t(offset));
            if (got >= 0) return long(got);
            if (errno != EINTR) return -1;
        }
    }

    uint64_t Length() override {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) return uint64_t(st.st_size);
        // Block devices report no size in stat; their end is where a seek to the end lands.
        const off_t end = ::lseek(m_fd, 0, SEEK_END);
        return end < 0 ? 0 : uint64_t(end);
    }

    uint64_t DataFrom(uint64_t offset) override {
        const off_t data = ::lseek(m_fd, off_t(offset), SEEK_DATA);
        if (data >= 0) return std::max(offset, uint64_t(data));
        // No data after offset: the rest of the file is one hole.
        return errno == ENXIO ? std::max(offset, Length()) : offset;
    }

private:
    int m_fd;
};

}  // namespace

namespace {

struct ReadOutcome {
    size_t delivered = 0;
    bool failed = false;
};

/// Reads into out with one call after another while each delivers something: a short read
/// is followed by a read of the rest. Stops at the end of the file or at the first failure.
ReadOutcome ReadUntilFailure(CSystemFile& file, uint64_t offset, std::span<uint8_t> out) {
    ReadOutcome outcome;
    while (outcome.delivered < out.size()) {
        const long got = file.ReadAt(offset + outcome.delivered, out.subspan(outcome.delivered));
        if (got == 0) break;
        if (got < 0) {
            outcome.failed = true;
            break;
        }
        outcome.delivered += size_t(got);
    }
    return outcome;
}

/// Zeros the failed bytes of out, which stand at offset, up to the file's end (a sector
/// that fails at the end must not make the file longer) and notes them. Returns their count.
size_t ZeroUnreadable(CSystemFile& file, uint64_t offset, std::span<uint8_t> out, uint64_t length) {
    const size_t count = offset < length ? size_t(std::min<uint64_t>(out.size(), length - offset)) : 0;
    std::fill_n(out.begin(), count, uint8_t(0));
    if (count != 0) file.NoteUnreadable(offset, count);
    return count;
}

/// Reads out RETRY_UNIT-aligned unit by unit, zero-filling the units that fail.
size_t ReadUnitByUnit(CSystemFile& file, uint64_t offset, std::span<uint8_t> out) {
    const uint64_t length = file.Length();
    size_t done = 0;
    while (done < out.size()) {
        const uint64_t at = offset + done;
        const std::span<uint8_t> unit = out.subspan(done, std::min<size_t>(RETRY_UNIT - at % RETRY_UNIT, out.size() - done));
        const ReadOutcome read = ReadUntilFailure(file, at, unit);
        size_t delivered = read.delivered;
        if (read.failed) delivered += ZeroUnreadable(file, at + delivered, unit.subspan(delivered), length);
        done += delivered;
        if (delivered < unit.size()) break;  // the end of the file
    }
    return done;
}

}  // namespace

size_t ReadZeroFilling(CSystemFile& file, uint64_t offset, std::span<uint8_t> out) {
    const ReadOutcome whole = ReadUntilFailure(file, offset, out);
    if (!whole.failed) return whole.delivered;
    return whole.delivered + ReadUnitByUnit(file, offset + whole.delivered, out.subspan(whole.delivered));
}

std::unique_ptr<CSystemFile> OpenSystemFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CPosixFile>(fd);
}
