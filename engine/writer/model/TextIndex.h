#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/// Numbers distinct texts in the order they are first met. An open-addressing hash table of
/// numbers plus one (zero for a free slot), at most half full: four bytes a slot and no
/// allocation a text, where a node-based map takes some fifty bytes and an allocation.
/// The index only views its texts: each must outlive it, unchanged.
class CTextIndex {
public:
    /// The number of text; when text is new, keep(text) gives the view that the index holds
    /// from then on (a copy the caller owns, or text itself when it lives long enough) and
    /// text gets the next number.
    template <class Keep>
    uint32_t Intern(std::string_view text, Keep&& keep) {
        const size_t slot = Slot(text);
        if (m_slots[slot] != 0) return m_slots[slot] - 1;
        m_texts.push_back(keep(text));
        m_slots[slot] = uint32_t(m_texts.size());
        if (2 * m_texts.size() > m_slots.size()) Grow(m_slots.size() * 2);
        return uint32_t(m_texts.size() - 1);
    }
    /// The number of text; none when it was never interned.
    std::optional<uint32_t> Find(std::string_view text) const {
        const uint32_t entry = m_slots[Slot(text)];
        return entry == 0 ? std::nullopt : std::optional<uint32_t>(entry - 1);
    }
    /// The distinct texts in number order.
    const std::vector<std::string_view>& Texts() const { return m_texts; }
    /// Makes room for count texts, so that filling the index rehashes less.
    void Reserve(size_t count);

private:
    /// The slot holding text, or the free slot where it belongs.
    size_t Slot(std::string_view text) const;
    /// Makes the table `slots` large (a power of two) and places every text again.
    void Grow(size_t slots);

    std::vector<std::string_view> m_texts;
    std::vector<uint32_t> m_slots = std::vector<uint32_t>(1024, 0);
};
