#pragma once

#include <cstdint>

#include "biff/RecordIds.h"

/// The 4-byte header in front of every BIFF record.
struct RecordHeader {
    uint16_t type = 0;
    uint16_t length = 0;
    /// Set by the scanner for a record that stands in an intact chain of records, so that
    /// its start and its length are genuine, not bytes inside other data that look like a
    /// header. Handlers may then keep what such a record holds even where they cannot read
    /// all of it.
    bool chained = false;
};
