/*
 * Keeps, by path, disjoint byte ranges that could not be read, merging duplicates, overlaps and
 * touching ranges as they are added. Recording wraps an opener so each file it opens forwards
 * every call and reports here both the zero-filled bytes its readers note and the bytes lost when
 * it shrinks while open.
 */
#include "storage/UnreadableBytes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

#include "common/EngineStrings.h"

namespace {

/// A file that passes everything through and tells its owner what could not be read.
class CRecordingFile final : public CSystemFile {
public:
    // The length is taken once, at opening, so a later shrink can be measured against it.
    CRecordingFile(std::unique_ptr<CSystemFile> file, std::string path, CUnreadableBytes& owner)
        : m_file(std::move(file)), m_path(std::move(path)), m_owner(owner), m_openLength(m_file->Length()) {}

    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        const long got = m_file->ReadAt(offset, out);
        // The end of the file before the length it had when it was opened: it got shorter,
        // and what it lost cannot be read any more.
        if (got == 0 && !out.empty() && offset < m_openLength) m_owner.Add(m_path, offset, m_openLength - offset);
        return got;
    }
    uint64_t Length() override { return m_file->Length(); }
    uint64_t DataFrom(uint64_t offset) override { return m_file->DataFrom(offset); }
    void NoteUnreadable(uint64_t offset, uint64_t size) override { m_owner.Add(m_path, offset, size); }

private:
    std::unique_ptr<CSystemFile> m_file;
    std::string m_path;
    CUnreadableBytes& m_owner;
    uint64_t m_openLength;
};

}  // namespace

FileOpener CUnreadableBytes::Recording(FileOpener opener) {
    return [this, opener = std::move(opener)](const std::string& path) -> std::unique_ptr<CSystemFile> {
        std::unique_ptr<CSystemFile> file = opener ? opener(path) : nullptr;
        if (!file) return nullptr;
        return std::make_unique<CRecordingFile>(std::move(file), path, *this);
    };
}

// Each path's map stays disjoint and non-touching, first byte to one past the last. Adding 512
// bytes at 512 to {0→512, 1024→1536} swallows both entries and leaves {0→1536}.
void CUnreadableBytes::Add(const std::string& path, uint64_t offset, uint64_t size) {
    if (size == 0) return;
    std::map<uint64_t, uint64_t>& ranges = m_ranges[path];
    uint64_t first = offset, end = offset + size;
    auto it = ranges.upper_bound(first);
    // The range before is joined too when its end reaches the new start.
    if (it != ranges.begin() && std::prev(it)->second >= first) --it;
    while (it != ranges.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        it = ranges.erase(it);
    }
    ranges.emplace(first, end);
}

std::vector<CUnreadableBytes::Range> CUnreadableBytes::Ranges() const {
    std::vector<Range> all;
    for (const auto& [path, ranges] : m_ranges)
        for (const auto& [first, end] : ranges) all.push_back({path, first, end - first});
    return all;
}

std::string UnreadableLine(const CUnreadableBytes::Range& range) {
    const char* format = EngineString(STR_UNREADABLE_BYTES);
    const auto first = static_cast<unsigned long long>(range.offset);
    const auto last = static_cast<unsigned long long>(range.offset + range.size - 1);
    // The first snprintf only measures. The second writes size+1 bytes so the terminator lands at
    // data()[size()], which the string owns. 512 bytes at 512 print as 512 and 1023.
    std::string line(size_t(std::snprintf(nullptr, 0, format, first, last, range.path.c_str())), '\0');
    std::snprintf(line.data(), line.size() + 1, format, first, last, range.path.c_str());
    return line;
}
