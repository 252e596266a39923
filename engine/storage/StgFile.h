#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FileEx.h"
#include "storage/OutputFile.h"

/// Reader of the compound file container (structured storage) that does not trust it:
/// broken chains end silently, invalid directory entries are skipped, and a file that is
/// not a container at all opens with an empty directory.
class CStgFile : public CFileEx {
  public:
    static constexpr uint32_t DIFSECT = 0xFFFFFFFC;
    static constexpr uint32_t FATSECT = 0xFFFFFFFD;
    static constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
    static constexpr uint32_t FREESECT = 0xFFFFFFFF;
    static constexpr size_t DIR_ENTRY_SIZE = 128;

    using DirEntry = std::array<uint8_t, DIR_ENTRY_SIZE>;

    explicit CStgFile(FileOpener opener = OpenSystemFile);

    /// True when the bytes begin with the container's signature, of today or of the betas.
    static bool HasSignature(std::span<const uint8_t> header);

    /// Opens path and reads the container's tables as far as they can be read. False only
    /// when the file itself cannot be opened.
    bool Open(const std::string& path) override;
    /// Copies the stream of the first directory entry named exactly `name` into out at its
    /// current position; with ignoreCase, the first named so but for the case of ASCII
    /// letters. Entries at the container's top level come first. True when the whole
    /// stream was written.
    bool ExtractStream(std::string_view name, COutputFile& out, bool ignoreCase = false);
    /// True when a directory entry is named exactly `name` (with ignoreCase, but for the
    /// case of ASCII letters); with topLevelOnly, one at the container's top level rather
    /// than inside a storage (an embedded object's).
    bool HasStream(std::string_view name, bool topLevelOnly = false, bool ignoreCase = false) const;
    /// Empties the FAT, the mini FAT, the mini stream and the directory.
    void ClearTables();

    /// The sectors of the chain that starts at start in table: ends at a special value, a
    /// number outside the table (kept) or the first repeat (dropped).
    static std::vector<uint32_t> FollowChain(const std::vector<uint32_t>& table, uint32_t start);

    const std::vector<uint32_t>& Fat() const { return m_fat; }
    const std::vector<uint32_t>& MiniFat() const { return m_miniFat; }
    const std::vector<uint8_t>& MiniStream() const { return m_miniStream; }
    const std::vector<DirEntry>& Directory() const { return m_directory; }

  private:
    uint32_t SectorSize() const;
    uint32_t MiniSectorSize() const;
    uint32_t HeaderU32(size_t offset) const;
    uint64_t SectorOffset(uint32_t sector) const;
    size_t TableLimit() const;
    void ReadTables();
    bool ReadHeader();
    void BuildFat();
    void AppendDifatChain(std::vector<uint32_t>& difat);
    void ReadSectorTable(std::vector<uint32_t>& out, uint32_t count, const std::vector<uint32_t>& sectors);
    void ReadDirectory(uint32_t start);
    static std::vector<bool> TopLevelEntries(const std::vector<DirEntry>& entries);
    void ReadMiniStream(uint32_t start, uint32_t size);
    bool ExtractEntry(const DirEntry& entry, COutputFile& out);
    bool CopyMiniChain(const std::vector<uint32_t>& chain, uint32_t size, COutputFile& out,
                       uint64_t& bytesLeft);
    bool CopyFatChain(const std::vector<uint32_t>& chain, uint32_t size, COutputFile& out,
                      uint64_t& bytesLeft);
    size_t RunLength(const std::vector<uint32_t>& chain, size_t first) const;
    std::span<const uint8_t> ReadSectorBytes(uint32_t sector, uint64_t count);

    std::array<uint8_t, 512> m_header{};
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint8_t> m_miniStream;
    std::vector<DirEntry> m_directory;
    std::vector<bool> m_topLevel;  // for each entry of m_directory
    uint64_t m_fileLength = 0;
    std::vector<uint8_t> m_readBuffer;
};
