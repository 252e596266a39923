/*
 * Writes a compound file holding one stream, in one forward pass plus one rewrite of the first
 * sector. BeginCompoundFile leaves a zeroed header sector and the caller then writes the stream's
 * bytes. EndCompoundFile pads the last data sector, appends the mini FAT, directory, FAT and
 * DIFAT, then overwrites sector 0 with the header. PlanLayout fixes every part's place from the
 * stream size alone, and FatEntry, the table builders and the header all read that one Layout, so
 * the places they name agree. Sector numbers count from the sector after the header.
 */
#include "writer/xls/CompoundFileWriter.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/ByteOrder.h"

namespace {

constexpr uint32_t SECTOR = 512;
constexpr uint32_t MINI_SECTOR = 64;
constexpr uint32_t MINI_CUTOFF = 4096;
constexpr uint32_t IDS_PER_SECTOR = SECTOR / 4;
constexpr uint32_t HEADER_DIFAT_SLOTS = 109;
constexpr uint32_t DIFSECT = 0xFFFFFFFC, FATSECT = 0xFFFFFFFD, ENDOFCHAIN = 0xFFFFFFFE, FREESECT = 0xFFFFFFFF;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;

uint32_t CeilDiv(uint64_t a, uint64_t b) { return uint32_t((a + b - 1) / b); }

/// Where each part of the file lies, in sectors, in the order they are written.
struct Layout {
    bool small = false;
    uint32_t dataSectors = 0;      // the stream itself, or the mini stream holding it
    uint32_t miniFatSectors = 0;
    uint32_t miniSectors = 0;      // mini sectors used by a small stream
    uint32_t directorySector = 0;
    uint32_t fatSectors = 0;
    uint32_t difatSectors = 0;
    uint32_t FirstMiniFat() const { return dataSectors; }
    uint32_t FirstFat() const { return directorySector + 1; }
    uint32_t FirstDifat() const { return FirstFat() + fatSectors; }
    uint32_t Total() const { return FirstDifat() + difatSectors; }
};

// For example, a 1000-byte stream takes 16 mini sectors, 2 sectors of mini stream and 1 mini FAT
// sector, which puts the directory at sector 3; the loop then settles on 1 FAT sector and no
// DIFAT, 5 sectors in all.
Layout PlanLayout(uint64_t streamSize) {
    Layout l;
    l.small = streamSize < MINI_CUTOFF;
    if (l.small) {
        l.miniSectors = CeilDiv(streamSize, MINI_SECTOR);
        // The mini stream fills whole sectors, eight mini sectors to each.
        l.dataSectors = CeilDiv(uint64_t(l.miniSectors) * MINI_SECTOR, SECTOR);
        l.miniFatSectors = CeilDiv(uint64_t(l.miniSectors) * 4, SECTOR);
    } else {
        l.dataSectors = CeilDiv(streamSize, SECTOR);
    }
    l.directorySector = l.dataSectors + l.miniFatSectors;
    // The FAT must describe every sector, its own and the DIFAT's included.
    const uint32_t others = l.directorySector + 1;
    // Each FAT sector is itself a sector the FAT must describe, and past 109 of them DIFAT sectors
    // appear too, so the count is raised until it covers itself; it only grows, and the loop stops
    // once needed no longer exceeds it.
    for (;;) {
        // A DIFAT sector holds 127 FAT sector ids, its last slot linking to the next DIFAT sector;
        // 200 FAT sectors leave 91 beyond the header, which take one DIFAT sector.
        const uint32_t difat = l.fatSectors <= HEADER_DIFAT_SLOTS
                                   ? 0
                                   : CeilDiv(l.fatSectors - HEADER_DIFAT_SLOTS, IDS_PER_SECTOR - 1);
        const uint32_t needed = CeilDiv(uint64_t(others) + l.fatSectors + difat, IDS_PER_SECTOR);
        if (needed <= l.fatSectors) {
            l.difatSectors = difat;
            return l;
        }
        l.fatSectors = needed;
    }
}

/// Appends a chain count sectors long starting at first, ending with ENDOFCHAIN.
void AddChain(std::vector<uint32_t>& table, uint32_t first, uint32_t count) {
    // Entries outside the chain are untouched and a count of 0 writes nothing; first 0 and count 3
    // give 1, 2, ENDOFCHAIN. The table must already reach first + count.
    for (uint32_t i = 0; i < count; ++i) table[first + i] = i + 1 < count ? first + i + 1 : ENDOFCHAIN;
}

/// The FAT entry of sector s: each part of the file is one chain, the FAT and DIFAT sectors
/// are marked, and the rest of the last FAT sector is free.
uint32_t FatEntry(const Layout& l, uint32_t s) {
    // Testing s >= first before computing s - first keeps the subtraction from wrapping.
    const auto inChain = [s](uint32_t first, uint32_t count) { return s >= first && s - first < count; };
    const auto next = [s](uint32_t first, uint32_t count) { return s + 1 < first + count ? s + 1 : ENDOFCHAIN; };
    if (inChain(0, l.dataSectors)) return next(0, l.dataSectors);
    if (inChain(l.FirstMiniFat(), l.miniFatSectors)) return next(l.FirstMiniFat(), l.miniFatSectors);
    if (s == l.directorySector) return ENDOFCHAIN;
    if (inChain(l.FirstFat(), l.fatSectors)) return FATSECT;
    if (inChain(l.FirstDifat(), l.difatSectors)) return DIFSECT;
    return FREESECT;
}

/// Writes the FAT a piece at a time: it describes every sector of the file, so the whole of
/// it would take a thousandth of the file's size in memory.
bool WriteFat(COutputFile& out, const Layout& l) {
    constexpr uint32_t PIECE = 16384;
    std::vector<uint8_t> bytes;
    const uint64_t entries = uint64_t(l.fatSectors) * IDS_PER_SECTOR;
    for (uint64_t first = 0; first < entries; first += PIECE) {
        const auto count = uint32_t(std::min<uint64_t>(PIECE, entries - first));
        bytes.resize(size_t(count) * 4);
        for (uint32_t i = 0; i < count; ++i)
            StoreU32(std::span<uint8_t, 4>(bytes.data() + 4 * i, 4), FatEntry(l, uint32_t(first + i)));
        if (!out.Write(bytes)) return false;
    }
    return true;
}

template <size_t N>
void PutU32(std::array<uint8_t, N>& bytes, size_t at, uint32_t v) {
    StoreU32(std::span<uint8_t, 4>(bytes.data() + at, 4), v);
}
template <size_t N>
void PutU16(std::array<uint8_t, N>& bytes, size_t at, uint16_t v) {
    StoreU16(std::span<uint8_t, 2>(bytes.data() + at, 2), v);
}

// Built last, once every count is known, and written over the reserved sector 0; fields not set
// here stay zero.
std::array<uint8_t, SECTOR> BuildHeader(const Layout& l) {
    std::array<uint8_t, SECTOR> h{};
    constexpr uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(SIGNATURE), std::end(SIGNATURE), h.begin());
    PutU16(h, 24, 0x003E);  // minor version
    PutU16(h, 26, 0x0003);  // major version 3: 512-byte sectors
    PutU16(h, 28, 0xFFFE);  // byte order mark
    PutU16(h, 30, 9);       // sector shift
    PutU16(h, 32, 6);       // mini sector shift
    PutU32(h, 44, l.fatSectors);
    PutU32(h, 48, l.directorySector);
    PutU32(h, 56, MINI_CUTOFF);
    PutU32(h, 60, l.miniFatSectors != 0 ? l.FirstMiniFat() : ENDOFCHAIN);
    PutU32(h, 64, l.miniFatSectors);
    PutU32(h, 68, l.difatSectors != 0 ? l.FirstDifat() : ENDOFCHAIN);
    PutU32(h, 72, l.difatSectors);
    for (uint32_t i = 0; i < HEADER_DIFAT_SLOTS; ++i)
        PutU32(h, 76 + 4 * i, i < l.fatSectors ? l.FirstFat() + i : FREESECT);
    return h;
}

using DirEntryBytes = std::array<uint8_t, 128>;

DirEntryBytes BuildDirEntry(std::u16string_view name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    DirEntryBytes e{};
    // Names are cut to 31 UTF-16 units; the length field counts bytes including the terminating
    // zero, which the zeroed entry supplies, so Workbook gives 18 and an empty name 0.
    const size_t units = std::min<size_t>(name.size(), 31);
    for (size_t i = 0; i < units; ++i) PutU16(e, 2 * i, uint16_t(name[i]));
    PutU16(e, 64, uint16_t(units == 0 ? 0 : 2 * (units + 1)));
    e[66] = type;
    e[67] = 1;  // black, so the one-node red-black tree is valid
    PutU32(e, 68, NOSTREAM);
    PutU32(e, 72, NOSTREAM);
    PutU32(e, 76, child);
    PutU32(e, 116, start);
    PutU32(e, 120, size);
    return e;
}

// One sector of four 128-byte entries: the root (type 5), whose child is entry 1 and whose start
// and size describe the mini stream, then the stream itself (type 2), then two empty entries.
std::array<uint8_t, SECTOR> BuildDirectory(const Layout& l, std::u16string_view streamName, uint32_t streamSize) {
    // Counted in whole mini sectors, so 1000 bytes give 1024; a stream of 4096 bytes or more has
    // no mini sectors, and the root gets ENDOFCHAIN and size 0.
    const uint32_t miniStreamSize = l.miniSectors * MINI_SECTOR;
    const DirEntryBytes root =
        BuildDirEntry(u"Root Entry", 5, 1, miniStreamSize != 0 ? 0 : ENDOFCHAIN, miniStreamSize);
    const uint32_t start = streamSize == 0 ? ENDOFCHAIN : 0;  // mini sector 0 or sector 0
    const DirEntryBytes stream = BuildDirEntry(streamName, 2, NOSTREAM, start, streamSize);
    const DirEntryBytes unused = BuildDirEntry(u"", 0, NOSTREAM, 0, 0);
    std::array<uint8_t, SECTOR> sector{};
    const DirEntryBytes* entries[4] = {&root, &stream, &unused, &unused};
    for (size_t i = 0; i < 4; ++i) std::copy(entries[i]->begin(), entries[i]->end(), sector.begin() + 128 * i);
    return sector;
}

bool WriteIds(COutputFile& out, const std::vector<uint32_t>& ids) {
    std::vector<uint8_t> bytes(ids.size() * 4);
    for (size_t i = 0; i < ids.size(); ++i) StoreU32(std::span<uint8_t, 4>(bytes.data() + 4 * i, 4), ids[i]);
    return out.Write(bytes);
}

bool WriteZeros(COutputFile& out, size_t count) {
    return out.Write(std::vector<uint8_t>(count, 0));
}

std::vector<uint32_t> BuildMiniFat(const Layout& l) {
    std::vector<uint32_t> miniFat(size_t(l.miniFatSectors) * IDS_PER_SECTOR, FREESECT);
    AddChain(miniFat, 0, l.miniSectors);
    return miniFat;
}

std::vector<uint32_t> BuildDifat(const Layout& l) {
    std::vector<uint32_t> difat(size_t(l.difatSectors) * IDS_PER_SECTOR, FREESECT);
    // For example, FAT sector 239 is slot 130, which lands in DIFAT sector 1 at position 3, index
    // 131.
    for (uint32_t i = HEADER_DIFAT_SLOTS; i < l.fatSectors; ++i) {
        const uint32_t slot = i - HEADER_DIFAT_SLOTS;
        difat[(slot / (IDS_PER_SECTOR - 1)) * IDS_PER_SECTOR + slot % (IDS_PER_SECTOR - 1)] = l.FirstFat() + i;
    }
    // The last id of each DIFAT sector chains to the next DIFAT sector, with ENDOFCHAIN in the
    // final one.
    for (uint32_t d = 0; d < l.difatSectors; ++d)
        difat[d * IDS_PER_SECTOR + IDS_PER_SECTOR - 1] = d + 1 < l.difatSectors ? l.FirstDifat() + d + 1 : ENDOFCHAIN;
    return difat;
}

}  // namespace

bool BeginCompoundFile(COutputFile& out) {
    // Sector numbers assume the stream begins right after the header, so a file that was already
    // written to is refused.
    return out.GetPosition() == 0 && WriteZeros(out, SECTOR);
}

bool EndCompoundFile(COutputFile& out, std::u16string_view streamName, uint64_t streamSize) {
    if (streamSize > 0xFFFFFFFFu) return false;  // a version 3 file holds 32-bit stream sizes
    const Layout layout = PlanLayout(streamSize);
    // Pads to a sector boundary: 1000 bytes in 2 sectors need 24 zeros, which also pad the mini
    // stream; 5000 bytes in 10 sectors need 120.
    const uint64_t padding = uint64_t(layout.dataSectors) * SECTOR - streamSize;
    const auto directory = BuildDirectory(layout, streamName, uint32_t(streamSize));
    // The position check refuses a stream whose written length is not streamSize. The writes then
    // follow the Layout's order and stop at the first failure, and the header goes last into the
    // reserved sector.
    return out.GetPosition() == SECTOR + streamSize && WriteZeros(out, size_t(padding)) &&
           WriteIds(out, BuildMiniFat(layout)) && out.Write(directory) && WriteFat(out, layout) &&
           WriteIds(out, BuildDifat(layout)) && out.WriteAt(0, BuildHeader(layout));
}
