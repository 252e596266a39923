#pragma once

#include <array>
#include <cstdint>

#include "recovery/RecordCatalog.h"
#include "recovery/RecordHeader.h"
#include "storage/FileEx.h"

/// Tells the scanner where record headers chain: where a plausible record ends exactly
/// where another begins, again and again, the records are genuine and the scanner can go
/// from one to the next instead of trying every byte offset inside them.
///
/// A record is confirmed when it begins a chain of plausible records whose evidence (see
/// RecordEvidence: a record of a fixed length weighs more than one whose length may be
/// almost anything) reaches CONFIRM_EVIDENCE, or a shorter chain that reaches an EOF
/// record or the end of the file. The chain is followed with a window of the records
/// already seen ahead, so that walking along an intact stream reads each header about
/// twice. Where the chain breaks, the records in front of the break are not confirmed: the
/// scanner goes through them and the damage byte by byte.
class CRecordChain {
public:
    /// Evidence a chain must hold to be taken as genuine without reaching an end: three
    /// records of fixed lengths, or eight whose lengths may be almost anything.
    static constexpr uint32_t CONFIRM_EVIDENCE = 8;
    /// Evidence counted at most when comparing two chains that compete for the same bytes.
    static constexpr uint32_t COMPARE_EVIDENCE = 48;
    /// How much more evidence a chain that starts inside another chain's first record needs
    /// to win: text inside a genuine record often spells a few weak headers in a row.
    static constexpr uint32_t INNER_MARGIN = 3;
    /// Where no record can start: the chain's next record after a break.
    static constexpr uint64_t NO_POSITION = UINT64_MAX;

    /// A chain over the file that reader reads, which is length bytes long.
    CRecordChain(CFileEx& reader, uint64_t length) : m_reader(reader), m_length(length) {}

    /// Narrows the record types taken as plausible to those of the generations given.
    void SetGenerations(uint8_t generations) { m_generations = generations; }

    /// True when the record whose header hdr stands at pos is confirmed; the next record of
    /// the chain then stands at pos + 4 + hdr.length. May move the reader. A chain found
    /// after a break must also beat every chain that starts inside its first record, so
    /// that a chain of false headers in record data cannot swallow real records.
    bool Confirms(uint64_t pos, RecordHeader hdr) {
        // Where the chain is broken, most offsets are refused here, without moving the reader.
        if (pos != m_head && !IsPlausibleRecord(hdr, m_generations)) return false;
        return ConfirmsPlausible(pos, hdr);
    }

    /// Where the record after the last confirmed one starts; no position after a break.
    uint64_t NextInChain() const { return m_head; }

    /// Breaks the chain after the last confirmed record, whose length turned out wrong.
    void Forget() {
        m_head = NO_POSITION;
        ResetWindow(NO_POSITION);
    }

private:
    /// Records the window holds at most: each weighs at least 1.
    static constexpr size_t WINDOW_SIZE = 16;

    /// A walk along the chain from some position: where it stands, the evidence of the
    /// records passed, and whether it broke or reached the chain's end (EOF record, end of
    /// file).
    struct ChainWalk {
        uint64_t pos = 0;
        uint32_t evidence = 0;
        bool stopped = false;
        bool ended = false;
        /// The evidence passed, an end reached counting as much as is ever compared.
        uint32_t Score() const { return ended ? COMPARE_EVIDENCE : evidence; }
        /// True once it stopped or passed all the evidence that is compared.
        bool DoneComparing() const { return stopped || evidence >= COMPARE_EVIDENCE; }
    };

    /// Confirms for a header that is plausible or continues the chain.
    bool ConfirmsPlausible(uint64_t pos, RecordHeader hdr);
    /// Empties the window, which then starts at pos.
    void ResetWindow(uint64_t pos);
    /// Extends the window until it confirms its first record or meets a break.
    void Extend();
    /// Passes the record at the walk's position; false when the chain breaks or has ended.
    bool Step(ChainWalk& walk);
    /// The walk from one record, kept step by step as far as it was needed: every chain that
    /// starts inside that record is compared with the same walk.
    struct WalkSteps {
        /// Each step passes evidence, so a walk is done comparing after this many.
        std::array<ChainWalk, COMPARE_EVIDENCE + 2> states;
        size_t count = 1;
        explicit WalkSteps(uint64_t pos) { states[0] = ChainWalk{pos}; }
    };
    /// The walk's state after step steps, taking the steps not taken yet.
    const ChainWalk& StateAt(WalkSteps& walk, size_t step);
    /// True when the chain from inner, which starts inside the record outer's walk starts
    /// at, is the better of the two: walked side by side, it passes clearly more evidence
    /// before they meet, or holds clearly more when they never meet.
    bool InnerChainWins(WalkSteps& outer, uint64_t inner);
    /// True when no chain starting inside the record at pos beats the one at pos.
    bool BeatsInnerChains(uint64_t pos, RecordHeader hdr);
    /// Reads the header at pos; false when fewer than 4 bytes are left.
    bool HeaderAt(uint64_t pos, RecordHeader& hdr);
    /// True when the file ends at pos with no room for another header.
    bool EndsAt(uint64_t pos) const { return pos <= m_length && m_length - pos < 4; }

    CFileEx& m_reader;
    uint64_t m_length;
    uint8_t m_generations = GEN_ANY;
    // The window: m_count plausible records in a row from m_head, the last ending at m_tail,
    // with their evidence, oldest first from m_first in the ring m_weights, and in all.
    // m_final says that the chain ends there (EOF record or end of file) and needs no more.
    uint64_t m_head = NO_POSITION;
    uint64_t m_tail = 0;
    uint32_t m_count = 0;
    uint32_t m_evidence = 0;
    size_t m_first = 0;
    std::array<uint8_t, WINDOW_SIZE> m_weights{};
    bool m_final = false;
};
