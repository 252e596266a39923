#pragma once

#include <cstdint>

/// The 4-byte header in front of every BIFF record.
struct RecordHeader {
    uint16_t type = 0;
    uint16_t length = 0;
};
