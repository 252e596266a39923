#include "biff/Rk.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeRk, KnownEncodings) {
    const struct {
        uint32_t rk;
        double want;
    } cases[] = {{0x3FF00000, 1.0},  {0x3FF00001, 0.01},         {0x00000192, 100.0}, {0x00000193, 1.0},
                 {0xFFFFFFFE, -1.0}, {0x80000002, -536870912.0}, {0xC0240000, -10.0}, {0x00000002, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(DecodeRk(c.rk), c.want) << std::hex << c.rk;
    // Without the division this gives 0.35000000000000003, not the 0.35 that was stored.
    EXPECT_EQ(DecodeRk(35 << 2 | 3), 0.35);
}

}  // namespace
