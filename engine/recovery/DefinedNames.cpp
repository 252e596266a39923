#include <string_view>

#include "biff/NameRecord.h"
#include "recovery/FieldRead.h"
#include "recovery/FormulaRender.h"
#include "recovery/RecordReader.h"
#include "recovery/WorkbookBuilder.h"

namespace {

/// The fixed fields in front of a BIFF8 NAME record's name.
struct NameHeader {
    uint16_t options = 0;
    uint8_t length = 0;
    uint16_t cce = 0;
    uint16_t tab = 0;
};

bool ReadNameHeader(CRecordReader& rd, NameHeader& h) {
    uint8_t key = 0;
    uint16_t reserved = 0;
    return rd.U16(h.options) && rd.U8(key) && rd.U8(h.length) && rd.U16(h.cce) && rd.U16(reserved) &&
           rd.U16(h.tab) && rd.Skip(4, SPAN_SPLIT);
}

/// The name's characters: BIFF8's option byte is 0 or 1 here, which tells its layout from
/// BIFF5's, whose name begins with a character at once. A built-in name keeps a code.
bool ReadNameText(CRecordReader& rd, const NameHeader& h, std::string& text) {
    uint8_t option = 0;
    rd.PushPosition();
    const bool peeked = rd.U8(option);
    rd.PopPosition();
    if (!peeked || option > 1 || h.length == 0 || !ReadUnicodeChars(rd, h.length, text)) return false;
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
    if (!ReadNameHeader(rd, h) || !ReadNameText(rd, h, name.name)) {
        // The names after this one can no longer be counted.
        m_sheetRefs.AddName(std::nullopt, false);
        return false;
    }
    name.hidden = (h.options & NAME_HIDDEN) != 0;
    name.builtIn = (h.options & NAME_BUILT_IN) != 0;
    RenderedFormula formula;
    const std::optional<std::string> scope =
        h.tab == 0 ? std::optional<std::string>("") : m_sheetRefs.TabName(uint16_t(h.tab - 1));
    const bool recovered = chained && (h.options & NAME_CODE) == 0 && scope && !ReadsAsCellReference(name.name) &&
                           RenderTokenArray(rd, BIFF_80, h.cce, formula, 0, 0, m_byteText, &m_sheetRefs) &&
                           !formula.leftOutOperand;
    if (!recovered) {
        m_sheetRefs.AddName(std::nullopt, chained);
        return true;
    }
    m_sheetRefs.AddName(name.name, chained);
    name.scopeSheet = *scope;
    name.formula = std::move(formula.text);
    m_definedNames.push_back(std::move(name));
    return true;
}
