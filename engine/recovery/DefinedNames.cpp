#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "biff/FunctionTable.h"
#include "biff/NameRecord.h"
#include "recovery/FieldRead.h"
#include "recovery/FormulaRender.h"
#include "recovery/RecordReader.h"
#include "recovery/TextCodec.h"
#include "recovery/WorkbookBuilder.h"

namespace {

/// The fixed fields in front of a NAME record's name; BIFF2 to BIFF4 keep only some of them.
struct NameHeader {
    uint16_t options = 0;
    uint8_t length = 0;
    uint16_t cce = 0;
    uint16_t tab = 0;
    uint32_t textBytes = 0;  // of the menu, description, help and status texts after the formula
};

bool ReadNameHeader(CRecordReader& rd, NameHeader& h) {
    uint8_t key = 0;
    uint16_t reserved = 0;
    std::array<uint8_t, 4> textLengths{};
    if (!rd.U16(h.options) || !rd.U8(key) || !rd.U8(h.length) || !rd.U16(h.cce) || !rd.U16(reserved) ||
        !rd.U16(h.tab) || !rd.Bytes(textLengths, SPAN_SPLIT))
        return false;
    for (const uint8_t length : textLengths) h.textBytes += length;
    return true;
}

/// The layout of the name: BIFF8's option byte is 0 or 1 here, BIFF5's and BIFF7's name
/// begins with a character at once. None when nothing follows.
std::optional<BiffVersion> NameLayout(CRecordReader& rd) {
    uint8_t option = 0;
    rd.PushPosition();
    const bool peeked = rd.U8(option);
    rd.PopPosition();
    if (!peeked) return std::nullopt;
    return option > 1 ? BIFF_70 : BIFF_80;
}

/// The name's characters, in the code page before BIFF8. A built-in name keeps a code.
bool ReadNameText(CRecordReader& rd, const NameHeader& h, BiffVersion layout, CTextCodec& codec,
                  std::string& text) {
    if (h.length == 0) return false;
    if (layout == BIFF_80) {
        if (!ReadUnicodeChars(rd, h.length, text)) return false;
    } else {
        std::vector<uint8_t> bytes(h.length);
        if (!rd.Bytes(bytes, SPAN_SPLIT)) return false;
        text = codec.Decode(bytes);
    }
    if ((h.options & NAME_BUILT_IN) == 0) return true;
    const auto code = uint8_t(text[0]);
    if (text.size() != 1 || code >= BUILT_IN_NAMES.size()) return false;
    text = BUILT_IN_NAMES[code];
    return true;
}

/// True for a name that later versions read as a cell, their sheets being wider ("TAX2019"):
/// a formula using it would point at that cell instead.
bool ReadsAsCellReference(std::string_view name) {
    const size_t letters = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return letters != std::string_view::npos && letters >= 1 && letters <= 3 && letters < name.size() &&
           name.find_first_not_of("0123456789", letters) == std::string_view::npos;
}

/// BIFF2's fixed fields: an option byte, a byte no reader uses, the keyboard shortcut, the
/// name's length and the formula's size in one byte. The function flag becomes the later
/// versions' one.
bool ReadBiff2NameHeader(CRecordReader& rd, NameHeader& h) {
    uint8_t options = 0, cce = 0;
    if (!rd.U8(options) || !rd.Skip(2, SPAN_SPLIT) || !rd.U8(h.length) || !rd.U8(cce)) return false;
    h.options = (options & NAME_FUNCTION_B2) != 0 ? NAME_FUNCTION : 0;
    h.cce = cce;
    return true;
}

/// BIFF3's and BIFF4's fixed fields: the options later versions keep, the keyboard shortcut,
/// the name's length and the formula's size.
bool ReadOldNameHeader(CRecordReader& rd, NameHeader& h) {
    uint8_t key = 0;
    return rd.U16(h.options) && rd.U8(key) && rd.U8(h.length) && rd.U16(h.cce);
}

/// A NAME record as read: its fixed fields, the layout of its name and tokens, and the
/// defined name it makes.
struct NameRecord {
    NameHeader header;
    BiffVersion layout = BIFF_80;
    CDefinedName name;
};

/// Reads a BIFF5 to BIFF8 NAME record up to its formula.
bool ReadNameFields(CRecordReader& rd, CTextCodec& codec, NameRecord& record) {
    std::optional<BiffVersion> layout;
    if (!ReadNameHeader(rd, record.header) || !(layout = NameLayout(rd)) ||
        !ReadNameText(rd, record.header, *layout, codec, record.name.name))
        return false;
    record.layout = *layout;
    return true;
}

/// Renders the name's tokens in version's layout into its formula, finding names as a
/// formula of the name's own sheet does. False for code (functions, commands, macros), for
/// tokens that do not fit, and for a formula that lost an operand.
bool RenderNameTokens(CRecordReader& rd, BiffVersion version, CSheetReferences& refs, CTextCodec& codec,
                      NameRecord& record) {
    const NameHeader& h = record.header;
    if ((h.options & NAME_CODE) != 0 || ReadsAsCellReference(record.name.name)) return false;
    RenderedFormula formula;
    const uint16_t outerScope = refs.FormulaScope();
    refs.SetFormulaScope(h.tab);
    const bool rendered = RenderTokenArray(rd, version, h.cce, formula, 0, 0, codec, &refs) && !formula.leftOutOperand;
    refs.SetFormulaScope(outerScope);
    if (rendered) record.name.formula = std::move(formula.text);
    return rendered;
}

/// Renders the formula of a BIFF5 to BIFF8 name and names its sheet; false when either is
/// not recovered.
bool RenderNameFormula(CRecordReader& rd, CSheetReferences& refs, CTextCodec& codec, NameRecord& record) {
    const NameHeader& h = record.header;
    const std::optional<std::string> scope =
        h.tab == 0 ? std::optional<std::string>("") : refs.TabName(uint16_t(h.tab - 1));
    // The shorter NAME records of BIFF3 and BIFF4 read in BIFF5's layout never end where
    // their formula does.
    if (!scope || !RenderNameTokens(rd, record.layout, refs, codec, record) ||
        !(record.layout == BIFF_80 || (h.textBytes == 0 && rd.AtEnd())))
        return false;
    record.name.scopeSheet = *scope;
    return true;
}

/// The defined name the record makes, with the flags its options give.
CDefinedName TakeDefinedName(NameRecord& record) {
    record.name.hidden = (record.header.options & NAME_HIDDEN) != 0;
    record.name.builtIn = record.name.builtIn || (record.header.options & NAME_BUILT_IN) != 0;
    return std::move(record.name);
}

/// Notes a read NAME record in the list formulas count names by, and adds its defined name to
/// names when its formula was recovered.
void KeepName(NameRecord& record, bool recovered, bool chained, bool oldVersion, CSheetReferences& refs,
              std::vector<CDefinedName>& names) {
    const NameHeader& h = record.header;
    const bool futureFunction = (h.options & NAME_FUNCTION) != 0 && IsFutureFunctionName(record.name.name);
    refs.AddName(CSheetReferences::Name{record.name.name, h.tab, recovered, futureFunction, oldVersion}, chained);
    if (recovered) names.push_back(TakeDefinedName(record));
}

/// The bytes in front of a record's data.
constexpr uint64_t RECORD_HEADER_BYTES = 4;

/// The token layouts a NAME record of BIFF3 or BIFF4 may hold, which share its record type.
constexpr BiffVersion OLD_NAME_VERSIONS[] = {BIFF_40, BIFF_30};

}  // namespace

bool CWorkbookBuilder::ReadName(CRecordReader& rd) {
    const uint64_t recordStart = rd.Position() - RECORD_HEADER_BYTES;
    const bool chained = rd.Header().chained;
    NameRecord record;
    if (!ReadNameFields(rd, m_byteText, record)) {
        // The names after this one can no longer be counted.
        m_sheetRefs.AddName(std::nullopt, false);
        return false;
    }
    const bool recovered = chained && RenderNameFormula(rd, m_sheetRefs, m_byteText, record);
    // Before the sheet list, a name cannot name its sheets: it is read again once the list
    // is complete, and keeps its place among the names meanwhile.
    if (!recovered && chained && m_sheetRefs.TabCount() == 0)
        m_waitingNames.push_back({recordStart, m_sheetRefs.NameCount(), m_definedNames.size()});
    KeepName(record, recovered, chained, false, m_sheetRefs, m_definedNames);
    return true;
}

void CWorkbookBuilder::ReadWaitingNames(CRecordReader& rd) {
    size_t placed = 0;
    for (const WaitingName& waiting : m_waitingNames) {
        NameRecord record;
        if (!rd.EnterRecordAt(waiting.recordStart) || !ReadNameFields(rd, m_byteText, record) ||
            !RenderNameFormula(rd, m_sheetRefs, m_byteText, record))
            continue;
        m_sheetRefs.RecoverName(waiting.index);
        // In record order among the names recovered at once.
        m_definedNames.insert(m_definedNames.begin() + ptrdiff_t(waiting.definedBefore + placed++),
                              TakeDefinedName(record));
    }
    m_waitingNames.clear();
}

bool CWorkbookBuilder::ReadBiff2Name(CRecordReader& rd) {
    const bool chained = rd.Header().chained;
    NameRecord record;
    record.layout = BIFF_20;
    if (m_bNamesPerSheet || !ReadBiff2NameHeader(rd, record.header) ||
        !ReadNameText(rd, record.header, BIFF_20, m_byteText, record.name.name)) {
        m_sheetRefs.AddName(std::nullopt, false);
        return false;
    }
    // BIFF2 has no flag for them: a built-in name is spelt out.
    record.name.builtIn = BuiltInNameCode(record.name.name).has_value();
    // The formula's size comes once more behind it.
    uint8_t cceAgain = 0;
    const bool recovered = chained && RenderNameTokens(rd, BIFF_20, m_sheetRefs, m_byteText, record) &&
                           rd.U8(cceAgain) && cceAgain == record.header.cce && rd.AtEnd();
    KeepName(record, recovered, chained, true, m_sheetRefs, m_definedNames);
    return true;
}

bool CWorkbookBuilder::ReadOldName(CRecordReader& rd) {
    const bool chained = rd.Header().chained;
    NameRecord record;
    if (m_bNamesPerSheet || !ReadOldNameHeader(rd, record.header) ||
        !ReadNameText(rd, record.header, BIFF_40, m_byteText, record.name.name)) {
        m_sheetRefs.AddName(std::nullopt, false);
        return false;
    }
    // BIFF3 and BIFF4 differ in the size of a function's number: the first layout whose
    // tokens end with the record counts, as for their cells' formulas.
    bool recovered = false;
    for (const BiffVersion version : OLD_NAME_VERSIONS) {
        if (!chained || recovered) break;
        const CReaderMark mark(rd);
        recovered = RenderNameTokens(rd, version, m_sheetRefs, m_byteText, record) && rd.AtEnd();
    }
    KeepName(record, recovered, chained, true, m_sheetRefs, m_definedNames);
    return true;
}

bool CWorkbookBuilder::ReadBundleInGlobals(CRecordReader& rd) {
    std::string sheetName;
    if (!rd.Header().chained || !ReadBundleHeader(rd, sheetName)) return false;
    // Each sheet of a BIFF4 workbook keeps names of its own, which its formulas count from
    // 1: one list of names cannot serve them all.
    m_bNamesPerSheet = true;
    m_sheetRefs.DoubtNameIndexes();
    return true;
}
