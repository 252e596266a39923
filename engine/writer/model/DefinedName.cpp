/*
 * Adds a workbook's defined names, refusing an unknown scope sheet or a second name with the same
 * text in the same scope.
 */
#include <algorithm>

#include "common/EngineError.h"
#include "common/Utf8.h"
#include "writer/model/Workbook.h"

void CWorkbook::DefineName(CDefinedName name) {
    CheckRunning();
    // An empty scope stands for the whole workbook and skips the sheet check. IsNameUsed with no
    // excluded sheet asks whether any sheet bears this name.
    if (!name.scopeSheet.empty() && !IsNameUsed(name.scopeSheet, nullptr))
        throw CEngineException("name refused: no sheet is named " + name.scopeSheet);
    // Text and scope both compare ignoring case, so "Total" scoped to "Sheet1" repeats "TOTAL"
    // scoped to "sheet1".
    const bool taken = std::ranges::any_of(m_names, [&](const CDefinedName& n) {
        return EqualIgnoringCase(n.name, name.name) && EqualIgnoringCase(n.scopeSheet, name.scopeSheet);
    });
    if (taken) throw CEngineException("name refused: " + name.name + " is defined twice");
    m_names.push_back(std::move(name));
}
