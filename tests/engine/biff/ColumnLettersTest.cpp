#include "biff/ColumnLetters.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ColumnLetters, BijectiveBase26) {
    // The .xls renderer stops at IV; the .xlsx side names columns up to XFD.
    const std::pair<uint32_t, const char*> columns[] = {{0, "A"},    {25, "Z"},    {26, "AA"},
                                                        {51, "AZ"},  {52, "BA"},   {255, "IV"},
                                                        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [column, want] : columns) EXPECT_EQ(ColumnLetters(column), want) << column;
}

}  // namespace
