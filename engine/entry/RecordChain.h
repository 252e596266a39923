#pragma once

#include <cstdint>

#include "recovery/RecordCatalog.h"
#include "recovery/RecordHeader.h"
#include "storage/FileEx.h"

/// Tells the scanner where record headers chain: where a plausible record ends exactly
/// where another begins, again and again, the records are genuine and the scanner can go
/// from one to the next instead of trying every byte offset inside them.
///
/// A record is confirmed when it begins a chain of CONFIRM_RECORDS plausible records, or a
/// shorter one that reaches an EOF record or the end of the file. The chain is followed
/// with a window of the records already seen ahead, so that walking along an intact stream
/// reads each header about twice. Where the chain breaks, the records in front of the
/// break are not confirmed: the scanner goes through them and the damage byte by byte.
class CRecordChain {
public:
    /// Records a chain must hold to be taken as genuine without reaching an end.
    static constexpr uint32_t CONFIRM_RECORDS = 4;
    /// Records counted when comparing two chains that compete for the same bytes.
    static constexpr uint32_t COMPARE_RECORDS = 16;

    /// A chain over the file that reader reads, which is length bytes long.
    CRecordChain(CFileEx& reader, uint32_t length) : m_reader(reader), m_length(length) {}

    /// True when the record whose header hdr stands at pos is confirmed; the next record of
    /// the chain then stands at pos + 4 + hdr.length. May move the reader.
    /// A chain found after a break must also beat every chain that starts inside its first
    /// record, so that a chain of false headers in record data cannot swallow a real one.
    /// Where the record after the last confirmed one starts; no position after a break.
    uint32_t NextInChain() const { return m_head; }
    /// Breaks the chain after the last confirmed record, whose length turned out wrong.
    void Forget() {
        m_head = UINT32_MAX;
        m_count = 0;
        m_final = false;
    }

    bool Confirms(uint32_t pos, RecordHeader hdr) {
        // Where the chain is broken, most offsets are refused here, without moving the reader.
        if (pos != m_head && !IsPlausibleRecord(hdr)) return false;
        return ConfirmsPlausible(pos, hdr);
    }

private:
    /// Confirms for a header that is plausible or continues the chain.
    bool ConfirmsPlausible(uint32_t pos, const RecordHeader& hdr);
    /// A walk along the chain from some position: where it stands, the records passed, and
    /// whether it broke or reached the chain's end (EOF record, end of file).
    struct ChainWalk {
        uint32_t pos = 0;
        uint32_t count = 0;
        bool stopped = false;
        bool ended = false;
        /// Records passed, an end reached counting as many as are ever compared.
        uint32_t Score() const { return ended ? COMPARE_RECORDS : count; }
    };
    /// Passes the record at the walk's position; false when the chain breaks or has ended.
    bool Step(ChainWalk& walk);
    /// True when the chain from inner, which starts inside the record at outer, is the
    /// better of the two: walked side by side, it passes more records before they meet, or
    /// goes on longer when they never meet.
    bool InnerChainWins(uint32_t outer, uint32_t inner);
    /// Reads the header at pos; false when fewer than 4 bytes are left.
    bool HeaderAt(uint32_t pos, RecordHeader& hdr);
    /// True when the file ends at pos with no room for another header.
    bool EndsAt(uint32_t pos) const { return pos <= m_length && m_length - pos < 4; }
    /// Extends the window until it confirms its first record or meets a break.
    void Extend();
    /// True when no chain starting inside the record at pos is longer than the one at pos.
    bool BeatsInnerChains(uint32_t pos, const RecordHeader& hdr);

    CFileEx& m_reader;
    uint32_t m_length;
    // The window: m_count plausible records in a row from m_head, the last ending at m_tail.
    // m_final says that the chain ends there (EOF record or end of file) and needs no more.
    uint32_t m_head = UINT32_MAX;
    uint32_t m_tail = 0;
    uint32_t m_count = 0;
    bool m_final = false;
};
