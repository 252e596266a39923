/*
 * Slot and Grow place texts in the index's open-addressed table, probing linearly from each text's
 * hash.
 */
#include "writer/model/TextIndex.h"

#include <functional>

void CTextIndex::Reserve(size_t count) {
    // Doubling keeps the size a power of two for Slot's mask: 1024 slots for 700 texts become
    // 2048.
    size_t slots = m_slots.size();
    while (slots < 2 * count) slots *= 2;
    if (slots != m_slots.size()) Grow(slots);
    m_texts.reserve(count);
}

size_t CTextIndex::Slot(std::string_view text) const {
    const size_t mask = m_slots.size() - 1;
    size_t slot = std::hash<std::string_view>()(text) & mask;
    while (m_slots[slot] != 0 && m_texts[m_slots[slot] - 1] != text) slot = (slot + 1) & mask;
    return slot;
}

void CTextIndex::Grow(size_t slots) {
    m_slots.assign(slots, 0);
    for (size_t i = 0; i < m_texts.size(); ++i) m_slots[Slot(m_texts[i])] = uint32_t(i + 1);
}
