#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Builds a compound file in memory, laid out the way common writers lay it out, and then
/// lets a test damage it down to single bytes: header fields, FAT and mini FAT entries,
/// directory entry fields, whole sectors, the file's length.
///
/// Layout after Build(): sectors 0.. hold the FAT, then the DIFAT sectors (when there are
/// more than 109 FAT sectors), the directory, the mini FAT, the mini stream and then each
/// large stream in the order added. Directory entry 0 is the root; the streams follow in
/// the order added.
class CCompoundFileBuilder {
  public:
    static constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
    static constexpr uint32_t FREESECT = 0xFFFFFFFF;
    static constexpr uint32_t MINI_CUTOFF = 4096;

    /// A builder for sectors of 2^sectorShift bytes (9 or 12 in real files).
    explicit CCompoundFileBuilder(uint16_t sectorShift = 9);

    // --- Before Build() ---
    /// Adds a stream entry; streams shorter than the cutoff go into the mini stream.
    /// Returns its directory index.
    size_t AddStream(std::u16string_view name, std::vector<uint8_t> data);
    /// Adds a storage entry (type 1) without data. Returns its directory index.
    size_t AddStorage(std::u16string_view name);
    /// Makes the FAT at least this many sectors long (padded with free entries).
    CCompoundFileBuilder& MinFatSectors(uint32_t count);
    /// Writes the header, the tables, the directory and the data.
    CCompoundFileBuilder& Build();

    // --- After Build(): where things are ---
    uint32_t SectorSize() const { return m_sectorSize; }
    /// File offset of sector s.
    uint64_t SectorOffset(uint32_t s) const { return uint64_t(s + 1) * m_sectorSize; }
    /// Sectors (mini sectors for a small stream) of the directory entry's stream, in order.
    const std::vector<uint32_t>& StreamChain(size_t entry) const { return m_entries.at(entry).chain; }
    const std::vector<uint32_t>& FatSectors() const { return m_fatSectors; }
    const std::vector<uint32_t>& DifatSectors() const { return m_difatSectors; }
    const std::vector<uint32_t>& DirectorySectors() const { return m_dirSectors; }
    /// Number of sectors in the file (without the header).
    uint32_t SectorCount() const { return m_sectorCount; }

    // --- After Build(): damage ---
    CCompoundFileBuilder& HeaderU16(size_t offset, uint16_t value);
    CCompoundFileBuilder& HeaderU32(size_t offset, uint32_t value);
    CCompoundFileBuilder& HeaderBytes(size_t offset, std::span<const uint8_t> bytes);
    /// Sets FAT entry s (which must lie in a FAT sector that exists).
    CCompoundFileBuilder& Fat(uint32_t s, uint32_t next);
    CCompoundFileBuilder& MiniFat(uint32_t m, uint32_t next);
    /// The 128 bytes of directory entry i.
    std::span<uint8_t, 128> DirEntry(size_t i);
    CCompoundFileBuilder& DirU8(size_t i, size_t offset, uint8_t value);
    CCompoundFileBuilder& DirU16(size_t i, size_t offset, uint16_t value);
    CCompoundFileBuilder& DirU32(size_t i, size_t offset, uint32_t value);
    /// Writes name units into entry i's name field (zero-padded) and the length field
    /// `lengthField`.
    CCompoundFileBuilder& DirName(size_t i, std::u16string_view units, uint16_t lengthField);
    /// The bytes of sector s, which is added (zero-filled) when the file is shorter.
    std::span<uint8_t> Sector(uint32_t s);
    /// Cuts the file to this many bytes.
    CCompoundFileBuilder& Truncate(size_t bytes);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  private:
    struct Entry {
        std::u16string name;
        uint8_t type;
        std::vector<uint8_t> data;
        std::vector<uint32_t> chain;
        uint32_t start = ENDOFCHAIN;
    };

    bool IsSmall(const Entry& e) const { return e.type == 2 && e.data.size() < MINI_CUTOFF; }
    uint32_t SectorsFor(uint64_t bytes) const { return uint32_t((bytes + m_sectorSize - 1) / m_sectorSize); }
    void PlanTables(uint32_t dataSectors);
    void LayOutMiniStream();
    void WriteHeader();
    void WriteFat();
    void WriteDirectory();
    void WriteMiniStream();
    void WriteLargeStreams();
    void WriteChainData(const std::vector<uint32_t>& chain, std::span<const uint8_t> data);
    void PutU32(uint64_t offset, uint32_t value);

    uint16_t m_sectorShift;
    uint32_t m_sectorSize;
    uint32_t m_minFatSectors = 0;
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_miniStream;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniStreamSectors;
    std::vector<uint32_t> m_fatSectors;
    std::vector<uint32_t> m_difatSectors;
    std::vector<uint32_t> m_dirSectors;
    std::vector<uint32_t> m_miniFatSectors;
    std::vector<uint32_t> m_fat;
    uint32_t m_sectorCount = 0;
    std::vector<uint8_t> m_bytes;
};
