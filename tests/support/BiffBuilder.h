#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/RecordReader.h"
#include "storage/FileEx.h"

// Hand-made BIFF record bytes for tests:
//   Biff().Rec(REC_SST, U32(1), U32(1), U16(10), U8(0), "abcd").Cont(U8(1), Utf16(u"efghij")).Bytes()

using ByteList = std::vector<uint8_t>;

ByteList U8(uint8_t v);
ByteList U16(uint16_t v);
ByteList U32(uint32_t v);
ByteList F64(double v);
/// UTF-16LE code units, without a terminator.
ByteList Utf16(std::u16string_view text);
/// The bytes of a string literal, without its terminator ("caf\xE9").
ByteList Chars(std::string_view text);
/// count copies of byte b.
ByteList Fill(size_t count, uint8_t b);

namespace biffdetail {
inline void Append(ByteList& out, const ByteList& part) { out.insert(out.end(), part.begin(), part.end()); }
inline void Append(ByteList& out, std::string_view part) { out.insert(out.end(), part.begin(), part.end()); }
}  // namespace biffdetail

/// Joins parts (byte lists or string literals) into one byte list.
template <class... Parts>
ByteList Join(const Parts&... parts) {
    ByteList out;
    (biffdetail::Append(out, parts), ...);
    return out;
}

/// A BIFF record stream under construction.
class Biff {
public:
    /// A record whose length field is the size of its parts.
    template <class... Parts>
    Biff& Rec(uint16_t type, const Parts&... parts) {
        return Put(type, Join(parts...), -1);
    }
    /// A record whose length field says length, whatever its parts hold.
    template <class... Parts>
    Biff& RecLen(uint16_t type, uint16_t length, const Parts&... parts) {
        return Put(type, Join(parts...), length);
    }
    /// A CONTINUE record.
    template <class... Parts>
    Biff& Cont(const Parts&... parts) {
        return Put(0x003C, Join(parts...), -1);
    }
    /// Bytes without a header.
    template <class... Parts>
    Biff& Raw(const Parts&... parts) {
        biffdetail::Append(m_bytes, Join(parts...));
        return *this;
    }
    /// Offset of the next byte to be added.
    uint32_t Size() const { return uint32_t(m_bytes.size()); }
    const ByteList& Bytes() const { return m_bytes; }

private:
    Biff& Put(uint16_t type, const ByteList& data, int length);
    ByteList m_bytes;
};

/// A reader over bytes in memory, opened and standing at position.
std::unique_ptr<CFileEx> OpenBytes(const ByteList& bytes, uint32_t position = 0);

/// A record reader over bytes in memory, at the data of the record whose header stands at
/// position; chained marks the record as one of an intact chain.
struct RecordOverBytes {
    explicit RecordOverBytes(const ByteList& bytes, uint32_t position = 0, bool chained = false);
    std::unique_ptr<CFileEx> file;
    CRecordReader rd;
};
