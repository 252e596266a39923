/*
 * Decodes UTF-8 one character at a time, checks text for well-formedness and for U+FFFE or U+FFFF,
 * counts or cuts text by characters, and compares texts without regard to case. DecodeAt is shared
 * by IsValidUtf8 and EqualIgnoringCase, and it always moves pos on by at least one byte, so their
 * loops end. CountCharacters and FirstCharacters look only at whether a byte is a continuation
 * byte, not at whether the text is valid.
 */
#include "common/Utf8.h"

#include <cstdint>

namespace {

/// Decodes the character at text[pos] and moves pos past it; U+FFFD for a broken sequence.
char32_t DecodeAt(std::string_view text, size_t& pos) {
    const uint8_t lead = uint8_t(text[pos++]);
    if (lead < 0x80) return lead;
    // A lead byte of 0x80-0xBF is a stray continuation byte, which gives -1.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4) return 0xFFFD;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // pos stays on the byte that broke the sequence, so the next decode starts there.
        if (pos >= text.size() || (uint8_t(text[pos]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (uint8_t(text[pos++]) & 0x3F);
    }
    constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms fail here: C0 80 decodes to 0, which is below 0x80.
    if (c < SMALLEST[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFD;
    return c;
}

/// The lower-case form of the letters that sheet names commonly use.
char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Upper case is even in most of the block, but in 0x139-0x148 and 0x179-0x17E it is odd:
        // 0x100 gives 0x101, and 0x139 gives 0x13A.
        return oddPairs ? (c % 2 == 1 ? c + 1 : c) : (c % 2 == 0 ? c + 1 : c);  // Latin Extended-A
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        // A genuine U+FFFD (EF BF BD) also decodes to 0xFFFD, so text only counts as broken when
        // the bytes consumed differ.
        if (DecodeAt(text, pos) == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

bool IsNonCharacterAt(std::string_view text, size_t at) {
    return at + 3 <= text.size() && uint8_t(text[at]) == 0xEF && uint8_t(text[at + 1]) == 0xBF &&
           (uint8_t(text[at + 2]) & 0xFE) == 0xBE;
}

bool HoldsNonCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsNonCharacterAt(text, i)) return true;
    }
    return false;
}

size_t CountCharacters(std::string_view text) {
    size_t n = 0;
    for (const char c : text) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

std::string_view FirstCharacters(std::string_view text, size_t count) {
    size_t pos = 0;
    for (size_t n = 0; pos < text.size(); ++pos) {
        // This stops on the lead byte of character number count: with count 2, "aéb" stops at byte
        // 3 and gives "aé".
        if ((uint8_t(text[pos]) & 0xC0) != 0x80 && n++ == count) break;
    }
    return text.substr(0, pos);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (FoldCase(DecodeAt(a, i)) != FoldCase(DecodeAt(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}
