#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recovery/RecordHeader.h"

class CFileEx;

/// How a field meets the end of its record: SPAN_SPLIT takes the bytes left in the record
/// as the field's front; SPAN_WHOLE passes over them and takes the field whole from the
/// CONTINUE record (the fixed fields in front of BIFF8 string characters).
enum SpanMode : bool { SPAN_WHOLE = false, SPAN_SPLIT = true };

// The reader of one record's data. It owns the bytes of the record not consumed yet (or of
// the CONTINUE record the reading has moved into), crosses into a CONTINUE record where a
// field runs over the record's end (at most one per field), and keeps a stack of saved
// places for look-ahead, so that no handler counts bytes or knows where records meet. A
// handler takes AtEnd() after its last field as the sign that it decoded the record as the
// right kind and version. Reads fail, never throw, when a field does not fit; after a
// failed read only Left() still means something.
class CRecordReader {
  public:
    /// A reader of the record hdr, whose data starts at file's position.
    CRecordReader(CFileEx& file, const RecordHeader& hdr);

    /// The header of the record being read (not of a CONTINUE record it moved into).
    const RecordHeader& Header() const { return m_header; }
    /// Bytes of the record, or of the CONTINUE record reached, not consumed yet.
    uint32_t Left() const { return m_left; }
    /// True when every byte of the record has been consumed.
    bool AtEnd() const { return m_left == 0; }
    /// The position in the file.
    uint64_t Position() const;

    /// One little-endian field; false when it does not fit.
    bool U8(uint8_t& value, SpanMode mode = SPAN_SPLIT);
    bool U16(uint16_t& value, SpanMode mode = SPAN_SPLIT);
    bool U32(uint32_t& value, SpanMode mode = SPAN_SPLIT);
    bool F64(double& value);
    /// Reads out.size() bytes. False on a short read, a missing CONTINUE record or one too
    /// short for the rest of the field; what a short read delivered stays in out.
    bool Bytes(std::span<uint8_t> out, SpanMode mode = SPAN_SPLIT);
    /// As Bytes, moving over size bytes instead of reading them.
    bool Skip(uint32_t size, SpanMode mode = SPAN_SPLIT);
    /// True when size bytes fit into the rest of the record and the CONTINUE record behind
    /// it. Looks ahead without moving, so that a length field of a false record start costs
    /// nothing before it is refused.
    bool Fits(uint32_t size);

    /// Reads as much of out as the record still holds, never crossing its end; a file that
    /// ends early leaves the rest of out as it was. Returns the bytes the record gave.
    uint32_t ReadInRecord(std::span<uint8_t> out);
    /// Passes over the rest of the record into the CONTINUE record that must follow; false
    /// when another record or the end of the file comes instead.
    bool EnterContinue();

    /// Makes the record whose header stands at position the one being read, standing at its
    /// data; false when the file ends inside the header.
    bool EnterRecordAt(uint64_t position);
    /// Moves to position keeping the bytes left: a second place of reading in the same
    /// record, which shares its bytes with the first (a formula's extra data behind its tokens).
    void Seek(uint64_t position);

    /// Saves the position, the bytes left and the record being read.
    void PushPosition();
    /// Returns to the place saved last and forgets it.
    void PopPosition();
    /// Returns to the position saved last, keeping the bytes left as they are now: what was
    /// read at a second place of reading stays consumed. Forgets the saved place.
    void PopPositionKeepingLeft();

  private:
    struct Place {
        uint64_t position = 0;
        uint32_t left = 0;
        RecordHeader header;
    };
    /// Nesting of look-aheads: handler, formula, extra data, string.
    static constexpr size_t MAX_DEPTH = 8;

    /// Reads the header of the record that follows; true when it is a CONTINUE record, whose
    /// length then goes to length.
    bool ReadContinueHeader(uint32_t& length);
    /// Reads count bytes straight from the file; true when all came.
    bool ReadExactly(uint8_t* out, uint32_t count);

    CFileEx& m_file;
    RecordHeader m_header;
    uint32_t m_left;
    std::array<Place, MAX_DEPTH> m_saved{};
    size_t m_depth = 0;
};

/// Saves the reader's place for as long as the mark lives and returns to it at the end.
class CReaderMark {
  public:
    explicit CReaderMark(CRecordReader& rd) : m_rd(rd) { m_rd.PushPosition(); }
    ~CReaderMark() { m_rd.PopPosition(); }
    CReaderMark(const CReaderMark&) = delete;
    CReaderMark& operator=(const CReaderMark&) = delete;

  private:
    CRecordReader& m_rd;
};
