#include "storage/ContainerSectors.h"

#include <algorithm>
#include <array>

#include "common/ByteOrder.h"
#include "storage/FileEx.h"
#include "storage/StgFile.h"

namespace {

constexpr uint32_t FIRST_SPECIAL_SECTOR = 0xFFFFFFFC;  // DIFSECT, FATSECT, ENDOFCHAIN, FREESECT
constexpr size_t DIRECTORY_ENTRY_SIZE = 128;
constexpr uint64_t TRUNCATION_ALLOWANCE = 8;
/// Entries of a 128-entry table that may be out of range when the rest look right.
constexpr uint32_t MAX_DAMAGED_ENTRIES = 3;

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

/// Walks the source in container sectors; visit(block, isContainerSector) for each. False
/// when the source cannot be opened or visit says to stop.
template <class Visit>
bool WalkSectors(const std::string& source, const FileOpener& opener, Visit visit) {
    CFileEx reader(0, opener);
    if (!reader.Open(source)) return false;
    const uint64_t length = reader.GetLength();
    // A cut-off file's tables still name the sectors it lost: a table may name sectors up to
    // several times the file's own count. Record data never comes near passing either way.
    const auto sectorCount = uint32_t(std::min<uint64_t>(
        (length + CONTAINER_SECTOR_SIZE - 1) / CONTAINER_SECTOR_SIZE * TRUNCATION_ALLOWANCE + 128, FIRST_SPECIAL_SECTOR));
    std::array<uint8_t, CONTAINER_SECTOR_SIZE> block{};
    for (bool first = true;; first = false) {
        const uint32_t got = reader.Read(block.data(), uint32_t(block.size()));
        if (got == 0) return true;
        const std::span<const uint8_t> bytes(block.data(), got);
        const bool container = got == block.size() && ((first && CStgFile::HasSignature(bytes)) ||
                                                        IsAllocationTableSector(bytes, sectorCount) ||
                                                        IsDirectorySector(bytes));
        if (!visit(bytes, container)) return false;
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
    return !allSame;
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

int64_t CopyWithoutContainerSectors(const std::string& source, COutputFile& out, const FileOpener& opener) {
    int64_t left = 0;
    const bool copied = WalkSectors(source, opener, [&](std::span<const uint8_t> bytes, bool container) {
        if (container) {
            ++left;
            return true;
        }
        return out.Write(bytes);
    });
    return copied ? left : -1;
}

int64_t CountContainerSectors(const std::string& source, const FileOpener& opener) {
    int64_t count = 0;
    const bool walked = WalkSectors(source, opener, [&count](std::span<const uint8_t>, bool container) {
        count += container ? 1 : 0;
        return true;
    });
    return walked ? count : -1;
}
