#include "storage/ContainerSectors.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "common/ByteOrder.h"
#include "storage/FileEx.h"
#include "storage/StgFile.h"

namespace {

constexpr uint32_t FIRST_SPECIAL_SECTOR = 0xFFFFFFFC;  // DIFSECT, FATSECT, ENDOFCHAIN, FREESECT
constexpr uint32_t DIFAT_SECTOR = 0xFFFFFFFC, FAT_SECTOR = 0xFFFFFFFD;
constexpr size_t DIRECTORY_ENTRY_SIZE = 128;
constexpr uint64_t TRUNCATION_ALLOWANCE = 8;
/// Entries of a 128-entry table that may be out of range when the rest look right.
constexpr uint32_t MAX_DAMAGED_ENTRIES = 3;
constexpr size_t WALK_BLOCK_SIZE = 128 * CONTAINER_SECTOR_SIZE;
constexpr uint64_t MAX_SECTORS = (uint64_t(2) << 30) / CONTAINER_SECTOR_SIZE;

bool IsDirectoryEntryInUse(std::span<const uint8_t> entry) {
    const uint16_t nameLength = LoadU16At(entry, 64);
    const uint8_t type = entry[66], colour = entry[67];
    if (type < 1 || type > 5 || colour > 1 || nameLength < 2 || nameLength > 64 || nameLength % 2 != 0) return false;
    // The name's units, then its terminator.
    const size_t units = nameLength / 2 - 1;
    for (size_t i = 0; i < units; ++i)
        if (LoadU16At(entry, 2 * i) == 0) return false;
    return LoadU16At(entry, 2 * units) == 0;
}

bool IsAllZero(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

constexpr size_t HEADER_TABLE_SECTORS = 109;  // allocation table sectors the header lists
constexpr uint32_t FREE_SECTOR = 0xFFFFFFFF;

/// The sectors that an intact header names as its allocation table's: only when its sector
/// size is 512 bytes and its own count of table sectors agrees with the list, whose entries
/// are distinct sectors of the file, the rest unused. A table sector that damage filled with
/// other values no longer reads as a table; the header still tells where it is.
std::vector<uint32_t> TableSectorsNamedByHeader(std::span<const uint8_t> header, uint64_t fileLength) {
    if (header.size() < CONTAINER_SECTOR_SIZE || !CStgFile::HasSignature(header) || LoadU16At(header, 30) != 9)
        return {};
    const uint64_t fileSectors = fileLength / CONTAINER_SECTOR_SIZE;
    const uint32_t count = LoadU32At(header, 44);
    if (count == 0) return {};
    std::vector<uint32_t> named;
    for (size_t i = 0; i < HEADER_TABLE_SECTORS; ++i) {
        const uint32_t entry = LoadU32At(header, 76 + 4 * i);
        const bool listed = i < count;
        if (listed ? entry >= fileSectors : entry != FREE_SECTOR) return {};
        if (listed) named.push_back(entry);
    }
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end()) return {};
    return named;
}

/// What a walk tells of the bytes it visits.
enum class Walked { DATA, ZEROS, CONTAINER };

/// Zeros standing in for the sectors of a hole.
constexpr std::array<uint8_t, WALK_BLOCK_SIZE> ZERO_BLOCK{};

/// How a sector read from the file counts in a copy: left out, or written as data or as a hole.
Walked SectorKind(std::span<const uint8_t> bytes, bool container) {
    if (container) return Walked::CONTAINER;
    return IsAllZero(bytes) ? Walked::ZEROS : Walked::DATA;
}

/// Asks whether to stop each time a walk passes another mebibyte: often enough to answer
/// a stop over a disk image at once, seldom enough that a small file's walk never asks.
class CStopPoll {
public:
    CStopPoll(const StopRequested& stop, uint64_t length) : m_stop(stop), m_length(length) {}
    /// True when the walk, now at position, is to stop.
    bool Stops(uint64_t position) {
        if (position < m_next || !m_stop) return false;
        m_next = (position / INTERVAL + 1) * INTERVAL;
        return m_stop(double(position) / double(m_length));
    }

private:
    static constexpr uint64_t INTERVAL = 1 << 20;
    const StopRequested& m_stop;
    const uint64_t m_length;
    uint64_t m_next = INTERVAL;
};

/// Visits the sectors of a hole of the source, from from to to, as reading them would: a
/// sector the header names as a table sector alone, the others many at a time as zeros.
template <class Visit>
bool VisitHole(uint64_t from, uint64_t to, const std::vector<uint32_t>& namedTables, CStopPoll& poll, Visit& visit) {
    for (uint64_t at = from; at < to;) {
        if (poll.Stops(at)) return false;
        // Sector n stands at (n + 1) × 512, behind the header; the header's own place is none.
        const uint64_t sector = at / CONTAINER_SECTOR_SIZE - 1;
        const auto named = std::lower_bound(namedTables.begin(), namedTables.end(), sector);
        if (named != namedTables.end() && *named == sector && to - at >= CONTAINER_SECTOR_SIZE) {
            if (!visit(std::span(ZERO_BLOCK).first(CONTAINER_SECTOR_SIZE), Walked::CONTAINER)) return false;
            at += CONTAINER_SECTOR_SIZE;
            continue;
        }
        uint64_t end = std::min<uint64_t>(to, at + WALK_BLOCK_SIZE);
        if (named != namedTables.end() && *named > sector)
            end = std::min<uint64_t>(end, (uint64_t(*named) + 1) * CONTAINER_SECTOR_SIZE);
        if (!visit(std::span(ZERO_BLOCK).first(size_t(end - at)), Walked::ZEROS)) return false;
        at = end;
    }
    return true;
}

/// Where the hole of the source that offset stands in ends, on a sector boundary unless it
/// reaches the end of the file; offset when it stands in data.
uint64_t HoleEnd(CSystemFile& file, uint64_t offset, uint64_t length) {
    const uint64_t data = file.DataFrom(offset);
    if (data >= length) return length;
    return std::max(offset, data / CONTAINER_SECTOR_SIZE * CONTAINER_SECTOR_SIZE);
}

/// Walks the source in container sectors; visit(bytes, kind) for each, where the zero
/// sectors of a hole of a sparse source come many at once without being read. False when
/// the source cannot be opened, stop or visit says to stop. The file is read in large
/// blocks, zero-filled where sectors cannot be read.
template <class Visit>
bool WalkSectors(const std::string& source, const FileOpener& opener, const StopRequested& stop, Visit visit) {
    const std::unique_ptr<CSystemFile> file = opener ? opener(source) : nullptr;
    if (!file) return false;
    const uint64_t length = file->Length();
    // A cut-off file's tables still name the sectors it lost: a table may name sectors up to
    // several times the file's own count. Record data never comes near passing either way.
    // A container of 512-byte sectors holds at most 2 GiB, so however large the file that
    // holds one (a disk image), its tables name no sector past that.
    const auto sectorCount = uint32_t(std::min<uint64_t>(
        (length + CONTAINER_SECTOR_SIZE - 1) / CONTAINER_SECTOR_SIZE * TRUNCATION_ALLOWANCE + 128, MAX_SECTORS));
    std::vector<uint8_t> block(WALK_BLOCK_SIZE);
    std::vector<uint32_t> namedTables;
    CStopPoll poll(stop, length);
    for (uint64_t offset = 0;;) {
        if (const uint64_t hole = HoleEnd(*file, offset, length); hole > offset) {
            if (!VisitHole(offset, hole, namedTables, poll, visit)) return false;
            if (hole >= length) return true;
            offset = hole;
        }
        if (poll.Stops(offset)) return false;
        const size_t got = ReadZeroFilling(*file, offset, block);
        if (offset == 0) namedTables = TableSectorsNamedByHeader(std::span(block).first(got), length);
        for (size_t at = 0; at < got; at += CONTAINER_SECTOR_SIZE) {
            const std::span<const uint8_t> bytes(block.data() + at, std::min<size_t>(CONTAINER_SECTOR_SIZE, got - at));
            const uint64_t position = offset + at;
            // Sector n stands at (n + 1) × 512, behind the header.
            const bool named = position != 0 && std::binary_search(namedTables.begin(), namedTables.end(),
                                                                   position / CONTAINER_SECTOR_SIZE - 1);
            const bool container = bytes.size() == CONTAINER_SECTOR_SIZE &&
                                   ((position == 0 && CStgFile::HasSignature(bytes)) || named ||
                                    IsAllocationTableSector(bytes, sectorCount) || IsDirectorySector(bytes));
            if (!visit(bytes, SectorKind(bytes, container))) return false;
        }
        if (got < block.size()) return true;
        offset += got;
    }
}

}  // namespace

bool IsAllocationTableSector(std::span<const uint8_t> block, uint32_t sectorCount) {
    if (block.size() != CONTAINER_SECTOR_SIZE) return false;
    bool allSame = true;
    uint32_t outliers = 0;
    const uint32_t first = LoadU32At(block, 0);
    for (size_t at = 0; at < block.size(); at += 4) {
        const uint32_t entry = LoadU32At(block, at);
        // A damaged table keeps its look but for the few entries the damage hit.
        if (entry >= sectorCount && entry < FIRST_SPECIAL_SECTOR && ++outliers > MAX_DAMAGED_ENTRIES) return false;
        allSame = allSame && entry == first;
    }
    // One value everywhere is what plain bytes look like too, but for the table's marks of its
    // own sectors: the part of a large table that describes the table is nothing else.
    return !allSame || first == FAT_SECTOR || first == DIFAT_SECTOR;
}

bool IsDirectorySector(std::span<const uint8_t> block) {
    if (block.size() != CONTAINER_SECTOR_SIZE) return false;
    bool inUse = false;
    for (size_t at = 0; at < block.size(); at += DIRECTORY_ENTRY_SIZE) {
        const std::span<const uint8_t> entry = block.subspan(at, DIRECTORY_ENTRY_SIZE);
        if (IsDirectoryEntryInUse(entry)) {
            inUse = true;
        } else if (!IsAllZero(entry.first(68))) {
            // An unused entry has no name and no type; its other fields may hold anything.
            return false;
        }
    }
    return inUse;
}

int64_t CopyWithoutContainerSectors(const std::string& source, COutputFile& out, const FileOpener& opener,
                                    const StopRequested& stop) {
    int64_t left = 0;
    const bool copied = WalkSectors(source, opener, stop, [&](std::span<const uint8_t> bytes, Walked kind) {
        switch (kind) {
            case Walked::CONTAINER: ++left; return true;
            case Walked::ZEROS: return out.WriteHole(bytes.size());
            case Walked::DATA: return out.Write(bytes);
        }
        return false;
    });
    return copied ? left : -1;
}

ContainerSectorCount SurveyContainerSectors(const std::string& source, const FileOpener& opener,
                                            const StopRequested& stop) {
    ContainerSectorCount count{0, 0};
    const bool walked = WalkSectors(source, opener, stop, [&count](std::span<const uint8_t> bytes, Walked kind) {
        count.sectors += kind == Walked::CONTAINER ? 1 : 0;
        count.dataBytes += kind == Walked::DATA ? bytes.size() : 0;
        return true;
    });
    return walked ? count : ContainerSectorCount{};
}

int64_t CountContainerSectors(const std::string& source, const FileOpener& opener) {
    return SurveyContainerSectors(source, opener).sectors;
}
