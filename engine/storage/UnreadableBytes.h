#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/SystemFile.h"

/// The bytes that the readers of one run could not read, by file: each range once however
/// often it was read, with overlapping and adjacent ranges joined.
class CUnreadableBytes {
public:
    struct Range {
        std::string path;
        uint64_t offset = 0;
        uint64_t size = 0;
        bool operator==(const Range&) const = default;
    };

    /// An opener that opens through opener and notes here what the readers of its files
    /// give up on, and what a file loses when it gets shorter while open. It refers to this
    /// object, which must outlive it.
    FileOpener Recording(FileOpener opener);
    void Add(const std::string& path, uint64_t offset, uint64_t size);
    /// The ranges noted, by path, then by offset.
    std::vector<Range> Ranges() const;
    void Clear() { m_ranges.clear(); }

private:
    std::map<std::string, std::map<uint64_t, uint64_t>> m_ranges;  // path -> first byte -> end
};

/// The log line that names a range: its first and last byte and its file.
std::string UnreadableLine(const CUnreadableBytes::Range& range);
