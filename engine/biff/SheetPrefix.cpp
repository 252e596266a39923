/*
 * Decides whether a sheet name must be quoted in a formula and builds the prefix that names one
 * sheet or a range of sheets. SheetNameNeedsQuotes first rejects empty names, names that begin
 * with a digit or ".", and names with any character outside ASCII letters, digits, "_" and ".".
 * Only names that pass that check are then tested as A1 or R1C1 references or as TRUE or FALSE.
 * SheetPrefix quotes both names of a range together when either one needs it, and AppendQuoted
 * doubles each quote inside.
 */
#include "biff/SheetPrefix.h"

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

/// Moves i over the characters of text that pass test; how many it passed.
template <class Test>
size_t SkipWhile(std::string_view text, size_t& i, Test test) {
    const size_t start = i;
    while (i < text.size() && test(text[i])) ++i;
    return i - start;
}

/// Letters then digits (A1, XFD1048576): an A1 reference, whatever its size.
bool ReadsAsA1Reference(std::string_view name) {
    size_t i = 0;
    const size_t letters = SkipWhile(name, i, IsAsciiLetter);
    const size_t digits = SkipWhile(name, i, IsAsciiDigit);
    // Only one to three letters can be a column, so "XFD1048576" (3 letters, 7 digits) needs
    // quotes while "ABCD1" does not.
    return letters >= 1 && letters <= 3 && digits >= 1 && i == name.size();
}

/// R, C, R1, C1, R1C1, RC: a reference in R1C1 form, which spreadsheets also read.
bool ReadsAsR1C1Reference(std::string_view name) {
    size_t i = 0;
    const bool row = i < name.size() && UpperAscii(name[i]) == 'R';
    // "R1C1" passes: R, then digits up to index 2, then C and digits to the end; "RC" passes too,
    // but "Rx" stops at index 1 and fails.
    if (row) ++i, SkipWhile(name, i, IsAsciiDigit);
    const bool column = i < name.size() && UpperAscii(name[i]) == 'C';
    if (column) ++i, SkipWhile(name, i, IsAsciiDigit);
    return (row || column) && i == name.size();
}

bool IsBooleanWord(std::string_view name) {
    std::string upper;
    for (const char c : name) upper += UpperAscii(c);
    return upper == "TRUE" || upper == "FALSE";
}

void AppendQuoted(std::string_view name, std::string& out) {
    for (const char c : name) {
        out += c;
        if (c == '\'') out += '\'';
    }
}

}  // namespace

bool SheetNameNeedsQuotes(std::string_view name) {
    // The empty test comes first so that name[0] is only read when it exists.
    if (name.empty() || IsAsciiDigit(name[0]) || name[0] == '.') return true;
    for (const char c : name) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_' && c != '.') return true;
    }
    return ReadsAsA1Reference(name) || ReadsAsR1C1Reference(name) || IsBooleanWord(name);
}

std::string SheetPrefix(std::string_view firstSheet, std::string_view lastSheet, bool alwaysQuoted) {
    // A lastSheet equal to firstSheet names one sheet, so ("Jan", "Jan") gives "Jan!".
    const bool range = !lastSheet.empty() && lastSheet != firstSheet;
    const bool quoted =
        alwaysQuoted || SheetNameNeedsQuotes(firstSheet) || (range && SheetNameNeedsQuotes(lastSheet));
    std::string out = quoted ? "'" : "";
    AppendQuoted(firstSheet, out);
    if (range) {
        out += ':';
        AppendQuoted(lastSheet, out);
    }
    // For example, "It's" needs quotes and comes out as "'It''s'!".
    return out + (quoted ? "'!" : "!");
}
