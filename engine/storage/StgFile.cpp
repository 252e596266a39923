#include "storage/StgFile.h"

#include <algorithm>
#include <new>

#include "common/ByteOrder.h"

namespace {

constexpr uint32_t HEADER_SIZE = 512;

// Header fields.
constexpr size_t HDR_SECTOR_SHIFT = 30;
constexpr size_t HDR_MINI_SECTOR_SHIFT = 32;
constexpr size_t HDR_FAT_SECTORS = 44;
constexpr size_t HDR_FIRST_DIR_SECTOR = 48;
constexpr size_t HDR_MINI_CUTOFF = 56;
constexpr size_t HDR_FIRST_MINI_FAT_SECTOR = 60;
constexpr size_t HDR_MINI_FAT_SECTORS = 64;
constexpr size_t HDR_FIRST_DIFAT_SECTOR = 68;
constexpr size_t HDR_DIFAT_SECTORS = 72;
constexpr size_t HDR_DIFAT = 76;
constexpr size_t HDR_DIFAT_ENTRIES = 109;

// Directory entry fields.
constexpr size_t DIR_NAME_UNITS = 32;
constexpr size_t DIR_NAME_LENGTH = 64;
constexpr size_t DIR_TYPE = 66;
constexpr size_t DIR_COLOUR = 67;
constexpr uint8_t DIR_TYPE_ROOT = 5;
constexpr size_t DIR_LEFT = 68;
constexpr size_t DIR_RIGHT = 72;
constexpr size_t DIR_CHILD = 76;
constexpr size_t DIR_START = 116;
constexpr size_t DIR_SIZE = 120;

// Consecutive stream sectors are fetched together up to this many bytes per read.
constexpr uint64_t RUN_BYTES = 1u << 20;
/// What a stream copy may hold beyond four times the file (see ExtractEntry).
constexpr uint64_t COPY_ALLOWANCE = 1u << 20;

/// True for the four special sector numbers that end a chain.
bool IsSpecial(uint32_t sector) {
    return sector >= CStgFile::DIFSECT;
}

/// The entry's name as UTF-16 code units: up to the first zero unit, at most 32 units.
std::u16string EntryName(const CStgFile::DirEntry& entry) {
    std::u16string name;
    for (size_t i = 0; i < DIR_NAME_UNITS; ++i) {
        const char16_t unit = char16_t(LoadU16At(entry, 2 * i));
        if (unit == 0) break;
        name.push_back(unit);
    }
    return name;
}

/// True when the entry has a known type, a red or black colour and a length field that
/// matches its name (64 for a name that fills all 32 units). The root's name says nothing
/// and some writers store it carelessly, so the root is not held to it.
bool IsValidEntry(const CStgFile::DirEntry& entry) {
    const uint8_t type = entry[DIR_TYPE];
    if (type < 1 || type > 5 || entry[DIR_COLOUR] > 1) return false;
    if (type == DIR_TYPE_ROOT) return true;
    const size_t units = EntryName(entry).size();
    const size_t expected = units < DIR_NAME_UNITS ? 2 * (units + 1) : 2 * DIR_NAME_UNITS;
    return LoadU16At(entry, DIR_NAME_LENGTH) == expected;
}

/// Length of the UTF-8 sequence that starts with lead, 0 for a byte that cannot start one.
size_t Utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

/// Decodes the code point of a sequence of length len at text[at]; U+FFFD when it is broken.
char32_t DecodeUtf8(std::string_view text, size_t at, size_t len) {
    if (len == 0 || at + len > text.size()) return U'\uFFFD';
    constexpr uint8_t LEAD_MASK[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = uint8_t(text[at]) & LEAD_MASK[len];
    for (size_t i = 1; i < len; ++i) {
        const uint8_t b = uint8_t(text[at + i]);
        if ((b & 0xC0) != 0x80) return U'\uFFFD';
        cp = cp << 6 | (b & 0x3F);
    }
    return cp;
}

/// The UTF-16 code units of UTF-8 text; broken sequences become U+FFFD, so they match no name.
/// name with its ASCII letters in upper case.
std::u16string UpperAscii(std::u16string name) {
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return name;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string units;
    for (size_t at = 0; at < text.size();) {
        const size_t len = Utf8SequenceLength(uint8_t(text[at]));
        const char32_t cp = DecodeUtf8(text, at, len);
        at += cp == U'\uFFFD' ? 1 : len;
        if (cp >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(cp));
        }
    }
    return units;
}

/// Writes data (cut to count) and then a hole of zeros up to count bytes, taking count from bytesLeft.
/// False when a write fails or count would overdraw bytesLeft; then nothing is written.
bool WriteChunk(COutputFile& out, std::span<const uint8_t> data, uint64_t count, uint64_t& bytesLeft) {
    if (count > bytesLeft) return false;
    bytesLeft -= count;
    data = data.first(size_t(std::min<uint64_t>(data.size(), count)));
    if (!data.empty() && !out.Write(data)) return false;
    return out.WriteHole(count - data.size());
}

}  // namespace

bool CStgFile::HasSignature(std::span<const uint8_t> header) {
    static constexpr uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    static constexpr uint8_t OLD_SIGNATURE[8] = {0x0E, 0x11, 0xFC, 0x0D, 0xD0, 0xCF, 0x11, 0xE0};
    return header.size() >= 8 && (std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), header.begin()) ||
                                  std::equal(std::begin(OLD_SIGNATURE), std::end(OLD_SIGNATURE), header.begin()));
}

CStgFile::CStgFile(FileOpener opener) : CFileEx(0, std::move(opener)) {}

bool CStgFile::Open(const std::string& path) {
    ClearTables();
    m_header.fill(0);
    if (!CFileEx::Open(path)) return false;
    try {
        ReadTables();
    } catch (const std::bad_alloc&) {
        throw;  // running out of memory ends the whole run, which reports it
    } catch (...) {
        // Whatever the damage did, the tables read so far stay usable and the raw file can
        // still be scanned, so the file counts as opened.
    }
    return true;
}

void CStgFile::ClearTables() {
    m_fat.clear();
    m_miniFat.clear();
    m_miniStream.clear();
    m_directory.clear();
    m_topLevel.clear();
    m_readBuffer.clear();
    m_readBuffer.shrink_to_fit();
}

/// Builds the FAT, the directory, the mini FAT and the mini stream in that order; stops
/// with no tables when the file is not a compound file.
void CStgFile::ReadTables() {
    m_fileLength = GetLength();
    if (!ReadHeader()) return;
    BuildFat();
    ReadDirectory(HeaderU32(HDR_FIRST_DIR_SECTOR));
    ReadSectorTable(m_miniFat, HeaderU32(HDR_MINI_FAT_SECTORS),
                    FollowChain(m_fat, HeaderU32(HDR_FIRST_MINI_FAT_SECTOR)));
    if (m_directory.empty()) return;
    // The first valid entry serves as the root even when it is not one: a damaged root must
    // not hide the streams behind it.
    const DirEntry& root = m_directory.front();
    ReadMiniStream(LoadU32At(root, DIR_START), LoadU32At(root, DIR_SIZE));
}

/// Reads the 512 header bytes; true when they are all there and carry either signature.
bool CStgFile::ReadHeader() {
    Seek(0, SEEK_FROM_START);
    if (Read(m_header.data(), HEADER_SIZE) < HEADER_SIZE) return false;
    return HasSignature(m_header);
}

// The shifts are used as stored; only their low five bits take effect.
uint32_t CStgFile::SectorSize() const {
    return 1u << (LoadU16At(m_header, HDR_SECTOR_SHIFT) & 31);
}

uint32_t CStgFile::MiniSectorSize() const {
    return 1u << (LoadU16At(m_header, HDR_MINI_SECTOR_SHIFT) & 31);
}

uint32_t CStgFile::HeaderU32(size_t offset) const {
    return LoadU32At(m_header, offset);
}

/// File offset of sector: (sector + 1) x sector size, the sector number wrapping in 32 bits
/// (FREESECT read as a sector stands at 0), the offset not: 4 KiB sectors reach past 4 GiB.
uint64_t CStgFile::SectorOffset(uint32_t sector) const {
    return uint64_t(uint32_t(sector + 1)) * SectorSize();
}

/// The most entries a sector table may hold: one per 4 bytes of the file. An entry beyond
/// that describes a sector that lies past the end of the file, so dropping it ends a chain
/// exactly where an ENDOFCHAIN entry would.
size_t CStgFile::TableLimit() const {
    return size_t(m_fileLength / 4);
}

/// Starts the DIFAT with the header's 109 entries, appends the DIFAT chain and reads the FAT.
void CStgFile::BuildFat() {
    std::vector<uint32_t> difat;
    difat.reserve(HDR_DIFAT_ENTRIES);
    for (size_t i = 0; i < HDR_DIFAT_ENTRIES; ++i) difat.push_back(HeaderU32(HDR_DIFAT + 4 * i));
    AppendDifatChain(difat);
    // Only ENDOFCHAIN marks an unused DIFAT slot; FREESECT is read as a sector.
    ReadSectorTable(m_fat, HeaderU32(HDR_FAT_SECTORS), difat);
}

/// Appends the entries of the DIFAT sectors; each one's last entry names the next.
void CStgFile::AppendDifatChain(std::vector<uint32_t>& difat) {
    const size_t perSector = SectorSize() / 4;
    // The header's count bounds the walk; so does the number of sectors the file holds,
    // since a longer chain can only repeat itself (there is no loop check).
    uint64_t steps = std::min<uint64_t>(HeaderU32(HDR_DIFAT_SECTORS), m_fileLength / SectorSize() + 1);
    for (uint32_t s = HeaderU32(HDR_FIRST_DIFAT_SECTOR); steps > 0 && s != ENDOFCHAIN; --steps) {
        const std::span<const uint8_t> bytes = ReadSectorBytes(s, SectorSize());
        const size_t whole = bytes.size() / 4;
        const bool complete = perSector != 0 && whole == perSector;
        const size_t keep = complete ? perSector - 1 : whole;
        for (size_t i = 0; i < keep; ++i) difat.push_back(LoadU32At(bytes, 4 * i));
        if (!complete) return;
        s = LoadU32At(bytes, 4 * keep);
    }
}

/// Reads a table of 32-bit entries from the first count sectors of the list. A sector
/// that is ENDOFCHAIN or reads short leaves ENDOFCHAIN in its share, so chains end there.
void CStgFile::ReadSectorTable(std::vector<uint32_t>& out, uint32_t count,
                               const std::vector<uint32_t>& sectors) {
    out.clear();
    const size_t perSector = SectorSize() / 4;
    const size_t limit = TableLimit();
    const size_t n = std::min<size_t>(count, sectors.size());
    for (size_t i = 0; i < n && perSector != 0 && out.size() < limit; ++i) {
        const size_t shareEnd = std::min(out.size() + perSector, limit);
        if (sectors[i] != ENDOFCHAIN) {
            const std::span<const uint8_t> bytes = ReadSectorBytes(sectors[i], SectorSize());
            const size_t whole = std::min(bytes.size() / 4, shareEnd - out.size());
            for (size_t k = 0; k < whole; ++k) out.push_back(LoadU32At(bytes, 4 * k));
        }
        out.resize(shareEnd, ENDOFCHAIN);
    }
}

std::vector<uint32_t> CStgFile::FollowChain(const std::vector<uint32_t>& table, uint32_t start) {
    std::vector<uint32_t> chain;
    std::vector<bool> seen(table.size());
    for (uint32_t s = start; !IsSpecial(s);) {
        chain.push_back(s);
        if (s >= table.size()) break;
        seen[s] = true;
        s = table[s];
        if (s < table.size() && seen[s]) break;
    }
    return chain;
}

/// Keeps every valid 128-byte entry of the directory chain's sectors: the first one, then
/// the entries that the root's tree holds at the top level, then the rest, each group in
/// directory order.
void CStgFile::ReadDirectory(uint32_t start) {
    // Sector numbers that wrap around in 32 bits can reach the same bytes many times; a
    // directory never holds more bytes than the file.
    uint64_t budget = m_fileLength;
    std::vector<DirEntry> entries;
    for (const uint32_t s : FollowChain(m_fat, start)) {
        if (budget < DIR_ENTRY_SIZE) break;
        const std::span<const uint8_t> bytes = ReadSectorBytes(s, std::min<uint64_t>(SectorSize(), budget));
        budget -= bytes.size();
        for (size_t at = 0; at + DIR_ENTRY_SIZE <= bytes.size(); at += DIR_ENTRY_SIZE) {
            DirEntry& entry = entries.emplace_back();
            std::copy_n(bytes.begin() + ptrdiff_t(at), DIR_ENTRY_SIZE, entry.begin());
        }
    }
    std::vector<bool> topLevel = TopLevelEntries(entries);
    const auto firstValid = std::find_if(entries.begin(), entries.end(), IsValidEntry);
    if (firstValid != entries.end()) topLevel[size_t(firstValid - entries.begin())] = true;
    for (const bool wantTop : {true, false}) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!IsValidEntry(entries[i]) || topLevel[i] != wantTop) continue;
            m_directory.push_back(entries[i]);
            m_topLevel.push_back(wantTop);
        }
    }
}

/// Marks the entries that the root's tree holds at the top level: its child and that
/// child's siblings, left and right. A damaged tree marks what it still reaches.
std::vector<bool> CStgFile::TopLevelEntries(const std::vector<DirEntry>& entries) {
    std::vector<bool> top(entries.size(), false);
    if (entries.empty() || entries[0][DIR_TYPE] != DIR_TYPE_ROOT) return top;
    std::vector<uint32_t> pending{LoadU32At(entries[0], DIR_CHILD)};
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at == 0 || at >= entries.size() || top[at]) continue;
        top[at] = true;
        pending.push_back(LoadU32At(entries[at], DIR_LEFT));
        pending.push_back(LoadU32At(entries[at], DIR_RIGHT));
    }
    return top;
}

/// Reads the root entry's stream, which holds the small streams; zeros stand in for
/// missing data and a short chain gives a short mini stream.
void CStgFile::ReadMiniStream(uint32_t start, uint32_t size) {
    // The mini stream lives in the file's own sectors, so it cannot be larger than the file.
    const uint64_t wanted = std::min<uint64_t>(size, m_fileLength);
    for (const uint32_t s : FollowChain(m_fat, start)) {
        if (m_miniStream.size() >= wanted) break;
        const size_t take = size_t(std::min<uint64_t>(SectorSize(), wanted - m_miniStream.size()));
        const std::span<const uint8_t> bytes = ReadSectorBytes(s, take);
        m_miniStream.insert(m_miniStream.end(), bytes.begin(), bytes.end());
        m_miniStream.resize(m_miniStream.size() + take - bytes.size(), 0);
    }
}

/// Reads up to count bytes from the start of sector, never past the end of the file.
/// Returns a view of what came back, valid until the next read.
std::span<const uint8_t> CStgFile::ReadSectorBytes(uint32_t sector, uint64_t count) {
    const uint64_t offset = SectorOffset(sector);
    const uint64_t available = m_fileLength > offset ? m_fileLength - offset : 0;
    const uint32_t wanted = uint32_t(std::min({count, available, uint64_t(UINT32_MAX)}));
    if (wanted == 0) return {};
    if (m_readBuffer.size() < wanted) m_readBuffer.resize(wanted);
    Seek(int64_t(offset), SEEK_FROM_START);
    return std::span<const uint8_t>(m_readBuffer).first(Read(m_readBuffer.data(), wanted));
}

bool CStgFile::HasStream(std::string_view name, bool topLevelOnly, bool ignoreCase) const {
    const std::u16string wanted = Utf8ToUtf16(name), upper = UpperAscii(wanted);
    for (size_t i = 0; i < m_directory.size(); ++i) {
        if (topLevelOnly && !m_topLevel[i]) continue;
        const std::u16string entryName = EntryName(m_directory[i]);
        if (entryName == wanted || (ignoreCase && UpperAscii(entryName) == upper)) return true;
    }
    return false;
}

bool CStgFile::ExtractStream(std::string_view name, COutputFile& out, bool ignoreCase) {
    const std::u16string exact = Utf8ToUtf16(name), upper = UpperAscii(exact);
    for (const DirEntry& entry : m_directory) {
        const std::u16string entryName = EntryName(entry);
        if (entryName == exact) return ExtractEntry(entry, out);
        if (ignoreCase && UpperAscii(entryName) == upper) return ExtractEntry(entry, out);
    }
    return false;
}

/// Copies the entry's stream through the mini stream or the file, by the cutoff size.
/// True when as many bytes as its size were written.
bool CStgFile::ExtractEntry(const DirEntry& entry, COutputFile& out) {
    const uint32_t start = LoadU32At(entry, DIR_START);
    const uint32_t size = LoadU32At(entry, DIR_SIZE);
    // Only absurd sizes ask for a copy this much larger than the file: a huge sector size
    // turns each sector of a short chain into gigabytes of zeros or of the same bytes read
    // again. Such a work file would fill the disk and take hours to scan for nothing, so
    // the copy ends there, as at a broken chain. A truncated file's zero-filled tail fits.
    uint64_t bytesLeft = 4 * m_fileLength + COPY_ALLOWANCE;
    try {
        if (size < HeaderU32(HDR_MINI_CUTOFF))
            return CopyMiniChain(FollowChain(m_miniFat, start), size, out, bytesLeft);
        return CopyFatChain(FollowChain(m_fat, start), size, out, bytesLeft);
    } catch (const std::bad_alloc&) {
        throw;  // running out of memory ends the whole run, which reports it
    } catch (...) {
        // The copy ends here; what was written stays.
        return false;
    }
}

/// Writes the mini sectors of chain, zero-filled where the mini stream ends, while
/// bytesLeft allows.
bool CStgFile::CopyMiniChain(const std::vector<uint32_t>& chain, uint32_t size, COutputFile& out,
                             uint64_t& bytesLeft) {
    const uint64_t chunk = MiniSectorSize();
    uint64_t remaining = size;
    for (size_t i = 0; i < chain.size() && remaining > 0; ++i) {
        const uint64_t at = uint64_t(chain[i]) * chunk;
        std::span<const uint8_t> data;
        if (at < m_miniStream.size())
            data = std::span<const uint8_t>(m_miniStream)
                       .subspan(size_t(at))
                       .first(size_t(std::min<uint64_t>(chunk, m_miniStream.size() - at)));
        const uint64_t step = std::min(chunk, remaining);
        if (!WriteChunk(out, data, step, bytesLeft)) return false;
        remaining -= step;
    }
    return remaining == 0;
}

/// Writes the sectors of chain from the file, zero-filled where the file ends, while
/// bytesLeft allows.
bool CStgFile::CopyFatChain(const std::vector<uint32_t>& chain, uint32_t size, COutputFile& out,
                            uint64_t& bytesLeft) {
    uint64_t remaining = size;
    for (size_t i = 0; i < chain.size() && remaining > 0;) {
        const size_t run = RunLength(chain, i);
        const uint64_t step = std::min(uint64_t(run) * SectorSize(), remaining);
        if (!WriteChunk(out, ReadSectorBytes(chain[i], step), step, bytesLeft)) return false;
        remaining -= step;
        i += run;
    }
    return remaining == 0;
}

/// How many sectors from chain[first] on follow each other in the file, so that one read
/// can fetch them all (at most RUN_BYTES, and always at least one sector).
size_t CStgFile::RunLength(const std::vector<uint32_t>& chain, size_t first) const {
    const uint64_t sectorSize = SectorSize();
    size_t run = 1;
    while (first + run < chain.size() && (run + 1) * sectorSize <= RUN_BYTES) {
        const uint32_t prev = chain[first + run - 1], next = chain[first + run];
        if (next != prev + 1) break;
        ++run;
    }
    return run;
}
