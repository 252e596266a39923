#pragma once

#include <array>
#include <cstdint>

#include "recovery/RecordHeader.h"

/// The longest record data any BIFF version writes (BIFF8; earlier versions stop at 2080).
constexpr uint16_t MAX_RECORD_LENGTH = 8224;

namespace recordcatalog {
/// One bit for every record type that some BIFF version writes.
extern const std::array<uint64_t, 1024> KNOWN_TYPES;
/// True when the length of a record of a known type is one that this type can have.
bool HasPlausibleLength(RecordHeader hdr) noexcept;
}  // namespace recordcatalog

/// True when some BIFF version writes records of this type.
inline bool IsKnownRecordType(uint16_t type) noexcept {
    return (recordcatalog::KNOWN_TYPES[type >> 6] >> (type & 63) & 1) != 0;
}

/// True when a header can stand at the start of a genuine record: its type is one that some
/// BIFF version (2 to 8) writes, and its length is one that this type can have. Bytes inside
/// record data, zeroed sectors and garbage seldom pass, and a run of such headers, each
/// ending where the next begins, almost never does by chance. The scanner asks at every
/// offset where the chain is broken, so the common refusals cost a compare and one bit.
inline bool IsPlausibleRecord(RecordHeader hdr) noexcept {
    return hdr.length <= MAX_RECORD_LENGTH && IsKnownRecordType(hdr.type) && recordcatalog::HasPlausibleLength(hdr);
}

/// The length that the readers of a fixed-size record expect when a record of the type is
/// longer, as a few writers make them (a 9-byte BOOLERR, an 18-byte NUMBER): the bytes after
/// that length are padding. The record's own length otherwise.
uint16_t CanonicalLength(const RecordHeader& hdr) noexcept;
