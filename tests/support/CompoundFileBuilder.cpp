/*
 * Builds compound file images in memory for tests. Entries are added after the root. Build moves
 * small streams into the mini stream, sizes the FAT and DIFAT, and numbers sectors in this order:
 * FAT, DIFAT, directory, mini FAT, mini stream, then large streams. It then writes the header,
 * tables, directory and data into m_bytes. The public patch helpers and Truncate can change those
 * bytes afterwards to make damaged files.
 */
#include "support/CompoundFileBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "common/ByteOrder.h"

namespace {

// The FAT marks for sectors that hold the FAT itself and the DIFAT.
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
// A mini sector is 64 bytes, and a directory entry is 128 bytes.
constexpr uint32_t MINI_SECTOR = 64;
constexpr size_t ENTRY = 128;
// The header holds the first 109 FAT sector numbers.
constexpr size_t HEADER_DIFAT_SLOTS = 109;
constexpr uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

/// Links the sectors of chain in table, ending it with ENDOFCHAIN.
void Link(std::vector<uint32_t>& table, const std::vector<uint32_t>& chain) {
    // Each sector of the chain points to the next, and the last points to ENDOFCHAIN. For example,
    // {3,4,7} sets 3→4, 4→7 and 7→ENDOFCHAIN. at() throws for a sector beyond the table, and an
    // empty chain changes nothing.
    for (size_t i = 0; i < chain.size(); ++i)
        table.at(chain[i]) = i + 1 < chain.size() ? chain[i + 1] : CCompoundFileBuilder::ENDOFCHAIN;
}

// An empty chain gives ENDOFCHAIN, which then fills the start fields of structures that are
// absent.
uint32_t FirstOf(const std::vector<uint32_t>& chain) {
    return chain.empty() ? CCompoundFileBuilder::ENDOFCHAIN : chain.front();
}

}  // namespace

// The root always takes index 0, and each entry's index is its directory slot.
CCompoundFileBuilder::CCompoundFileBuilder(uint16_t sectorShift)
    : m_sectorShift(sectorShift), m_sectorSize(1u << sectorShift) {
    m_entries.push_back({u"Root Entry", 5, {}, {}});
}

// The returned index is the slot to pass to the DirU8/DirU16/DirU32 helpers.
size_t CCompoundFileBuilder::AddStream(std::u16string_view name, std::vector<uint8_t> data) {
    m_entries.push_back({std::u16string(name), 2, std::move(data), {}});
    return m_entries.size() - 1;
}

// A storage gets no data. WriteDirectory lists it as a sibling under the root like every other
// entry.
size_t CCompoundFileBuilder::AddStorage(std::u16string_view name) {
    m_entries.push_back({std::u16string(name), 1, {}, {}});
    return m_entries.size() - 1;
}

// Gives the file at least this many FAT sectors, so a test can make one with spare FAT sectors.
CCompoundFileBuilder& CCompoundFileBuilder::MinFatSectors(uint32_t count) {
    m_minFatSectors = count;
    return *this;
}

// LayOutMiniStream must run first, because the sizes of the mini FAT and the mini stream go into
// the sector count that PlanTables sizes the FAT for.
CCompoundFileBuilder& CCompoundFileBuilder::Build() {
    LayOutMiniStream();
    uint32_t dataSectors = SectorsFor(m_entries.size() * ENTRY) + SectorsFor(m_miniFat.size() * 4) +
                           SectorsFor(m_miniStream.size());
    for (const Entry& e : m_entries)
        if (!IsSmall(e)) dataSectors += SectorsFor(e.data.size());
    PlanTables(dataSectors);
    uint32_t next = uint32_t(m_fatSectors.size() + m_difatSectors.size());
    auto take = [&](uint32_t count, std::vector<uint32_t>& chain) {
        for (uint32_t i = 0; i < count; ++i) chain.push_back(next++);
    };
    take(SectorsFor(m_entries.size() * ENTRY), m_dirSectors);
    take(SectorsFor(m_miniFat.size() * 4), m_miniFatSectors);
    take(SectorsFor(m_miniStream.size()), m_miniStreamSectors);
    for (Entry& e : m_entries) {
        if (e.type != 2 || IsSmall(e)) continue;
        take(SectorsFor(e.data.size()), e.chain);
        e.start = FirstOf(e.chain);
    }
    m_sectorCount = next;
    // Zero-filled up to the end of the last sector, so any byte not written stays 0.
    m_bytes.assign(SectorOffset(next), 0);
    WriteHeader();
    WriteFat();
    WriteDirectory();
    WriteMiniStream();
    WriteLargeStreams();
    return *this;
}

/// Gives each small stream consecutive mini sectors and links them in the mini FAT.
void CCompoundFileBuilder::LayOutMiniStream() {
    // Streams are placed one after another. For example, a 100-byte stream after a 64-byte mini
    // stream gets first = 1, the chain {1,2}, and padding that brings the mini stream to 192
    // bytes.
    for (Entry& e : m_entries) {
        if (!IsSmall(e) || e.data.empty()) continue;
        const uint32_t first = uint32_t(m_miniStream.size() / MINI_SECTOR);
        for (uint32_t i = 0; i < (e.data.size() + MINI_SECTOR - 1) / MINI_SECTOR; ++i)
            e.chain.push_back(first + i);
        e.start = first;
        m_miniStream.insert(m_miniStream.end(), e.data.begin(), e.data.end());
        m_miniStream.resize(m_miniStream.size() +
                            (MINI_SECTOR - m_miniStream.size() % MINI_SECTOR) % MINI_SECTOR);
        m_miniFat.resize(m_miniStream.size() / MINI_SECTOR, FREESECT);
        Link(m_miniFat, e.chain);
    }
    // Rounds the mini FAT up to whole sectors. With 512-byte sectors, 3 entries (12 bytes) become
    // 128 entries, the new ones FREESECT.
    m_miniFat.resize((m_miniFat.size() * 4 + m_sectorSize - 1) / m_sectorSize * m_sectorSize / 4, FREESECT);
}

/// Finds how many FAT and DIFAT sectors the file needs to describe itself.
void CCompoundFileBuilder::PlanTables(uint32_t dataSectors) {
    // Repeats until both counts are stable: the FAT must also cover its own sectors and the
    // DIFAT's, and FAT sectors beyond the header's 109 slots need DIFAT sectors. With 512-byte
    // sectors and 200 data sectors, fat = 1 needs 804 bytes (2 sectors), and fat = 2 needs 808
    // bytes, still 2, so the loop stops.
    const uint32_t perSector = m_sectorSize / 4;
    uint32_t fat = std::max<uint32_t>(m_minFatSectors, 1), difat = 0;
    for (;;) {
        const uint32_t needFat = SectorsFor(uint64_t(dataSectors + fat + difat) * 4);
        const uint32_t needDifat =
            fat > HEADER_DIFAT_SLOTS ? (fat - uint32_t(HEADER_DIFAT_SLOTS) + perSector - 2) / (perSector - 1)
                                     : 0;
        if (needFat <= fat && needDifat == difat) break;
        fat = std::max(fat, needFat);
        difat = needDifat;
    }
    for (uint32_t i = 0; i < fat; ++i) m_fatSectors.push_back(i);
    for (uint32_t i = 0; i < difat; ++i) m_difatSectors.push_back(fat + i);
}

void CCompoundFileBuilder::WriteHeader() {
    std::copy(std::begin(SIGNATURE), std::end(SIGNATURE), m_bytes.begin());
    // The minor version, a major version of 4 for 4096-byte sectors or 3 otherwise, the byte order
    // mark, the sector shift, and a mini sector shift of 6 (64 bytes).
    HeaderU16(24, 0x3E).HeaderU16(26, m_sectorShift == 12 ? 4 : 3).HeaderU16(28, 0xFFFE);
    HeaderU16(30, m_sectorShift).HeaderU16(32, 6);
    // The directory sector count is filled in only for version 4 files and is 0 otherwise.
    HeaderU32(40, m_sectorShift == 12 ? uint32_t(m_dirSectors.size()) : 0);
    HeaderU32(44, uint32_t(m_fatSectors.size()))
        .HeaderU32(48, FirstOf(m_dirSectors))
        .HeaderU32(56, MINI_CUTOFF);
    HeaderU32(60, FirstOf(m_miniFatSectors)).HeaderU32(64, uint32_t(m_miniFatSectors.size()));
    HeaderU32(68, FirstOf(m_difatSectors)).HeaderU32(72, uint32_t(m_difatSectors.size()));
    for (size_t i = 0; i < HEADER_DIFAT_SLOTS; ++i)
        HeaderU32(76 + 4 * i, i < m_fatSectors.size() ? m_fatSectors[i] : FREESECT);
    // Each DIFAT sector lists the next FAT sectors; its last entry names the next DIFAT sector.
    const uint32_t perSector = m_sectorSize / 4;
    size_t fatIndex = HEADER_DIFAT_SLOTS;
    for (size_t d = 0; d < m_difatSectors.size(); ++d) {
        const uint64_t base = SectorOffset(m_difatSectors[d]);
        // Continues from FAT sector number 109, after those the header holds, and fills unused
        // slots with FREESECT.
        for (uint32_t k = 0; k + 1 < perSector; ++k, ++fatIndex)
            PutU32(base + 4 * k, fatIndex < m_fatSectors.size() ? m_fatSectors[fatIndex] : FREESECT);
        PutU32(base + 4 * (perSector - 1),
               d + 1 < m_difatSectors.size() ? m_difatSectors[d + 1] : ENDOFCHAIN);
    }
}

void CCompoundFileBuilder::WriteFat() {
    // The FAT is exactly as large as its sectors can hold, and it marks its own sectors and the
    // DIFAT's.
    m_fat.assign(m_fatSectors.size() * (m_sectorSize / 4), FREESECT);
    for (uint32_t s : m_fatSectors) m_fat.at(s) = FATSECT;
    for (uint32_t s : m_difatSectors) m_fat.at(s) = DIFSECT;
    Link(m_fat, m_dirSectors);
    Link(m_fat, m_miniFatSectors);
    Link(m_fat, m_miniStreamSectors);
    for (const Entry& e : m_entries)
        if (!IsSmall(e)) Link(m_fat, e.chain);
    for (uint32_t s = 0; s < m_fat.size(); ++s) Fat(s, m_fat[s]);
    for (uint32_t m = 0; m < m_miniFat.size(); ++m) MiniFat(m, m_miniFat[m]);
}

/// Writes the entries as one right-leaning sibling list under the root.
void CCompoundFileBuilder::WriteDirectory() {
    // Unused slots are filled up to the end of the directory sectors. Offsets 68, 72 and 76 are
    // the left sibling, right sibling and child. The root's child is entry 1, and each entry's
    // right sibling is the next entry. The name length counts the terminator, so 10 units give 22.
    const size_t slots = m_dirSectors.size() * m_sectorSize / ENTRY;
    for (size_t i = 0; i < slots; ++i) {
        DirU32(i, 68, FREESECT).DirU32(i, 72, FREESECT).DirU32(i, 76, FREESECT);
        if (i >= m_entries.size()) continue;
        const Entry& e = m_entries[i];
        DirName(i, e.name, uint16_t(2 * (e.name.size() + 1))).DirU8(i, 66, e.type).DirU8(i, 67, 1);
        if (i == 0) {
            if (m_entries.size() > 1) DirU32(i, 76, 1);
            // The root's start and size describe the mini stream.
            DirU32(i, 116, FirstOf(m_miniStreamSectors)).DirU32(i, 120, uint32_t(m_miniStream.size()));
            continue;
        }
        if (i + 1 < m_entries.size()) DirU32(i, 72, uint32_t(i + 1));
        DirU32(i, 116, e.type == 2 ? e.start : 0).DirU32(i, 120, uint32_t(e.data.size()));
    }
}

void CCompoundFileBuilder::WriteMiniStream() {
    WriteChainData(m_miniStreamSectors, m_miniStream);
}

void CCompoundFileBuilder::WriteLargeStreams() {
    for (const Entry& e : m_entries)
        if (!IsSmall(e)) WriteChainData(e.chain, e.data);
}

void CCompoundFileBuilder::WriteChainData(const std::vector<uint32_t>& chain, std::span<const uint8_t> data) {
    for (size_t i = 0; i < chain.size(); ++i) {
        // The last sector takes only what is left of the data, and its remaining bytes stay zero.
        const size_t from = i * m_sectorSize, n = std::min<size_t>(m_sectorSize, data.size() - from);
        std::copy_n(data.begin() + ptrdiff_t(from), n, Sector(chain[i]).begin());
    }
}

CCompoundFileBuilder& CCompoundFileBuilder::HeaderU16(size_t offset, uint16_t value) {
    StoreU16(std::span(m_bytes).subspan(offset).first<2>(), value);
    return *this;
}

CCompoundFileBuilder& CCompoundFileBuilder::HeaderU32(size_t offset, uint32_t value) {
    PutU32(offset, value);
    return *this;
}

CCompoundFileBuilder& CCompoundFileBuilder::HeaderBytes(size_t offset, std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + ptrdiff_t(offset));
    return *this;
}

// FAT entry s lives in FAT sector s / perSector at slot s % perSector. With 512-byte sectors, s =
// 130 falls in the second FAT sector at slot 2.
CCompoundFileBuilder& CCompoundFileBuilder::Fat(uint32_t s, uint32_t next) {
    const uint32_t perSector = m_sectorSize / 4;
    PutU32(SectorOffset(m_fatSectors.at(s / perSector)) + 4 * (s % perSector), next);
    return *this;
}

CCompoundFileBuilder& CCompoundFileBuilder::MiniFat(uint32_t m, uint32_t next) {
    const uint32_t perSector = m_sectorSize / 4;
    PutU32(SectorOffset(m_miniFatSectors.at(m / perSector)) + 4 * (m % perSector), next);
    return *this;
}

// A 512-byte sector holds 4 entries, so i = 5 is the second directory sector at byte 128. at()
// throws past the directory.
std::span<uint8_t, 128> CCompoundFileBuilder::DirEntry(size_t i) {
    const size_t perSector = m_sectorSize / ENTRY;
    const uint64_t at = SectorOffset(m_dirSectors.at(i / perSector)) + ENTRY * (i % perSector);
    return std::span(m_bytes).subspan(size_t(at)).first<128>();
}

CCompoundFileBuilder& CCompoundFileBuilder::DirU8(size_t i, size_t offset, uint8_t value) {
    DirEntry(i)[offset] = value;
    return *this;
}

CCompoundFileBuilder& CCompoundFileBuilder::DirU16(size_t i, size_t offset, uint16_t value) {
    StoreU16(DirEntry(i).subspan(offset).first<2>(), value);
    return *this;
}

CCompoundFileBuilder& CCompoundFileBuilder::DirU32(size_t i, size_t offset, uint32_t value) {
    StoreU32(DirEntry(i).subspan(offset).first<4>(), value);
    return *this;
}

CCompoundFileBuilder& CCompoundFileBuilder::DirName(size_t i, std::u16string_view units,
                                                    uint16_t lengthField) {
    // The length is passed separately from the name, so a test can write one that does not match
    // it.
    if (units.size() > 32) throw std::invalid_argument("a name field holds 32 units");
    for (size_t k = 0; k < 32; ++k) DirU16(i, 2 * k, k < units.size() ? uint16_t(units[k]) : 0);
    return DirU16(i, 64, lengthField);
}

// Grows m_bytes when the sector lies past its end, for example after Truncate.
std::span<uint8_t> CCompoundFileBuilder::Sector(uint32_t s) {
    const uint64_t at = SectorOffset(s);
    if (m_bytes.size() < at + m_sectorSize) m_bytes.resize(size_t(at + m_sectorSize), 0);
    return std::span(m_bytes).subspan(size_t(at), m_sectorSize);
}

// Only shortens; a larger size leaves the bytes as they are.
CCompoundFileBuilder& CCompoundFileBuilder::Truncate(size_t bytes) {
    m_bytes.resize(std::min(bytes, m_bytes.size()));
    return *this;
}

void CCompoundFileBuilder::PutU32(uint64_t offset, uint32_t value) {
    StoreU32(std::span(m_bytes).subspan(size_t(offset)).first<4>(), value);
}
