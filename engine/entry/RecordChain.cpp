#include "entry/RecordChain.h"

#include <array>

#include "common/ByteOrder.h"

namespace {

bool IsEofRecord(const RecordHeader& hdr) {
    return hdr.type == REC_EOF && hdr.length == 0;
}

}  // namespace

bool CRecordChain::HeaderAt(uint64_t pos, RecordHeader& hdr) {
    std::array<uint8_t, 4> bytes{};
    m_reader.Seek(int64_t(pos), CFileEx::SEEK_FROM_START);
    if (m_reader.Read(bytes.data(), 4) != 4) return false;
    hdr = {LoadU16At(bytes, 0), LoadU16At(bytes, 2), false};
    return true;
}

void CRecordChain::ResetWindow(uint64_t pos) {
    m_tail = pos;
    m_count = 0;
    m_evidence = 0;
    m_first = 0;
    m_final = false;
}

void CRecordChain::Extend() {
    while (!m_final && m_evidence < CONFIRM_EVIDENCE && m_count < WINDOW_SIZE) {
        if (EndsAt(m_tail)) {
            m_final = true;
            return;
        }
        RecordHeader hdr;
        if (!HeaderAt(m_tail, hdr) || m_tail + 4 + hdr.length > m_length) return;
        const uint8_t evidence = RecordEvidence(hdr, m_generations);
        if (evidence == 0) return;
        m_weights[(m_first + m_count) % WINDOW_SIZE] = evidence;
        m_evidence += evidence;
        m_tail += 4 + hdr.length;
        ++m_count;
        m_final = IsEofRecord(hdr);
    }
}

bool CRecordChain::Step(ChainWalk& walk) {
    if (walk.stopped) return false;
    if (EndsAt(walk.pos)) {
        walk.ended = walk.evidence > 0;
        walk.stopped = true;
        return false;
    }
    RecordHeader hdr;
    uint8_t evidence = 0;
    if (walk.pos > m_length || !HeaderAt(walk.pos, hdr) || walk.pos + 4 + hdr.length > m_length ||
        (evidence = RecordEvidence(hdr, m_generations)) == 0) {
        walk.stopped = true;
        return false;
    }
    walk.pos += 4 + hdr.length;
    walk.evidence += evidence;
    if (IsEofRecord(hdr)) walk.stopped = walk.ended = true;
    return true;
}

const CRecordChain::ChainWalk& CRecordChain::StateAt(WalkSteps& walk, size_t step) {
    while (walk.count <= step) {
        ChainWalk next = walk.states[walk.count - 1];
        Step(next);
        walk.states[walk.count++] = next;
    }
    return walk.states[step];
}

bool CRecordChain::InnerChainWins(WalkSteps& outer, uint64_t inner) {
    size_t step = 0;
    ChainWalk b{inner};
    for (;;) {
        const ChainWalk& a = StateAt(outer, step);
        if (a.DoneComparing() && b.DoneComparing()) return b.Score() >= a.Score() + INNER_MARGIN;
        // Where the two chains meet, the rest is common to both: what counts is the
        // evidence each passed on its way to the meeting point.
        if (a.pos == b.pos && a.evidence > 0 && b.evidence > 0)
            return b.evidence >= a.evidence + INNER_MARGIN;
        // The walk that is behind takes the next step.
        if (b.DoneComparing() || (!a.DoneComparing() && a.pos < b.pos))
            ++step;
        else
            Step(b);
    }
}

bool CRecordChain::BeatsInnerChains(uint64_t pos, RecordHeader hdr) {
    const uint64_t end = pos + 4 + hdr.length;
    WalkSteps outer(pos);
    for (uint64_t inner = pos + 1; inner < end; ++inner) {
        RecordHeader candidate;
        if (!HeaderAt(inner, candidate)) break;
        if (IsPlausibleRecord(candidate, m_generations) && InnerChainWins(outer, inner)) return false;
    }
    return true;
}

bool CRecordChain::ConfirmsPlausible(uint64_t pos, RecordHeader hdr) {
    const bool afterBreak = pos != m_head;
    if (afterBreak) {
        m_head = pos;
        ResetWindow(pos);
    }
    Extend();
    // A lone record that ends the chain is too weak to start one after a break: any four
    // bytes 0A 00 00 00 in data read as an EOF record. Its predecessor can confirm it.
    bool confirmed = m_evidence >= CONFIRM_EVIDENCE || (m_final && m_count >= (afterBreak ? 2u : 1u));
    if (confirmed && afterBreak) confirmed = BeatsInnerChains(pos, hdr);
    if (!confirmed) {
        m_head = NO_POSITION;
        return false;
    }
    // The window moves on to the next record; after the chain's end it starts afresh there.
    m_head = pos + 4 + hdr.length;
    m_evidence -= m_weights[m_first];
    m_first = (m_first + 1) % WINDOW_SIZE;
    if (--m_count == 0) ResetWindow(m_head);
    return true;
}
