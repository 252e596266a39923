#include "entry/DecryptStream.h"

#include <algorithm>
#include <array>
#include <vector>

#include "biff/RecordIds.h"
#include "common/ByteOrder.h"
#include "entry/RecordChain.h"

namespace {

/// How far into the stream a FILEPASS record is looked for.
constexpr uint32_t FILEPASS_SEARCH_BYTES = 8192;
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

/// The FILEPASS data at pos when a record of that type stands there.
std::optional<CFilePass> FilePassAt(CFileEx& reader, uint32_t pos, uint32_t length) {
    RecordHeader hdr;
    if (!HeaderAt(reader, pos, hdr) || hdr.type != REC_FILEPASS || uint64_t(pos) + 4 + hdr.length > length)
        return std::nullopt;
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
    CStreamDecryption(CFileEx& reader, uint32_t length, CStreamCipher& cipher)
        : m_reader(reader), m_length(length), m_cipher(cipher), m_chain(reader, length) {
        m_chain.SetGenerations(GEN_BIFF5_8);
    }

    bool Run(COutputFile& out) {
        std::vector<uint8_t> chunk;
        for (uint32_t start = 0; start < m_length;) {
            chunk.resize(std::min(CHUNK_BYTES, m_length - start));
            m_reader.Seek(start, CFileEx::SEEK_FROM_START);
            chunk.resize(m_reader.Read(chunk.data(), uint32_t(chunk.size())));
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
        const uint32_t end = start + uint32_t(chunk.size());
        while (m_pos < end) {
            if (m_pos < m_data.end) {
                const uint32_t stop = std::min(m_data.end, end);
                m_cipher.Decrypt(chunk.subspan(m_pos - start, stop - m_pos), m_pos, m_data.recordLength);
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
        if (!HeaderAt(m_reader, pos, hdr)) return pos + 1;
        const bool confirmed = m_chain.Confirms(pos, hdr);
        if (!confirmed && !(pos == m_data.end && FollowsChain(pos, hdr))) return pos + 1;
        const uint32_t dataStart = pos + 4;
        m_data = {dataStart + hdr.length, hdr.length};
        return dataStart + ClearPrefix(hdr);
    }

    /// True when the record at pos is plausible and ends where the stream ends or a header of
    /// a known type stands (whose length may be the damaged part).
    bool FollowsChain(uint32_t pos, RecordHeader hdr) {
        const uint64_t end = uint64_t(pos) + 4 + hdr.length;
        if (!IsPlausibleRecord(hdr, GEN_BIFF5_8) || end > m_length) return false;
        RecordHeader next;
        return end == m_length || (HeaderAt(m_reader, uint32_t(end), next) && IsKnownLaterType(next.type));
    }

    CFileEx& m_reader;
    uint32_t m_length;
    CStreamCipher& m_cipher;
    CRecordChain m_chain;
    uint32_t m_pos = 0;
    DataSpan m_data;
};

}  // namespace

std::optional<CFilePass> FindFilePass(CFileEx& reader, uint32_t length) {
    const uint32_t last = std::min(length, FILEPASS_SEARCH_BYTES);
    for (uint32_t pos = 0; pos + 4 <= last; ++pos) {
        if (std::optional<CFilePass> pass = FilePassAt(reader, pos, length)) return pass;
    }
    return std::nullopt;
}

bool DecryptStream(CFileEx& reader, uint32_t length, CStreamCipher& cipher, COutputFile& out) {
    CStreamDecryption decryption(reader, length, cipher);
    return decryption.Run(out);
}
