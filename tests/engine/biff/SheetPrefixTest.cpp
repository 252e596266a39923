/*
 * Checks that SheetPrefix writes the sheet part of a reference, either one name or a first:last
 * range, ending in '!'. It quotes that part only when the bare form could be read as something
 * else.
 */
#include "biff/SheetPrefix.h"

#include <gtest/gtest.h>

// Quoting is expected for spaces, apostrophes (which are doubled), all-digit names, names that
// parse as A1 or R1C1 cells, boolean words and non-ASCII bytes. A range of one sheet collapses to
// its single name.
TEST(SheetPrefix, QuotesOnlyWhatANameNeeds) {
    const struct {
        const char* first;
        const char* last;
        const char* want;
    } cases[] = {
        {"Sheet1", "", "Sheet1!"},
        {"_data.2024", "", "_data.2024!"},
        {"general dump", "", "'general dump'!"},
        {"It's", "", "'It''s'!"},
        {"2024", "", "'2024'!"},
        {"A1", "", "'A1'!"},      // would read as a cell
        {"XFD1", "", "'XFD1'!"},  // a cell of the largest sheet
        {"ABCD1", "", "ABCD1!"},  // four letters make no column
        {"R1C1", "", "'R1C1'!"},
        {"rc", "", "'rc'!"},
        {"C", "", "'C'!"},
        {"True", "", "'True'!"},
        {"Daten-\xC3\xA4", "", "'Daten-\xC3\xA4'!"},
        {"Jan", "Dec", "Jan:Dec!"},
        {"Jan", "Jan", "Jan!"},
        {"Jan", "Q4 total", "'Jan:Q4 total'!"},
    };
    for (const auto& c : cases) EXPECT_EQ(SheetPrefix(c.first, c.last), c.want) << c.first << ":" << c.last;
}
