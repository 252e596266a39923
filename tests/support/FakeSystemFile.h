#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/SystemFile.h"

/// Shared record of what the system was asked for, kept by the test after the reader has
/// taken ownership of the file.
struct CSystemFileLog {
    size_t calls = 0;
    size_t failedCalls = 0;
    size_t bytesFetched = 0;
    size_t largestCall = 0;
    /// What readers noted as unreadable, in the order noted: offset and size.
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;
};

/// An in-memory file and how it misbehaves.
struct CFakeFile {
    std::vector<uint8_t> bytes;
    uint32_t sectorSize = 512;
    std::set<uint64_t> badSectors;  // reads that touch them fail like unreadable disk sectors (EIO)
    /// A read that reaches a bad sector first delivers the bytes before it, as many devices
    /// do; only the next read, which starts in the bad sector, fails.
    bool partialBeforeBad = false;
    size_t mostPerCall = 0;        // the most bytes one call delivers; 0: no limit
    size_t shrinkAfterCalls = 0;   // from this call on the file holds only shrinkTo bytes; 0: never
    size_t shrinkTo = 0;
};

/// An in-memory file with the faults it is given.
class CFakeSystemFile final : public CSystemFile {
public:
    CFakeSystemFile(CFakeFile file, std::shared_ptr<CSystemFileLog> log)
        : m_bytes(std::move(file.bytes)), m_faults(std::move(file)), m_log(std::move(log)) {}
    CFakeSystemFile(std::vector<uint8_t> bytes, uint32_t sectorSize, std::set<uint64_t> badSectors,
                    std::shared_ptr<CSystemFileLog> log)
        : CFakeSystemFile(CFakeFile{std::move(bytes), sectorSize, std::move(badSectors)}, std::move(log)) {}

    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (++m_log->calls == m_faults.shrinkAfterCalls) m_bytes.resize(std::min(m_bytes.size(), m_faults.shrinkTo));
        m_log->largestCall = std::max(m_log->largestCall, out.size());
        if (offset >= m_bytes.size()) return 0;
        size_t n = std::min<size_t>(out.size(), m_bytes.size() - offset);
        if (m_faults.mostPerCall != 0) n = std::min(n, m_faults.mostPerCall);
        const uint64_t unit = m_faults.sectorSize == 0 ? 512 : m_faults.sectorSize;
        for (uint64_t s = offset / unit; s <= (offset + n - 1) / unit; ++s) {
            if (m_faults.badSectors.count(s) == 0) continue;
            if (!m_faults.partialBeforeBad || s * unit <= offset) {
                ++m_log->failedCalls;
                return -1;
            }
            n = size_t(s * unit - offset);
            break;
        }
        std::memcpy(out.data(), m_bytes.data() + offset, n);
        m_log->bytesFetched += n;
        return long(n);
    }
    uint64_t Length() override { return m_bytes.size(); }
    void NoteUnreadable(uint64_t offset, uint64_t size) override { m_log->unreadable.emplace_back(offset, size); }

private:
    std::vector<uint8_t> m_bytes;
    CFakeFile m_faults;  // its bytes are moved into m_bytes
    std::shared_ptr<CSystemFileLog> m_log;
};

/// An opener that serves files from memory by name; unknown names cannot be opened.
struct CFakeDisk {
    using Entry = CFakeFile;
    std::vector<std::pair<std::string, Entry>> files;
    std::shared_ptr<CSystemFileLog> log = std::make_shared<CSystemFileLog>();

    FileOpener Opener() {
        return [this](const std::string& path) -> std::unique_ptr<CSystemFile> {
            for (auto& [name, e] : files)
                if (name == path) return std::make_unique<CFakeSystemFile>(e, log);
            return nullptr;
        };
    }
};
