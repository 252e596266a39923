#pragma once

#include <cstdint>

/// The number an RK value encodes: a 30-bit integer or the top 30 bits of a double, either
/// of them divided by 100 when bit 0 is set.
double DecodeRk(uint32_t rk);
