#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

/// One open file as the operating system serves it. The readers reach the disk only through
/// this interface, so tests can make chosen sectors fail.
class CSystemFile {
public:
    virtual ~CSystemFile() = default;
    /// Reads up to out.size() bytes at offset: the count read, 0 at the end of the file,
    /// -1 when the device cannot deliver them (an unreadable sector).
    virtual long ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
    /// The file's current length as the system reports it.
    virtual uint64_t Length() = 0;
    /// The first offset from offset on that may hold a byte other than zero: the end of the
    /// hole of a sparse file that offset stands in (the file's length when no data follows),
    /// offset itself where it stands in data or the system cannot tell. Lets a reader pass
    /// gigabytes of a disk image's unwritten space without reading them.
    virtual uint64_t DataFrom(uint64_t offset) { return offset; }
    /// Takes note that size bytes at offset could not be read and were delivered as zeros.
    /// Plain files forget it; a run's files tell the run.
    virtual void NoteUnreadable(uint64_t /*offset*/, uint64_t /*size*/) {}
};

/// Bytes per piece when a failed read is tried again piece by piece: the smallest sector a
/// device has, so that an unreadable sector costs its own bytes and nothing more.
constexpr uint32_t RETRY_UNIT = 512;

/// Reads out.size() bytes at offset in one system call, or on from where a short read
/// stopped. Only the rest of a block whose read failed is read again RETRY_UNIT bytes at a
/// time, on the units' boundaries; a unit that still fails is delivered as zeros (never
/// past the file's end) and noted with file.NoteUnreadable. Returns the count delivered,
/// fewer than out.size() only at the end of the file.
size_t ReadZeroFilling(CSystemFile& file, uint64_t offset, std::span<uint8_t> out);

/// Opens a file read-only; returns null when it cannot be opened for reading.
using FileOpener = std::function<std::unique_ptr<CSystemFile>(const std::string& path)>;

/// Opens path read-only with pread access. Directories and unreadable files give null.
std::unique_ptr<CSystemFile> OpenSystemFile(const std::string& path);
