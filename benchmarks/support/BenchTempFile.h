#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

/// A file in the temporary directory holding the given bytes, removed with the object. Held
/// in a function-local static, it goes when the benchmark program ends.
class CBenchTempFile {
  public:
    CBenchTempFile(std::span<const uint8_t> bytes, const char* stem) {
        const char* dir = std::getenv("TMPDIR");
        m_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
        const int fd = ::mkstemp(m_path.data());
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
        ::close(fd);
    }
    ~CBenchTempFile() { ::unlink(m_path.c_str()); }
    CBenchTempFile(const CBenchTempFile&) = delete;
    CBenchTempFile& operator=(const CBenchTempFile&) = delete;

    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};
