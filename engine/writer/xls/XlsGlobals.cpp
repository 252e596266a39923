#include "writer/xls/XlsGlobals.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "biff/NameRecord.h"
#include "biff/RecordIds.h"
#include "writer/xls/XlsFormats.h"
#include "writer/xls/XlsRecords.h"

namespace {

// What Excel writes at the start of a workbook: a user interface for code page 1200 (UTF-16),
// no menu changes, and, after WRITEACCESS, the code page of the strings.
constexpr WordRecord GLOBALS_OPENING[] = {
    {REC_INTERFACEHDR, 1, {1200}},
    {REC_MMS, 1, {0}},
    {REC_INTERFACEEND, 0, {}},
};

constexpr WordRecord GLOBALS_CODEPAGE[] = {
    {REC_CODEPAGE, 1, {1200}},
    {REC_DSF, 1, {0}},
};

// No protection, no backup, objects shown; one window (WINDOW1, on the sheet the workbook
// opens on) and the date system (DATEMODE, the workbook's own) follow.
constexpr WordRecord GLOBALS_SETTINGS[] = {
    {REC_FNGROUPCOUNT, 1, {14}},
    {REC_WINDOWPROTECT, 1, {0}},
    {REC_PROTECT, 1, {0}},
    {REC_PASSWORD, 1, {0}},
    {REC_PROT4REV, 1, {0}},
    {REC_PROT4REVPASS, 1, {0}},
    {REC_BACKUP, 1, {0}},
    {REC_HIDEOBJ, 1, {0}},
};

/// WINDOW1: the window's place and size, scroll bars and tabs shown, the tab shown, the
/// first tab in view, one tab selected and the tab bar's width.
void WriteWindow1(CXlsStream& s, size_t openingSheet) {
    PutWordRecord(s, REC_WINDOW1,
                  std::array<uint16_t, 9>{0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, uint16_t(openingSheet), 0, 1, 0x0258});
}

// Full precision, no refresh on open.
constexpr WordRecord GLOBALS_CALCULATION[] = {
    {REC_PRECISION, 1, {1}},
    {REC_REFRESHALL, 1, {0}},
    {REC_BOOKBOOL, 1, {0}},
};

// The 21 XF records Excel expects: 15 style XFs of Normal (the ones after the first using
// fonts 1 and 2 for outline styles, all attributes taken from Normal), the one cell XF every
// cell uses, then the style XFs of the built-in Comma, Comma [0], Currency, Currency [0] and
// Percent styles. Words: font, format, type and parent, alignment, indent and used
// attributes, four words of borders, colours.
constexpr uint16_t XF_STYLE = 0xFFF5, XF_CELL = 0x0001, ALIGN_BOTTOM = 0x0020, COLOURS = 0x20C0;
constexpr uint16_t INHERIT_ALL = 0xF400, INHERIT_BUT_FORMAT = 0xF800;
/// The words of a style XF with the given font and format.
constexpr std::array<uint16_t, 10> StyleXf(uint16_t font, uint16_t format, uint16_t inherit) {
    return {font, format, XF_STYLE, ALIGN_BOTTOM, inherit, 0, 0, 0, 0, COLOURS};
}
constexpr std::array<uint16_t, 10> XF_WORDS[] = {
    StyleXf(0, 0, 0),
    StyleXf(1, 0, INHERIT_ALL),
    StyleXf(1, 0, INHERIT_ALL),
    StyleXf(2, 0, INHERIT_ALL),
    StyleXf(2, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    StyleXf(0, 0, INHERIT_ALL),
    {0, 0, XF_CELL, ALIGN_BOTTOM, 0, 0, 0, 0, 0, COLOURS},
    StyleXf(1, 0x2B, INHERIT_BUT_FORMAT),
    StyleXf(1, 0x29, INHERIT_BUT_FORMAT),
    StyleXf(1, 0x2C, INHERIT_BUT_FORMAT),
    StyleXf(1, 0x2A, INHERIT_BUT_FORMAT),
    StyleXf(1, 0x09, INHERIT_BUT_FORMAT),
};
static_assert(std::size(XF_WORDS) == 21 && XF_WORDS[XF_DEFAULT_CELL][2] == XF_CELL);

// The built-in styles: the XF (with the built-in flag), then the style number and outline level.
constexpr WordRecord STYLES[] = {
    {REC_STYLE, 2, {0x8010, 0xFF03}}, {REC_STYLE, 2, {0x8011, 0xFF06}}, {REC_STYLE, 2, {0x8012, 0xFF04}},
    {REC_STYLE, 2, {0x8013, 0xFF07}}, {REC_STYLE, 2, {0x8000, 0xFF00}}, {REC_STYLE, 2, {0x8014, 0xFF05}},
};

constexpr std::u16string_view WRITER_NAME = u"celdrake";
constexpr size_t WRITEACCESS_SIZE = 112;

/// Strings per EXTSST bucket: at least 8, and few enough buckets to fit one record.
uint32_t BucketSize(size_t count) {
    return std::max<uint32_t>(8, uint32_t((count + 127) / 128));
}

/// WRITEACCESS: the name of the writer, padded with spaces to its fixed size.
void WriteWriteAccess(CXlsStream& s) {
    s.BeginRecord(REC_WRITEACCESS);
    const size_t start = s.Position();
    s.PutU16(uint16_t(WRITER_NAME.size()));
    s.PutU8(0);
    for (const char16_t c : WRITER_NAME) s.PutU8(uint8_t(c));
    while (s.Position() - start < WRITEACCESS_SIZE) s.PutU8(' ');
    s.EndRecord();
}

/// TABID: the sheets' tab ids, 1 to n.
void WriteTabIds(CXlsStream& s, size_t sheets) {
    s.BeginRecord(REC_TABID);
    for (size_t i = 1; i <= sheets; ++i) s.PutU16(uint16_t(i));
    s.EndRecord();
}

/// FONT records, XF records and STYLE records: the formatting every cell refers to. A
/// formatted book adds its fonts, number formats, cell XFs and palette; any other has the
/// default font alone (Arial 10).
void WriteFormatting(CXlsStream& s, const CXlsBook& book) {
    const CXlsFormatTable table(book);
    table.WriteFontsFormatsAndXfs(s, XF_WORDS);
    PutWordRecords(s, STYLES);
    if (book.formatted) table.WritePalette(s);
}

/// BOUNDSHEET records with a zero position; returns where each position goes.
std::vector<size_t> WriteBoundSheets(CXlsStream& s, const CXlsBook& book) {
    std::vector<size_t> positions;
    std::u16string name;
    for (const CXlsSheetSource* sheet : book.sheets) {
        s.BeginRecord(REC_BOUNDSHEET);
        positions.push_back(s.Position());
        s.PutU32(0);
        s.PutU16(sheet->Layout().visibility);  // a worksheet, visible or hidden
        Utf8ToUtf16(sheet->Name(), name);
        s.PutShortString(name);
        s.EndRecord();
    }
    return positions;
}

/// The add-in functions' SUPBOOK and one EXTERNNAME for each function, in number order.
void WriteAddIns(CXlsStream& s, const CXlsBook& book) {
    const uint16_t addInMarker = 0x3A01;
    PutWordRecord(s, REC_SUPBOOK, std::array<uint16_t, 2>{1, addInMarker});
    std::u16string name;
    for (const std::string& function : book.addInFunctions) {
        Utf8ToUtf16(function, name);
        s.BeginRecord(REC_EXTERNNAME);
        s.PutWords(std::array<uint16_t, 3>{0, 0, 0});
        s.PutShortString(name);
        // Its formula is #REF!, as Excel writes it for every add-in function.
        s.PutWords(std::array<uint16_t, 2>{2, 0x171C});
        s.EndRecord();
    }
}

/// SUPBOOK and EXTERNSHEET for 3-D references to this workbook's own sheets and for add-in
/// functions, when there are any or there are names, which readers expect to follow them.
void WriteLinks(CXlsStream& s, const CXlsBook& book) {
    if (book.externSheets.empty() && book.names.empty()) return;
    const uint16_t selfReference = 0x0401;
    PutWordRecord(s, REC_SUPBOOK, std::array<uint16_t, 2>{uint16_t(book.sheets.size()), selfReference});
    if (!book.addInFunctions.empty()) WriteAddIns(s, book);
    s.BeginRecord(REC_EXTERNSHEET);
    s.PutU16(uint16_t(book.externSheets.size()));
    for (const CXlsExternSheet& x : book.externSheets) {
        const uint16_t noSheet = 0xFFFE;
        s.PutWords(x.m_bAddIns ? std::array<uint16_t, 3>{1, noSheet, noSheet}
                               : std::array<uint16_t, 3>{0, x.m_nFirstSheet, x.m_nLastSheet});
    }
    s.EndRecord();
}

/// One NAME record for each defined name, in the order formulas number them.
void WriteNames(CXlsStream& s, const CXlsBook& book) {
    std::u16string text;
    for (const CXlsName& name : book.names) {
        Utf8ToUtf16(name.text, text);
        s.BeginRecord(REC_NAME);
        s.PutU16(uint16_t((name.hidden ? NAME_HIDDEN : 0) | (name.builtIn ? NAME_BUILT_IN : 0) |
                          (name.function ? NAME_FUNCTION | NAME_PROCEDURE : 0)));
        s.PutU8(0);  // no keyboard shortcut
        s.PutU8(uint8_t(text.size()));
        s.PutU16(uint16_t(name.formula.tokens.size()));
        s.PutU16(0);
        s.PutU16(name.sheet);
        s.PutU32(0);  // no menu, description, help or status texts
        s.PutUnlengthedString(text);
        s.PutBytes(name.formula.tokens);
        s.PutBytes(name.formula.extra);
        s.EndRecord();
    }
}

/// SST with its CONTINUE records, then EXTSST pointing at every BucketSize-th string.
void WriteSharedStrings(CXlsStream& s, const CXlsSharedStrings& strings) {
    const std::vector<std::string_view>& texts = strings.Texts();
    const uint32_t bucket = BucketSize(texts.size());
    std::vector<StringPlace> buckets;
    std::u16string units;
    s.BeginRecord(REC_SST);
    s.PutU32(strings.Uses());
    s.PutU32(uint32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        Utf8ToUtf16(texts[i], units);
        const StringPlace place = s.PutContinuedString(units);
        if (i % bucket == 0) buckets.push_back(place);
    }
    s.EndRecord();
    s.BeginRecord(REC_EXTSST);
    s.PutU16(uint16_t(bucket));
    for (const StringPlace& p : buckets) {
        s.PutU32(uint32_t(p.position));
        s.PutU16(uint16_t(p.position - p.recordStart));
        s.PutU16(0);
    }
    s.EndRecord();
}

}  // namespace

void CXlsSharedStrings::Add(std::string_view text, uint32_t textId) {
    ++m_nUses;
    if (textId == CXlsValue::NO_TEXT_ID) {
        const uint32_t k = m_unnumbered.Intern(text, [](std::string_view kept) { return kept; });
        if (k == m_unnumberedNumbers.size()) m_unnumberedNumbers.push_back(Append(text));
        return;
    }
    if (textId >= m_bySourceId.size()) m_bySourceId.resize(size_t(textId) + 1, 0);
    if (m_bySourceId[textId] == 0) m_bySourceId[textId] = Append(text) + 1;
}

uint32_t CXlsSharedStrings::IndexOf(std::string_view text, uint32_t textId) const {
    if (textId != CXlsValue::NO_TEXT_ID) return m_bySourceId[textId] - 1;
    return m_unnumberedNumbers[*m_unnumbered.Find(text)];
}

uint32_t CXlsSharedStrings::Append(std::string_view text) {
    m_texts.push_back(text);
    return uint32_t(m_texts.size() - 1);
}

void PutWordRecord(CXlsStream& stream, uint16_t type, std::span<const uint16_t> words) {
    stream.BeginRecord(type);
    stream.PutWords(words);
    stream.EndRecord();
}

void PutWordRecords(CXlsStream& stream, std::span<const WordRecord> records) {
    for (const WordRecord& r : records) PutWordRecord(stream, r.type, std::span(r.words).first(r.count));
}

std::vector<size_t> WriteGlobals(CXlsStream& s, const CXlsBook& book, const CXlsSharedStrings& strings,
                                 std::span<const CXlsNoteDrawing> drawings) {
    PutBof(s, BOF_GLOBALS);
    PutWordRecords(s, GLOBALS_OPENING);
    WriteWriteAccess(s);
    PutWordRecords(s, GLOBALS_CODEPAGE);
    WriteTabIds(s, book.sheets.size());
    PutWordRecords(s, GLOBALS_SETTINGS);
    WriteWindow1(s, book.openingSheet);
    PutWordRecord(s, REC_DATEMODE, std::array<uint16_t, 1>{uint16_t(book.date1904 ? 1 : 0)});
    PutWordRecords(s, GLOBALS_CALCULATION);
    WriteFormatting(s, book);
    PutWordRecord(s, REC_USESELFS, std::array<uint16_t, 1>{1});
    std::vector<size_t> positions = WriteBoundSheets(s, book);
    PutWordRecord(s, REC_COUNTRY, std::array<uint16_t, 2>{1, 1});
    WriteLinks(s, book);
    WriteNames(s, book);
    WriteDrawingGroup(s, drawings);
    WriteSharedStrings(s, strings);
    PutWordRecord(s, REC_EOF, {});
    return positions;
}

void PutBof(CXlsStream& stream, uint16_t substream) {
    // BIFF8 as written by the first Excel that used it (build 3515, 1996), lowest version 6.
    PutWordRecord(stream, REC_BOF,
                  std::array<uint16_t, 8>{0x0600, substream, 0x0DBB, 0x07CC, 0, 0, 0x0006, 0});
}
