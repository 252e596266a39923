#include "entry/DecryptStream.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "biff/RecordIds.h"
#include "common/ByteOrder.h"
#include "entry/RecordChain.h"

namespace {

/// How far into the stream a FILEPASS record is looked for.
constexpr uint32_t FILEPASS_SEARCH_BYTES = 8192;
/// The container's sector size that a raw scan's file is cut into.
constexpr uint32_t SECTOR_BYTES = 512;
/// How far into a raw scan's file a FILEPASS record is looked for: the workbook stream may
/// begin anywhere after the other streams.
constexpr uint32_t RAW_FILEPASS_SEARCH_BYTES = 1 << 20;
/// Cell records whose data starts with row, column and XF index: a decryption at the right
/// offset gives a column below 256 and an XF index below 4050, a wrong one seldom both.
constexpr uint16_t PROBE_TYPES[] = {REC_NUMBER,  REC_LABELSST, REC_RK,    REC_BLANK,
                                    REC_BOOLERR, REC_FORMULA,  REC_MULRK, REC_MULBLANK};
/// Probes of a block tried at every position: more would only cost time.
constexpr size_t PROBES_PER_BLOCK = 4;

/// The bytes decrypted at a time.
constexpr uint32_t CHUNK_BYTES = 1 << 20;

/// The bytes at the start of a record's data that stay in the clear.
uint16_t ClearPrefix(RecordHeader hdr) {
    switch (hdr.type) {
        case REC_BOF:
        case REC_FILEPASS:
        case REC_INTERFACEHDR:
        case REC_USREXCL:
        case REC_FILELOCK:
        case REC_RRDINFO:
        case REC_RRDHEAD:
            return hdr.length;
        case REC_BOUNDSHEET:
            return std::min<uint16_t>(hdr.length, 4);
        default:
            return 0;
    }
}

/// True when a BIFF5-BIFF8 stream can hold records of this type. Type 0 is BIFF2's alone,
/// and zeroed bytes spell it.
bool IsKnownLaterType(uint16_t type) {
    return type != 0 && IsKnownRecordType(type);
}

bool HeaderAt(CFileEx& reader, uint32_t pos, RecordHeader& hdr) {
    std::array<uint8_t, 4> bytes{};
    reader.Seek(pos, CFileEx::SEEK_FROM_START);
    if (reader.Read(bytes.data(), 4) != 4) return false;
    hdr = {LoadU16At(bytes, 0), LoadU16At(bytes, 2), false};
    return true;
}

/// The lengths of a BOF record's data: BIFF5 and BIFF7, then BIFF8.
constexpr uint32_t BOF_LENGTHS[] = {8, 16};

/// True when the globals' BOF record ends at pos, or would when it was lost: a stream begins
/// at a sector's start.
bool EndsGlobalsBof(CFileEx& reader, uint32_t pos) {
    for (const uint32_t bofLength : BOF_LENGTHS) {
        const uint32_t bofEnd = 4 + bofLength;
        if (pos < bofEnd) continue;
        if ((pos - bofEnd) % SECTOR_BYTES == 0) return true;
        RecordHeader hdr;
        std::array<uint8_t, 4> bof{};
        if (!HeaderAt(reader, pos - bofEnd, hdr) || hdr.type != REC_BOF || hdr.length != bofLength) continue;
        if (reader.Read(bof.data(), 4) == 4 && LoadU16At(bof, 2) == BOF_GLOBALS) return true;
    }
    return false;
}

/// True where a FILEPASS record can stand: behind the workbook globals' BOF and the empty
/// WRITEPROT record that may come between, the only records an encrypted workbook keeps in
/// front of it. Its few bytes turn up by chance inside other records, and taken there they
/// would fail a workbook that is not encrypted at all.
bool CanHoldFilePass(CFileEx& reader, uint32_t pos) {
    if (EndsGlobalsBof(reader, pos)) return true;
    RecordHeader hdr;
    return pos >= 4 && HeaderAt(reader, pos - 4, hdr) && hdr.type == REC_WRITEPROT && hdr.length == 0 &&
           EndsGlobalsBof(reader, pos - 4);
}

/// The FILEPASS data at pos when a record of that type stands there.
std::optional<CFilePass> FilePassAt(CFileEx& reader, uint32_t pos, uint32_t length) {
    RecordHeader hdr;
    // Every method's fields take at least 4 bytes.
    if (!HeaderAt(reader, pos, hdr) || hdr.type != REC_FILEPASS || hdr.length < 4 ||
        uint64_t(pos) + 4 + hdr.length > length || !CanHoldFilePass(reader, pos))
        return std::nullopt;
    reader.Seek(pos + 4, CFileEx::SEEK_FROM_START);
    std::vector<uint8_t> data(hdr.length);
    if (reader.Read(data.data(), hdr.length) != hdr.length) return std::nullopt;
    std::optional<CFilePass> pass = ParseFilePass(data);
    if (!pass) return std::nullopt;
    CRecordChain chain(reader, length);
    chain.SetGenerations(GEN_BIFF5_8);
    return chain.Confirms(pos, hdr) ? pass : std::nullopt;
}

/// The pass over the stream: walks the chain of record headers along it and decrypts the
/// data of each record it confirms, a chunk of the stream at a time.
class CStreamDecryption {
  public:
    /// shifts: for each 512-byte block of the file, how many sectors further on it stands
    /// in the stream; empty when the file is the stream itself.
    CStreamDecryption(CFileEx& reader, uint32_t length, CStreamCipher& cipher,
                      std::vector<int64_t> shifts = {})
        : m_reader(reader),
          m_length(length),
          m_cipher(cipher),
          m_chain(reader, length),
          m_shifts(std::move(shifts)) {
        m_chain.SetGenerations(GEN_BIFF5_8);
    }

    bool Run(COutputFile& out) {
        std::vector<uint8_t> buffer(std::min(CHUNK_BYTES, m_length));
        for (uint32_t start = 0; start < m_length;) {
            m_reader.Seek(start, CFileEx::SEEK_FROM_START);
            const std::span<uint8_t> chunk(
                buffer.data(), m_reader.Read(buffer.data(), std::min(CHUNK_BYTES, m_length - start)));
            if (chunk.empty()) break;
            DecryptChunk(chunk, start);
            if (!out.Write(chunk)) return false;
            start += uint32_t(chunk.size());
        }
        return true;
    }

  private:
    /// The encrypted data of the current record: [begin, end) of the stream.
    struct DataSpan {
        uint32_t end = 0;
        uint16_t recordLength = 0;
    };

    void DecryptChunk(std::span<uint8_t> chunk, uint32_t start) {
        m_chunk = chunk;
        m_chunkStart = start;
        const uint32_t end = start + uint32_t(chunk.size());
        while (m_pos < end) {
            if (m_pos < m_data.end) {
                const uint32_t stop = std::min(m_data.end, end);
                DecryptAt(chunk.subspan(m_pos - start, stop - m_pos), m_pos);
                m_pos = stop;
            } else {
                m_pos = EnterRecordAt(m_pos);
            }
        }
    }

    /// Where to go on from pos: past the header and the clear bytes of a record there, whose
    /// encrypted data then becomes the current span; else the next byte. A record counts
    /// when the chain confirms it, or when it follows the last one and is followed by a
    /// header of a known type: the chain confirms none of the records just in front of a break,
    /// yet they are as genuine as the others.
    uint32_t EnterRecordAt(uint32_t pos) {
        RecordHeader hdr;
        if (!ReadHeader(pos, hdr)) return pos + 1;
        // Along an intact chain the cheap test settles it; the chain is asked after a break.
        const bool follows = pos == m_data.end && FollowsChain(pos, hdr);
        if (!follows && !m_chain.Confirms(pos, hdr)) return pos + 1;
        const uint32_t dataStart = pos + 4;
        m_data = {dataStart + hdr.length, hdr.length};
        return dataStart + ClearPrefix(hdr);
    }

    /// Decrypts bytes of the current record's data that stand at pos of the file, a block
    /// at a time when blocks stand elsewhere in the stream.
    void DecryptAt(std::span<uint8_t> bytes, uint32_t pos) {
        if (m_shifts.empty()) return m_cipher.Decrypt(bytes, pos, m_data.recordLength);
        while (!bytes.empty()) {
            const size_t count = std::min<size_t>(bytes.size(), SECTOR_BYTES - pos % SECTOR_BYTES);
            const int64_t streamPos = int64_t(pos) + m_shifts[pos / SECTOR_BYTES] * SECTOR_BYTES;
            m_cipher.Decrypt(bytes.first(count), uint32_t(streamPos), m_data.recordLength);
            bytes = bytes.subspan(count);
            pos += uint32_t(count);
        }
    }

    /// True when the record at pos is plausible and ends where the stream ends or a header of
    /// a known type stands (whose length may be the damaged part).
    bool FollowsChain(uint32_t pos, RecordHeader hdr) {
        const uint64_t end = uint64_t(pos) + 4 + hdr.length;
        if (!IsPlausibleRecord(hdr, GEN_BIFF5_8) || end > m_length) return false;
        RecordHeader next;
        return end == m_length || (ReadHeader(uint32_t(end), next) && IsKnownLaterType(next.type));
    }

    /// Reads the header at pos from the chunk when it lies there (headers are never
    /// decrypted, and the chunk's bytes from the walk's position on are not yet), else
    /// from the file.
    bool ReadHeader(uint32_t pos, RecordHeader& hdr) {
        if (pos < m_chunkStart || pos - m_chunkStart + 4 > m_chunk.size())
            return HeaderAt(m_reader, pos, hdr);
        hdr = {LoadU16At(m_chunk, pos - m_chunkStart), LoadU16At(m_chunk, pos - m_chunkStart + 2), false};
        return true;
    }

    CFileEx& m_reader;
    uint32_t m_length;
    CStreamCipher& m_cipher;
    CRecordChain m_chain;
    std::vector<int64_t> m_shifts;
    std::span<const uint8_t> m_chunk;  // the bytes being decrypted, which start at m_chunkStart
    uint32_t m_chunkStart = 0;
    uint32_t m_pos = 0;
    DataSpan m_data;
};

/// Where the column and XF fields of each cell record of the file stand, by the chain of
/// its record headers, and in which 512-byte block.
std::vector<std::vector<uint32_t>> CellProbes(CFileEx& reader, uint32_t length) {
    std::vector<std::vector<uint32_t>> probes((length + SECTOR_BYTES - 1) / SECTOR_BYTES);
    CRecordChain chain(reader, length);
    chain.SetGenerations(GEN_BIFF5_8);
    for (uint32_t pos = 0; pos + 4 <= length;) {
        RecordHeader hdr;
        if (!HeaderAt(reader, pos, hdr) || !chain.Confirms(pos, hdr)) {
            ++pos;
            continue;
        }
        const uint32_t field = pos + 4 + 2;
        const bool probe =
            std::find(std::begin(PROBE_TYPES), std::end(PROBE_TYPES), hdr.type) != std::end(PROBE_TYPES);
        if (probe && hdr.length >= 6 && field / SECTOR_BYTES == (field + 3) / SECTOR_BYTES)
            probes[field / SECTOR_BYTES].push_back(field);
        pos += 4 + hdr.length;
    }
    return probes;
}

/// How many of the probes decrypt to a plausible column and XF index when their block
/// stands shift sectors further on in the stream.
size_t ProbesPassing(CFileEx& reader, CStreamCipher& cipher, std::span<const uint32_t> probes,
                     int64_t shift) {
    size_t passing = 0;
    for (const uint32_t field : probes.first(std::min(probes.size(), PROBES_PER_BLOCK))) {
        std::array<uint8_t, 4> bytes{};
        reader.Seek(field, CFileEx::SEEK_FROM_START);
        if (reader.Read(bytes.data(), 4) != 4) continue;
        cipher.Decrypt(bytes, uint32_t(int64_t(field) + shift * SECTOR_BYTES), 0);
        passing += LoadU16At(bytes, 0) < 256 && LoadU16At(bytes, 2) < 4050;
    }
    return passing;
}

/// The shift at which most probes of block pass, among all positions in a stream at most a
/// little longer than the file (blocks of them); fallback when none passes.
int64_t BestShift(CFileEx& reader, CStreamCipher& cipher, std::span<const uint32_t> probes, int64_t block,
                  int64_t blocks, int64_t fallback) {
    size_t best = 0;
    int64_t shift = fallback;
    for (int64_t candidate = -block; candidate < blocks + 64 - block; ++candidate) {
        const size_t passing = ProbesPassing(reader, cipher, probes, candidate);
        if (passing > best) std::tie(best, shift) = std::pair(passing, candidate);
    }
    return shift;
}

/// For each block of a raw scan's file, how many sectors further on it stands in the
/// workbook stream: the shift of the block before when its probes agree, else the best. A
/// block without probes keeps the shift before it; the blocks before the first block with
/// probes (the globals, which hold no cells) take that block's shift, as the stream is
/// mostly written in one piece.
std::vector<int64_t> SectorShifts(CFileEx& reader, uint32_t length, CStreamCipher& cipher) {
    const std::vector<std::vector<uint32_t>> probes = CellProbes(reader, length);
    const auto blocks = int64_t(probes.size());
    std::vector<int64_t> shifts(probes.size(), 0);
    int64_t shift = 0;
    int64_t firstFound = -1;
    for (int64_t block = 0; block < blocks; ++block) {
        const std::vector<uint32_t>& mine = probes[size_t(block)];
        const size_t tried = std::min(mine.size(), PROBES_PER_BLOCK);
        if (tried >= 2 && ProbesPassing(reader, cipher, mine, shift) * 2 < tried) {
            shift = BestShift(reader, cipher, mine, block, blocks, shift);
        }
        if (firstFound < 0 && tried >= 2) firstFound = block;
        shifts[size_t(block)] = shift;
    }
    if (firstFound > 0) std::fill_n(shifts.begin(), firstFound, shifts[size_t(firstFound)]);
    return shifts;
}

}  // namespace

std::optional<CFilePass> FindFilePass(CFileEx& reader, uint32_t length, bool rawScan) {
    const uint32_t last = std::min(length, rawScan ? RAW_FILEPASS_SEARCH_BYTES : FILEPASS_SEARCH_BYTES);
    for (uint32_t pos = 0; pos + 4 <= last; ++pos) {
        if (std::optional<CFilePass> pass = FilePassAt(reader, pos, length)) return pass;
    }
    return std::nullopt;
}

bool DecryptStream(CFileEx& reader, uint32_t length, CStreamCipher& cipher, COutputFile& out) {
    CStreamDecryption decryption(reader, length, cipher);
    return decryption.Run(out);
}

bool DecryptRawScanFile(CFileEx& reader, uint32_t length, CStreamCipher& cipher, COutputFile& out) {
    // Blocks keep their offsets modulo 16 wherever they stand, and the XOR method needs no more.
    std::vector<int64_t> shifts = cipher.DependsOnBlock()
                                      ? SectorShifts(reader, length, cipher)
                                      : std::vector<int64_t>((length + SECTOR_BYTES - 1) / SECTOR_BYTES, 0);
    CStreamDecryption decryption(reader, length, cipher, std::move(shifts));
    return decryption.Run(out);
}
