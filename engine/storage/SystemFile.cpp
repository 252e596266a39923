#include "storage/SystemFile.h"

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

    uint32_t SectorSize() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || st.st_blksize <= 0) return 0;
        return uint32_t(st.st_blksize);
    }

private:
    int m_fd;
};

}  // namespace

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
