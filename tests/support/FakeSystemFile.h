#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/SystemFile.h"

/// Shared record of what the system was asked for, kept by the test after the reader has
/// taken ownership of the file.
struct CSystemFileLog {
    size_t calls = 0;
    size_t bytesFetched = 0;
    size_t largestCall = 0;
};

/// An in-memory file whose chosen sectors fail like unreadable disk sectors (EIO).
class CFakeSystemFile final : public CSystemFile {
public:
    CFakeSystemFile(std::vector<uint8_t> bytes, uint32_t sectorSize, std::set<uint64_t> badSectors,
                    std::shared_ptr<CSystemFileLog> log)
        : m_bytes(std::move(bytes)), m_sectorSize(sectorSize), m_bad(std::move(badSectors)), m_log(std::move(log)) {}

    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        ++m_log->calls;
        m_log->largestCall = std::max(m_log->largestCall, out.size());
        if (offset >= m_bytes.size()) return 0;
        const size_t n = std::min<size_t>(out.size(), m_bytes.size() - offset);
        const uint32_t unit = m_sectorSize == 0 ? 512 : m_sectorSize;
        for (uint64_t s = offset / unit; s <= (offset + n - 1) / unit; ++s)
            if (m_bad.count(s) != 0) return -1;
        std::memcpy(out.data(), m_bytes.data() + offset, n);
        m_log->bytesFetched += n;
        return long(n);
    }
    uint64_t Length() override { return m_bytes.size(); }
    uint32_t SectorSize() override { return m_sectorSize; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_sectorSize;
    std::set<uint64_t> m_bad;
    std::shared_ptr<CSystemFileLog> m_log;
};

/// An opener that serves files from memory by name; unknown names cannot be opened.
struct CFakeDisk {
    struct Entry {
        std::vector<uint8_t> bytes;
        uint32_t sectorSize = 512;
        std::set<uint64_t> badSectors;
    };
    std::vector<std::pair<std::string, Entry>> files;
    std::shared_ptr<CSystemFileLog> log = std::make_shared<CSystemFileLog>();

    FileOpener Opener() {
        return [this](const std::string& path) -> std::unique_ptr<CSystemFile> {
            for (auto& [name, e] : files)
                if (name == path) return std::make_unique<CFakeSystemFile>(e.bytes, e.sectorSize, e.badSectors, log);
            return nullptr;
        };
    }
};
