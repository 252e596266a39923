/*
 * Reads one BIFF record's data field by field, with m_left holding the bytes not yet consumed in
 * the record, or in the CONTINUE record the reading has moved into. Each successful read or skip
 * lowers m_left by exactly what it took. Fields that run past the end go through Bytes or Skip,
 * which cross into at most one CONTINUE record. Fits and the push/pop stack save and restore
 * position, bytes left and header together, so a look-ahead ends exactly where it began.
 */
#include "recovery/RecordReader.h"

#include <cassert>

#include "common/ByteOrder.h"
#include "storage/FileEx.h"

CRecordReader::CRecordReader(CFileEx& file, const RecordHeader& hdr)
    : m_file(file), m_header(hdr), m_left(hdr.length) {}

uint64_t CRecordReader::Position() const {
    return m_file.GetPosition();
}

bool CRecordReader::U8(uint8_t& value, SpanMode mode) {
    std::array<uint8_t, 1> b{};
    if (!Bytes(b, mode)) return false;
    value = b[0];
    return true;
}

bool CRecordReader::U16(uint16_t& value, SpanMode mode) {
    std::array<uint8_t, 2> b{};
    if (!Bytes(b, mode)) return false;
    value = LoadU16(b);
    return true;
}

bool CRecordReader::U32(uint32_t& value, SpanMode mode) {
    std::array<uint8_t, 4> b{};
    if (!Bytes(b, mode)) return false;
    value = LoadU32(b);
    return true;
}

bool CRecordReader::F64(double& value) {
    std::array<uint8_t, 8> b{};
    if (!Bytes(b, SPAN_SPLIT)) return false;
    value = LoadF64(b);
    return true;
}

bool CRecordReader::Bytes(std::span<uint8_t> out, SpanMode mode) {
    uint32_t size = uint32_t(out.size());
    if (m_left < size) {
        // The file already stands at the record's end here, so the CONTINUE header is read
        // directly. For example, with m_left = 3 a U32 takes 3 bytes here and 1 from the CONTINUE
        // record. SPAN_WHOLE instead seeks over the leftover bytes.
        if (mode == SPAN_SPLIT) {
            if (!ReadExactly(out.data(), m_left)) return false;
            out = out.subspan(m_left);
            size -= m_left;
            if (!ReadContinueHeader(m_left)) return false;
        } else if (!EnterContinue()) {
            return false;
        }
    }
    // This also refuses a CONTINUE record too short for the rest of the field.
    if (m_left < size || !ReadExactly(out.data(), size)) return false;
    m_left -= size;
    return true;
}

bool CRecordReader::Skip(uint32_t size, SpanMode mode) {
    if (m_left < size) {
        // In split mode the leftover bytes count toward the skip: with m_left = 2, Skip(6) seeks
        // over 2 and then 4 inside the CONTINUE record.
        if (mode == SPAN_SPLIT) size -= m_left;
        if (!EnterContinue()) return false;
    }
    if (m_left < size) return false;
    m_file.Seek(size, CFileEx::SEEK_FROM_CURRENT);
    m_left -= size;
    return true;
}

bool CRecordReader::Fits(uint32_t size) {
    if (size <= m_left) return true;
    const uint32_t inRecord = m_left;
    PushPosition();
    // Only the part past this record, size - inRecord, must fit in the CONTINUE record, matching
    // split reading.
    const bool fits = EnterContinue() && m_left >= size - inRecord;
    PopPosition();
    return fits;
}

uint32_t CRecordReader::ReadInRecord(std::span<uint8_t> out) {
    const uint32_t n = out.size() < m_left ? uint32_t(out.size()) : m_left;
    if (n != 0) m_file.Read(out.data(), n);
    m_left -= n;
    return n;
}

bool CRecordReader::EnterContinue() {
    m_file.Seek(m_left, CFileEx::SEEK_FROM_CURRENT);
    return ReadContinueHeader(m_left);
}

bool CRecordReader::EnterRecordAt(uint64_t position) {
    std::array<uint8_t, 4> bytes{};
    m_file.Seek(int64_t(position), CFileEx::SEEK_FROM_START);
    if (m_file.Read(bytes.data(), 4) != 4) return false;
    // Only the header and bytes left change; saved places stay on the stack.
    m_header = {LoadU16At(bytes, 0), LoadU16At(bytes, 2), false};
    m_left = m_header.length;
    return true;
}

void CRecordReader::Seek(uint64_t position) {
    m_file.Seek(int64_t(position), CFileEx::SEEK_FROM_START);
}

void CRecordReader::PushPosition() {
    assert(m_depth < MAX_DEPTH);
    m_saved[m_depth++] = {m_file.GetPosition(), m_left, m_header};
}

void CRecordReader::PopPosition() {
    assert(m_depth != 0);
    const Place& place = m_saved[--m_depth];
    m_file.Seek(int64_t(place.position), CFileEx::SEEK_FROM_START);
    m_left = place.left;
    m_header = place.header;
}

void CRecordReader::PopPositionKeepingLeft() {
    // Keeps what a second place of reading consumed, for example 5 bytes of extra data, after
    // returning to the first place.
    const uint32_t left = m_left;
    PopPosition();
    m_left = left;
}

bool CRecordReader::ReadContinueHeader(uint32_t& length) {
    std::array<uint8_t, 4> header{};
    if (m_file.Read(header.data(), 4) != 4) return false;
    // On another record type its four header bytes are still consumed, and length is left
    // untouched.
    if (LoadU16(std::span(header).first<2>()) != REC_CONTINUE) return false;
    length = LoadU16(std::span(header).last<2>());
    return true;
}

bool CRecordReader::ReadExactly(uint8_t* out, uint32_t count) {
    return count == 0 || m_file.Read(out, count) == count;
}
