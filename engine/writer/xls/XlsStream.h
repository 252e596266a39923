#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/OutputFile.h"

/// Converts UTF-8 text to UTF-16 into out, replacing its contents. Characters beyond the
/// Basic Multilingual Plane become surrogate pairs; each malformed sequence becomes U+FFFD.
void Utf8ToUtf16(std::string_view text, std::u16string& out);

/// True when every unit fits in one byte, so the text can be stored compressed (ISO-8859-1).
bool IsCompressible(std::u16string_view text);

/// Where a string went: its stream position and that of the record holding its start.
struct StringPlace {
    size_t position = 0;
    size_t recordStart = 0;
};

/// The workbook stream under construction, written to a file as it grows. Records are
/// appended one at a time; each one's length is filled in when it ends, and fields written
/// earlier can be patched later, in the file when they have left the buffer.
class CXlsStream {
  public:
    /// A stream whose first byte goes to out's current position.
    explicit CXlsStream(COutputFile& out) : m_out(out), m_base(out.GetPosition()) {}

    /// Starts a record of the given type; EndRecord fills in its length.
    void BeginRecord(uint16_t type);
    /// Ends the current record.
    void EndRecord();
    /// Ends the current record and starts a CONTINUE record that carries on its data.
    void ContinueRecord();
    /// Data bytes the current record can still take.
    size_t Room() const;

    /// The stream position the next byte goes to.
    size_t Position() const { return m_flushed + m_used; }
    /// The stream position of the current record's header.
    size_t RecordStart() const { return m_recordStart; }

    void PutU8(uint8_t v) { Grow(1)[0] = v; }
    void PutU16(uint16_t v);
    void PutU32(uint32_t v);
    void PutF64(double v);
    void PutBytes(std::span<const uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), Grow(bytes.size()).begin());
    }
    /// Appends 16-bit values one after another.
    void PutWords(std::span<const uint16_t> words);
    /// Overwrites the 16-bit value at stream position at.
    void PatchU16(size_t at, uint16_t v);
    /// Overwrites the 32-bit value at stream position at.
    void PatchU32(size_t at, uint32_t v);

    /// Writes a string with a 16-bit character count, compressed when it can be. Where the
    /// record fills up, the characters carry on in CONTINUE records, each starting with the
    /// option byte again; the count, the option byte and the first character are never
    /// separated. Returns where the string starts.
    StringPlace PutContinuedString(std::u16string_view text);
    /// Writes the characters of text behind their option byte, compressed when they can be.
    /// Where the record fills up, they carry on in CONTINUE records, each starting with the
    /// option byte again.
    void PutContinuedChars(std::u16string_view text);
    /// Writes a string with an 8-bit character count that the caller knows fits the record.
    void PutShortString(std::u16string_view text);
    /// Writes text as a string whose length is kept elsewhere: option byte, then the characters.
    void PutUnlengthedString(std::u16string_view text);

    /// Writes out what is still buffered. False when any write to the file failed.
    bool Finish();
    /// True once a write to the file failed; what follows would be lost.
    bool Failed() const { return m_failed; }

  private:
    /// Appends count bytes and returns them for filling. A cell's record takes a few of
    /// these, so the usual case stays inline and touches no memory but its own bytes.
    std::span<uint8_t> Grow(size_t count) {
        if (m_used + count > m_buffer.size()) Enlarge(m_used + count);
        const size_t at = m_used;
        m_used += count;
        return {m_buffer.data() + at, count};
    }
    /// Makes the buffer hold at least size bytes, keeping the ones in use.
    void Enlarge(size_t size);
    /// The bytes buffered and not yet handed to the file.
    std::span<const uint8_t> Buffered() const { return {m_buffer.data(), m_used}; }
    void PutUnits(std::u16string_view units, bool compressed);
    void PutCharsContinued(std::u16string_view text, bool compressed);
    void Patch(size_t at, std::span<const uint8_t> bytes);
    /// Hands the buffer to the file once it is large; only between records.
    void FlushWhenFull();

    COutputFile& m_out;
    uint64_t m_base;        // the file position of the stream's first byte
    size_t m_flushed = 0;   // bytes already handed to the file
    std::vector<uint8_t> m_buffer;  // its first m_used bytes are the stream's, the rest room
    size_t m_used = 0;
    size_t m_recordStart = 0;
    bool m_failed = false;
};
