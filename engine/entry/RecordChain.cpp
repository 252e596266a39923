#include "entry/RecordChain.h"

#include <array>

#include "common/ByteOrder.h"

namespace {

bool IsEofRecord(const RecordHeader& hdr) { return hdr.type == REC_EOF && hdr.length == 0; }

}  // namespace

bool CRecordChain::HeaderAt(uint32_t pos, RecordHeader& hdr) {
    std::array<uint8_t, 4> bytes{};
    m_reader.Seek(pos, CFileEx::SEEK_FROM_START);
    if (m_reader.Read(bytes.data(), 4) != 4) return false;
    hdr = {LoadU16At(bytes, 0), LoadU16At(bytes, 2), false};
    return true;
}

void CRecordChain::Extend() {
    while (!m_final && m_count < CONFIRM_RECORDS) {
        if (EndsAt(m_tail)) {
            m_final = true;
            return;
        }
        RecordHeader hdr;
        if (!HeaderAt(m_tail, hdr) || !IsPlausibleRecord(hdr) || uint64_t(m_tail) + 4 + hdr.length > m_length)
            return;
        m_tail += 4 + hdr.length;
        ++m_count;
        m_final = IsEofRecord(hdr);
    }
}

bool CRecordChain::Step(ChainWalk& walk) {
    if (walk.stopped) return false;
    if (EndsAt(walk.pos)) {
        walk.ended = walk.count > 0;
        walk.stopped = true;
        return false;
    }
    RecordHeader hdr;
    if (walk.pos > m_length || !HeaderAt(walk.pos, hdr) || !IsPlausibleRecord(hdr) ||
        uint64_t(walk.pos) + 4 + hdr.length > m_length) {
        walk.stopped = true;
        return false;
    }
    walk.pos += 4 + hdr.length;
    ++walk.count;
    if (IsEofRecord(hdr)) walk.stopped = walk.ended = true;
    return true;
}

bool CRecordChain::InnerChainWins(uint32_t outer, uint32_t inner) {
    ChainWalk a{outer}, b{inner};
    const auto done = [](const ChainWalk& w) { return w.stopped || w.count >= COMPARE_RECORDS; };
    while (!done(a) || !done(b)) {
        // Where the two chains meet, the rest is common to both: the one that reached the
        // meeting point through more records wins, the outer one when they tie.
        if (a.pos == b.pos && a.count > 0 && b.count > 0) return b.count > a.count;
        ChainWalk& behind = done(b) || (!done(a) && a.pos < b.pos) ? a : b;
        Step(behind);
    }
    return b.Score() > a.Score();
}

bool CRecordChain::BeatsInnerChains(uint32_t pos, const RecordHeader& hdr) {
    const uint32_t end = pos + 4 + hdr.length;
    for (uint32_t inner = pos + 1; inner < end; ++inner) {
        RecordHeader candidate;
        if (!HeaderAt(inner, candidate)) break;
        if (IsPlausibleRecord(candidate) && InnerChainWins(pos, inner)) return false;
    }
    return true;
}

bool CRecordChain::ConfirmsPlausible(uint32_t pos, const RecordHeader& hdr) {
    const bool afterBreak = pos != m_head;
    if (afterBreak) {
        m_head = m_tail = pos;
        m_count = 0;
        m_final = false;
    }
    Extend();
    // A lone record that ends the chain is too weak to start one after a break: any four
    // bytes 0A 00 00 00 in data read as an EOF record. Its predecessor can confirm it.
    bool confirmed = m_count >= CONFIRM_RECORDS || (m_final && m_count >= (afterBreak ? 2u : 1u));
    if (confirmed && afterBreak) confirmed = BeatsInnerChains(pos, hdr);
    if (!confirmed) {
        m_head = UINT32_MAX;
        return false;
    }
    // The window moves on to the next record; after the chain's end it starts afresh there.
    m_head = pos + 4 + hdr.length;
    if (--m_count == 0) {
        m_tail = m_head;
        m_final = false;
    }
    return true;
}
