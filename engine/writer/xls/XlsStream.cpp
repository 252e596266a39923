/*
 * Turns UTF-8 into UTF-16 and writes BIFF8 records into a buffered stream. BeginRecord writes a
 * type and a zero length, the Put methods append little-endian data, and EndRecord patches the
 * real length in. Long strings are split across CONTINUE records, and each piece repeats the
 * option byte that says whether its characters take one byte or two. Bytes still in the buffer are
 * patched there, bytes already handed over are rewritten in the output, and once any write is
 * refused the stream stays failed.
 */
#include "writer/xls/XlsStream.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "biff/RecordIds.h"
#include "common/ByteOrder.h"
#include "writer/xls/XlsRecords.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

/// The lead byte forms of multi-byte UTF-8 sequences: mask, value, length, smallest code point.
constexpr struct {
    uint8_t mask, value, length;
    char32_t minimum;
} UTF8_LEADS[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

struct Decoded {
    char32_t codePoint;
    size_t length;
};

/// Decodes the UTF-8 sequence at text[at]; a malformed one gives U+FFFD for its first byte.
Decoded DecodeUtf8(std::string_view text, size_t at) {
    const uint8_t lead = uint8_t(text[at]);
    if (lead < 0x80) return {lead, 1};
    // Lead bytes 0x80 to 0xBF and 0xF8 and above match no form, so they fall through to U+FFFD.
    // For example, C3 A9 matches the two-byte form: 0xC3 & 0x1F = 3, and (3 << 6) | (0xA9 & 0x3F)
    // = 0xE9.
    for (const auto& form : UTF8_LEADS) {
        if ((lead & form.mask) != form.value) continue;
        // A sequence cut short by the end of the text costs only its lead byte, so the bytes after
        // it are decoded again on their own.
        if (at + form.length > text.size()) return {REPLACEMENT, 1};
        char32_t cp = lead & uint8_t(~form.mask);
        for (size_t k = 1; k < form.length; ++k) {
            const uint8_t next = uint8_t(text[at + k]);
            if ((next & 0xC0) != 0x80) return {REPLACEMENT, 1};
            cp = cp << 6 | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not characters.
        if (cp < form.minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {REPLACEMENT, 1};
        return {cp, form.length};
    }
    return {REPLACEMENT, 1};
}

}  // namespace

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    for (size_t at = 0; at < text.size();) {
        const Decoded d = DecodeUtf8(text, at);
        at += d.length;
        if (d.codePoint < 0x10000) {
            out.push_back(char16_t(d.codePoint));
        } else {
            // Code points past the BMP become a surrogate pair. For example, U+1F600 less 0x10000
            // is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            out.push_back(char16_t(0xD800 + ((d.codePoint - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((d.codePoint - 0x10000) & 0x3FF)));
        }
    }
}

// True for an empty text, since all_of holds over no units.
bool IsCompressible(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t u) { return u <= 0xFF; });
}

void CXlsStream::BeginRecord(uint16_t type) {
    // Flushing happens only as a record begins, so the open record stays in the buffer while its
    // length is patched.
    FlushWhenFull();
    m_recordStart = Position();
    PutU16(type);
    PutU16(0);
}

void CXlsStream::EndRecord() {
    // The length leaves out the 4-byte header of type and length.
    const size_t length = Position() - m_recordStart - 4;
    assert(length <= XLS_MAX_RECORD_DATA);
    PatchU16(m_recordStart + 2, uint16_t(length));
}

void CXlsStream::FlushWhenFull() {
    constexpr size_t FLUSH_SIZE = 1 << 18;
    if (m_used < FLUSH_SIZE) return;
    Finish();
}

bool CXlsStream::Finish() {
    m_failed = m_failed || !m_out.Write(Buffered());
    // The flushed count moves on even after a failed write, so positions keep counting from the
    // stream's start.
    m_flushed += m_used;
    m_used = 0;
    return !m_failed;
}

void CXlsStream::Enlarge(size_t size) {
    // Between flushes the buffer holds a quarter megabyte and one record more, so after the
    // first few records it stops growing.
    m_buffer.resize(std::max(size, 2 * m_buffer.size()));
}

void CXlsStream::ContinueRecord() {
    EndRecord();
    BeginRecord(REC_CONTINUE);
}

size_t CXlsStream::Room() const {
    return XLS_MAX_RECORD_DATA - (Position() - m_recordStart - 4);
}

void CXlsStream::PutU16(uint16_t v) {
    StoreU16(Grow(2).first<2>(), v);
}
void CXlsStream::PutU32(uint32_t v) {
    StoreU32(Grow(4).first<4>(), v);
}
void CXlsStream::PutF64(double v) {
    StoreF64(Grow(8).first<8>(), v);
}

void CXlsStream::PutWords(std::span<const uint16_t> words) {
    const std::span<uint8_t> out = Grow(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) StoreU16(out.subspan(2 * i).first<2>(), words[i]);
}

void CXlsStream::PatchU16(size_t at, uint16_t v) {
    std::array<uint8_t, 2> bytes{};
    StoreU16(bytes, v);
    Patch(at, bytes);
}
void CXlsStream::PatchU32(size_t at, uint32_t v) {
    std::array<uint8_t, 4> bytes{};
    StoreU32(bytes, v);
    Patch(at, bytes);
}

void CXlsStream::Patch(size_t at, std::span<const uint8_t> bytes) {
    // Positions at or past the flushed count are still in the buffer, and earlier ones have gone
    // to the output.
    if (at >= m_flushed) {
        std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + ptrdiff_t(at - m_flushed));
        return;
    }
    m_failed = m_failed || !m_out.WriteAt(m_base + at, bytes);
}

/// Appends UTF-16 units, one byte each when compressed, else two.
void CXlsStream::PutUnits(std::u16string_view units, bool compressed) {
    if (compressed) {
        const std::span<uint8_t> out = Grow(units.size());
        std::transform(units.begin(), units.end(), out.begin(), [](char16_t u) { return uint8_t(u); });
        return;
    }
    const std::span<uint8_t> out = Grow(2 * units.size());
    for (size_t i = 0; i < units.size(); ++i) StoreU16(out.subspan(2 * i).first<2>(), uint16_t(units[i]));
}

StringPlace CXlsStream::PutContinuedString(std::u16string_view text) {
    const bool compressed = IsCompressible(text);
    const size_t unit = compressed ? 1 : 2;
    // The 2-byte count and the option byte, plus the first character when there is one, must share
    // a record. For example, with 3 bytes of room left, a non-empty string starts in a new
    // CONTINUE record.
    if (Room() < 3 + (text.empty() ? 0 : unit)) ContinueRecord();
    // The place is taken after any continuation, so it points at the string's count and the record
    // that holds it.
    const StringPlace start{Position(), m_recordStart};
    PutU16(uint16_t(text.size()));
    PutCharsContinued(text, compressed);
    return start;
}

void CXlsStream::PutContinuedChars(std::u16string_view text) {
    PutCharsContinued(text, IsCompressible(text));
}

/// The option byte and as many characters as fit, then the rest likewise in CONTINUE records.
void CXlsStream::PutCharsContinued(std::u16string_view text, bool compressed) {
    const size_t unit = compressed ? 1 : 2;
    for (;;) {
        PutU8(compressed ? 0x00 : 0x01);
        // For example, 5 bytes of room after the option byte take 2 two-byte units or 5 one-byte
        // units.
        const size_t fits = std::min(text.size(), Room() / unit);
        PutUnits(text.substr(0, fits), compressed);
        text.remove_prefix(fits);
        if (text.empty()) return;
        ContinueRecord();
    }
}

// A one-byte count, then the option byte and the characters, all in the current record with no
// continuation.
void CXlsStream::PutShortString(std::u16string_view text) {
    PutU8(uint8_t(text.size()));
    PutUnlengthedString(text);
}

void CXlsStream::PutUnlengthedString(std::u16string_view text) {
    const bool compressed = IsCompressible(text);
    PutU8(compressed ? 0x00 : 0x01);
    PutUnits(text, compressed);
}
