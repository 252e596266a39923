#include "writer/model/Range.h"

#include "common/EngineError.h"
#include "writer/formula/FormulaCompiler.h"
#include "writer/formula/FormulaParser.h"
#include "writer/model/Workbook.h"
#include "writer/model/Worksheet.h"

CompiledFormula CRange::CheckStorable(const CFormula& formula, FormulaKind kind) const {
    // A workbook bound for a .xls file refuses what its formula tokens cannot hold now,
    // rather than failing the whole save later; the tokens are kept for the save.
    if (m_sheet->Workbook().GetSheetSize().rows != BIFF8_SHEET_SIZE.rows) return {};
    return CompileFormula(formula, kind, &m_sheet->Workbook().SheetRanges());
}

CCellValue CRange::GetValue() const {
    m_sheet->Workbook().CheckRunning();
    return m_sheet->GetValue(m_firstRow, m_firstColumn);
}

void CRange::SetValue(const CCellValue& value) {
    m_sheet->Workbook().CheckRunning();
    m_sheet->CheckNotInArray(Rect());
    for (uint32_t r = m_firstRow; r <= m_lastRow; ++r) {
        for (uint32_t c = m_firstColumn; c <= m_lastColumn; ++c) m_sheet->StoreValue(r, c, value);
    }
}

void CRange::SetFormula(std::string_view text, const CCellValue& result) {
    // A known result belongs to one cell; over a range each cell computes its own.
    const bool oneCell = m_firstRow == m_lastRow && m_firstColumn == m_lastColumn;
    m_sheet->Workbook().CheckRunning();
    CFormula parsed = CFormulaParser::Parse(text);
    m_sheet->CheckNotInArray(Rect());
    const SheetSize size = m_sheet->Workbook().GetSheetSize();
    const auto store = [&](uint32_t r, uint32_t c, CFormula& moved) {
        MoveReferences(moved, int64_t(r) - m_firstRow, int64_t(c) - m_firstColumn, size);
        CompiledFormula tokens = CheckStorable(moved, FormulaKind::Cell);
        m_sheet->StoreFormula(r, c, PrintFormula(moved), oneCell ? result : CCellValue::Empty(), !oneCell,
                              std::move(tokens));
    };
    // Most formulas go into one cell, which takes the parsed formula itself: a copy of the
    // tree costs as much as the parse.
    if (oneCell) return store(m_firstRow, m_firstColumn, parsed);
    for (uint32_t r = m_firstRow; r <= m_lastRow; ++r) {
        for (uint32_t c = m_firstColumn; c <= m_lastColumn; ++c) {
            CFormula moved = parsed;
            store(r, c, moved);
        }
    }
}

void CRange::SetFormulaArray(std::string_view text) {
    m_sheet->Workbook().CheckRunning();
    const CFormula parsed = CFormulaParser::Parse(text);
    m_sheet->CheckNotInArray(Rect());
    CompiledFormula tokens = CheckStorable(parsed, FormulaKind::Array);
    // The names are numbered only when the workbook is saved, and an array that cannot be
    // compiled then would have no cells left to keep its results.
    if (tokens.usesNames) throw CEngineException("an array formula using a defined name cannot be saved as .xls");
    m_sheet->StoreArrayFormula({Rect(), PrintFormula(parsed), std::move(tokens), {}, {}});
}
