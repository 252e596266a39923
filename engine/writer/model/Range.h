#pragma once

#include <cstdint>
#include <string_view>

#include "writer/formula/FormulaCompiler.h"
#include "biff/CellValue.h"
#include "writer/model/RectangleIndex.h"

class CWorksheet;

/// A rectangle of cells of one worksheet (0-based, inclusive corners). A range is a view: it
/// stays usable only while its sheet lives.
class CRange {
public:
    CRange(CWorksheet& sheet, uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn)
        : m_sheet(&sheet),
          m_firstRow(firstRow),
          m_firstColumn(firstColumn),
          m_lastRow(lastRow),
          m_lastColumn(lastColumn) {}

    /// The value of the range's first cell; empty for a blank or unwritten cell.
    CCellValue GetValue() const;
    /// Puts value into every cell of the range. Text stays text even when it begins with
    /// "=". Throws CEngineException for a number that is not finite, an unknown error code,
    /// text the format cannot hold, or a cell of an array formula.
    void SetValue(const CCellValue& value);
    /// Puts formula text into every cell, its relative references moved for each cell as
    /// seen from the first; throws CEngineException for text that does not parse.
    void SetFormula(std::string_view text, const CCellValue& result = {});
    /// Puts one array formula over the whole range; throws as SetFormula.
    void SetFormulaArray(std::string_view text);

    CWorksheet& Sheet() const { return *m_sheet; }
    uint32_t FirstRow() const { return m_firstRow; }
    uint32_t FirstColumn() const { return m_firstColumn; }
    uint32_t LastRow() const { return m_lastRow; }
    uint32_t LastColumn() const { return m_lastColumn; }
    CellRect Rect() const { return {m_firstRow, m_firstColumn, m_lastRow, m_lastColumn}; }

private:
    /// The formula's tokens when the workbook is bound for a .xls file, where a formula
    /// those tokens cannot hold throws CEngineException; nothing for other formats.
    CompiledFormula CheckStorable(const CFormula& formula, FormulaKind kind) const;
    CWorksheet* m_sheet;
    uint32_t m_firstRow;
    uint32_t m_firstColumn;
    uint32_t m_lastRow;
    uint32_t m_lastColumn;
};
