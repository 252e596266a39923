#pragma once

#include <array>
#include <cstdint>

#include "recovery/RecordHeader.h"

/// The longest record data any BIFF version writes (BIFF8; earlier versions stop at 2080).
constexpr uint16_t MAX_RECORD_LENGTH = 8224;

/// BIFF generations whose record types a scan takes as plausible. Once a chain shows the
/// workbook's generation, the types that only other generations write stop counting:
/// many of them have low numbers that characters of text spell.
enum RecordGenerations : uint8_t {
    GEN_BIFF2 = 1,
    GEN_BIFF3_4 = 2,
    GEN_BIFF5_8 = 4,
    GEN_ANY = GEN_BIFF2 | GEN_BIFF3_4 | GEN_BIFF5_8,
};

namespace recordcatalog {
/// One bit for every record type that some BIFF version writes.
extern const std::array<uint64_t, 1024> KNOWN_TYPES;
/// RecordEvidence for a header of a known type.
uint8_t EvidenceOfKnownType(RecordHeader hdr, uint8_t generations) noexcept;
}  // namespace recordcatalog

/// True when some BIFF version writes records of this type.
inline bool IsKnownRecordType(uint16_t type) noexcept {
    return (recordcatalog::KNOWN_TYPES[type >> 6] >> (type & 63) & 1) != 0;
}

/// Evidence that a header stands at the start of a genuine record: 0 when it cannot (no
/// version among generations writes the type, or not with this length); 1 for a type whose
/// length may be almost anything, 2 for a type with a narrow range or a fixed step of
/// lengths, 3 for a type of one fixed length. Bytes inside record data, zeroed sectors and
/// garbage seldom pass, and a run of such headers, each ending where the next begins,
/// almost never does by chance: the more the run's evidence, the less. The scanner asks
/// at every offset where the chain is broken, so the common refusals cost a compare and
/// one bit.
inline uint8_t RecordEvidence(RecordHeader hdr, uint8_t generations = GEN_ANY) noexcept {
    if (hdr.length > MAX_RECORD_LENGTH || !IsKnownRecordType(hdr.type)) return 0;
    return recordcatalog::EvidenceOfKnownType(hdr, generations);
}

/// True when RecordEvidence is not 0.
inline bool IsPlausibleRecord(RecordHeader hdr, uint8_t generations = GEN_ANY) noexcept {
    return RecordEvidence(hdr, generations) != 0;
}

/// The length that the readers of a fixed-size record expect when a record of the type is
/// longer, as a few writers make them (a 9-byte BOOLERR, an 18-byte NUMBER): the bytes after
/// that length are padding. The record's own length otherwise.
uint16_t CanonicalLength(const RecordHeader& hdr) noexcept;
