#include "biff/Rk.h"

#include <bit>

double DecodeRk(uint32_t rk) {
    double value = (rk & 0x02) != 0 ? double(std::bit_cast<int32_t>(rk) >> 2)
                                    : std::bit_cast<double>(uint64_t(rk & ~uint32_t(3)) << 32);
    // The value was stored times 100; dividing gives back exactly the number that was
    // stored (multiplying by 0.01 is off by one bit for values such as 0.35).
    if ((rk & 0x01) != 0) value /= 100;
    return value;
}
