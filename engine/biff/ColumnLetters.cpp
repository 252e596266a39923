#include "biff/ColumnLetters.h"

std::string ColumnLetters(uint32_t column) {
    // Bijective base 26: A..Z, AA..IV for the 256 BIFF columns, and on (AAA...) beyond ZZ.
    std::string letters;
    for (uint32_t n = column + 1; n != 0; n /= 26) {
        --n;
        letters.insert(letters.begin(), char('A' + n % 26));
    }
    return letters;
}
