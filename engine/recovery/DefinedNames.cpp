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

/// The fixed fields in front of a BIFF5 to BIFF8 NAME record's name.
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

/// The name's characters, in the code page for BIFF5 and BIFF7. A built-in name keeps a code.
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

}  // namespace

bool CWorkbookBuilder::ReadName(CRecordReader& rd) {
    NameHeader h;
    CDefinedName name;
    const bool chained = rd.Header().chained;
    std::optional<BiffVersion> layout;
    if (!ReadNameHeader(rd, h) || !(layout = NameLayout(rd)) || !ReadNameText(rd, h, *layout, m_byteText, name.name)) {
        // The names after this one can no longer be counted.
        m_sheetRefs.AddName(std::nullopt, false);
        return false;
    }
    name.hidden = (h.options & NAME_HIDDEN) != 0;
    name.builtIn = (h.options & NAME_BUILT_IN) != 0;
    RenderedFormula formula;
    const std::optional<std::string> scope =
        h.tab == 0 ? std::optional<std::string>("") : m_sheetRefs.TabName(uint16_t(h.tab - 1));
    // The name's formula finds names as a formula of its own sheet does.
    const uint16_t outerScope = m_sheetRefs.FormulaScope();
    m_sheetRefs.SetFormulaScope(h.tab);
    // The shorter NAME records of BIFF3 and BIFF4 read in BIFF5's layout never end where
    // their formula does.
    const bool recovered = chained && (h.options & NAME_CODE) == 0 && scope && !ReadsAsCellReference(name.name) &&
                           RenderTokenArray(rd, *layout, h.cce, formula, 0, 0, m_byteText, &m_sheetRefs) &&
                           !formula.leftOutOperand && (*layout == BIFF_80 || (h.textBytes == 0 && rd.AtEnd()));
    m_sheetRefs.SetFormulaScope(outerScope);
    const bool futureFunction = (h.options & NAME_FUNCTION) != 0 && IsFutureFunctionName(name.name);
    m_sheetRefs.AddName(CSheetReferences::Name{name.name, h.tab, recovered, futureFunction}, chained);
    if (!recovered) return true;
    name.scopeSheet = *scope;
    name.formula = std::move(formula.text);
    m_definedNames.push_back(std::move(name));
    return true;
}
