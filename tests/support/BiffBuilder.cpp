/*
 * Builds hand-made BIFF bytes for tests, writing every integer low byte first, and puts readers
 * over them. Biff::Put appends the type, length and data of each record. OpenBytes and
 * RecordOverBytes serve the bytes through a fake file with 512-byte sectors.
 */
#include "support/BiffBuilder.h"

#include <bit>

#include "common/ByteOrder.h"
#include "support/FakeSystemFile.h"

ByteList U8(uint8_t v) { return {v}; }
ByteList U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
ByteList U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The double's bit pattern is stored low half first, so 1.0 gives 00 00 00 00 00 00 F0 3F.
ByteList F64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return Join(U32(uint32_t(bits)), U32(uint32_t(bits >> 32)));
}

ByteList Utf16(std::u16string_view text) {
    ByteList out;
    for (const char16_t u : text) biffdetail::Append(out, U16(u));
    return out;
}

ByteList Chars(std::string_view text) { return {text.begin(), text.end()}; }

ByteList Fill(size_t count, uint8_t b) { return ByteList(count, b); }

// A negative length means the real data size. Any other value is written as given, which lets a
// test declare a length its data does not match.
Biff& Biff::Put(uint16_t type, const ByteList& data, int length) {
    biffdetail::Append(m_bytes, U16(type));
    biffdetail::Append(m_bytes, U16(uint16_t(length < 0 ? data.size() : size_t(length))));
    biffdetail::Append(m_bytes, data);
    return *this;
}

// The lambda holds its own copy of the bytes, so the caller's list may go away. Each open makes a
// new fake file, and all of them share one log.
std::unique_ptr<CFileEx> OpenBytes(const ByteList& bytes, uint32_t position) {
    auto log = std::make_shared<CSystemFileLog>();
    auto reader = std::make_unique<CFileEx>(4096, [bytes, log](const std::string&) -> std::unique_ptr<CSystemFile> {
        return std::make_unique<CFakeSystemFile>(bytes, 512, std::set<uint64_t>{}, log);
    });
    reader->Open("memory");
    reader->Seek(position, CFileEx::SEEK_FROM_START);
    return reader;
}

// The header is read from bytes at position, and the file stands 4 bytes later at the data. file
// is declared before rd, so it exists when rd is given *file.
RecordOverBytes::RecordOverBytes(const ByteList& bytes, uint32_t position, bool chained)
    : file(OpenBytes(bytes, position + 4)),
      rd(*file, {LoadU16At(bytes, position), LoadU16At(bytes, position + 2), chained}) {}
