#pragma once

#include <cstdint>

#include "recovery/RecordHeader.h"

/// The longest record data any BIFF version writes (BIFF8; earlier versions stop at 2080).
constexpr uint16_t MAX_RECORD_LENGTH = 8224;

/// True when a header can stand at the start of a genuine record: its type is one that some
/// BIFF version (2 to 8) writes, and its length is one that this type can have. Bytes inside
/// record data, zeroed sectors and garbage seldom pass, and a run of such headers, each
/// ending where the next begins, almost never does by chance.
bool IsPlausibleRecord(const RecordHeader& hdr) noexcept;

/// The length that the readers of a fixed-size record expect when a record of the type is
/// longer, as a few writers make them (a 9-byte BOOLERR, an 18-byte NUMBER): the bytes after
/// that length are padding. The record's own length otherwise.
uint16_t CanonicalLength(const RecordHeader& hdr) noexcept;
