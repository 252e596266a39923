#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

/// One open file as the operating system serves it. The sector-wise reader reaches the
/// disk only through this interface, so tests can make chosen sectors fail.
class CSystemFile {
public:
    virtual ~CSystemFile() = default;
    /// Reads up to out.size() bytes at offset: the count read, 0 at the end of the file,
    /// -1 when the device cannot deliver them (an unreadable sector).
    virtual long ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
    /// The file's current length as the system reports it.
    virtual uint64_t Length() = 0;
    /// The device's preferred transfer size, or 0 when the system gives none.
    virtual uint32_t SectorSize() = 0;
};

/// Opens a file read-only; returns null when it cannot be opened for reading.
using FileOpener = std::function<std::unique_ptr<CSystemFile>(const std::string& path)>;

/// Opens path read-only with pread access. Directories and unreadable files give null.
std::unique_ptr<CSystemFile> OpenSystemFile(const std::string& path);
