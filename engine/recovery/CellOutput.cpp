#include "recovery/WorkbookBuilder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "biff/ErrorCodes.h"
#include "biff/NumberText.h"
#include "common/EngineStrings.h"
#include "common/Utf8.h"
#include "recovery/RunHost.h"

namespace {

constexpr size_t PREVIEW_CHARS = 6;

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

/// The cell report's preview of a value: its text, trimmed, then cut to six characters.
std::string Preview(const CCellValue& value) {
    switch (value.kind) {
        case CCellValue::VT_R8: {
            std::array<char, GENERAL_NUMBER_TEXT_SIZE> digits{};
            // A number's text is ASCII: its characters are its bytes.
            return std::string(GeneralNumberText(value.number, digits).substr(0, PREVIEW_CHARS));
        }
        case CCellValue::VT_BSTR:
            return std::string(FirstCharacters(Trim(value.text), PREVIEW_CHARS));
        case CCellValue::VT_ERROR:
            return std::string(FirstCharacters(ErrorValueText(value.error), PREVIEW_CHARS));
        case CCellValue::VT_BOOL:
            return value.boolean ? "TRUE" : "FALSE";
        case CCellValue::VT_EMPTY:
            break;
    }
    return {};
}

}  // namespace

void CWorkbookBuilder::AdvanceRowRun(uint16_t row) {
    if (row == m_runRow) {
        ++m_runCount;
        return;
    }
    if (m_runCount != 0) SendRowRunLine();
    m_runRow = row;
    m_runCount = 1;
}

void CWorkbookBuilder::SendRowRunLine() {
    char line[128];
    std::snprintf(line, sizeof line, EngineString(STR_ADD_CELLS_AT_ROW),
                  static_cast<unsigned long>(m_runCount), int(m_runRow) + 1);
    m_host.Notify(MSG_LOG_LINE, line);
}

void CWorkbookBuilder::ReportCell(uint32_t row, uint32_t column, const char* preview) const {
    const RuvexCellReport report{row + 1, column + 1, preview};
    m_host.Notify(MSG_CELL_WRITTEN, &report);
}

void CWorkbookBuilder::ReportRange(const CellRect& rect, const char* preview) const {
    // One report moved from cell to cell: a range can hold millions of cells.
    RuvexCellReport report{0, 0, preview};
    for (uint32_t r = rect.firstRow; r <= rect.lastRow; ++r) {
        report.row = r + 1;
        for (uint32_t c = rect.firstColumn; c <= rect.lastColumn; ++c) {
            report.column = c + 1;
            m_host.Notify(MSG_CELL_WRITTEN, &report);
        }
    }
}

bool CWorkbookBuilder::Collides(uint16_t row, uint16_t column) const {
    // A shared formula's range may cover cells that hold formulas of their own; such a
    // cell's own record replaces the spread formula.
    // Cells mostly arrive in the order a sheet stores them: one past every place written
    // so far is free without a look.
    if (PlaceKey(row, column) > m_furthestPlace) return false;
    return m_bHasSheet && !m_sink.IsCellEmpty(row, column) && !m_sink.IsSpreadCell(row, column);
}

bool CWorkbookBuilder::SetCell(uint16_t row, uint16_t column, const CCellValue& value, bool isFormula,
                               const CCellValue& cachedResult) {
    if (!m_bHasSheet) return false;
    if (isFormula && value.kind == CCellValue::VT_BSTR) return m_sink.SetFormula(row, column, value.text, cachedResult);
    return m_sink.SetValue(row, column, value);
}

bool CWorkbookBuilder::WriteCell(uint16_t row, uint16_t column, uint16_t xf, const CCellValue& value,
                                 bool isFormula, const CCellValue& cachedResult) {
    AdvanceRowRun(row);
    if (!SetCell(row, column, value, isFormula, cachedResult)) return false;
    ApplyCellXf(row, column, xf);
    ReportCell(row, column, Preview(value).c_str());
    ++m_cellsWritten;
    m_previousPlace = m_lastPlace;
    m_lastPlace = PlaceKey(row, column);
    m_furthestPlace = std::max(m_furthestPlace, m_lastPlace);
    return true;
}

namespace {
/// Cells looked at after a colliding one before deciding what it was.
constexpr size_t FOLLOWERS_TO_JUDGE = 4;
}  // namespace

bool CWorkbookBuilder::PutCell(uint16_t row, uint16_t column, uint16_t xf, const CCellValue& value,
                               bool isFormula, const CCellValue& cachedResult) {
    if (!m_bHasSheet) StartSheet({}, 0, false);
    const bool collides = Collides(row, column);
    if (m_heldCells.empty() && !collides) return WriteCell(row, column, xf, value, isFormula, cachedResult);
    // Cells go through a sheet in row order: a cell before the last one written starts
    // over, as the next sheet's cells do when its start was lost. One that falls between
    // the last two goes on from the one before the last: the last jumped ahead, as a cell
    // whose row number was damaged does.
    const int64_t place = PlaceKey(row, column);
    const bool before = place <= m_lastPlace && (m_previousPlace < 0 || place <= m_previousPlace);
    m_heldCells.push_back({row, column, xf, value, isFormula, cachedResult, collides || before});
    if (m_heldCells.size() > FOLLOWERS_TO_JUDGE) ResolveHeldCells();
    return true;
}

void CWorkbookBuilder::ResolveHeldCells() {
    if (m_heldCells.empty()) return;
    std::vector<CHeldCell> held = std::move(m_heldCells);
    m_heldCells.clear();
    size_t restarting = 0;
    for (size_t i = 1; i < held.size(); ++i) restarting += held[i].restarts ? 1 : 0;
    const bool lostSheetStart = restarting * 2 > held.size() - 1;
    if (lostSheetStart) {
        // The sheet keeps the name the application gives it: taking the next name of the
        // sheet list would rename every later sheet of a scan that finds sheets by order
        // alone, if the cells only looked like another sheet's.
        StartSheet({}, 0, false);
    } else {
        // The colliding cell was a record misread in damaged bytes; the sheet goes on.
        ++m_strayCells;
        held.erase(held.begin());
    }
    for (const CHeldCell& cell : held)
        PutCell(cell.row, cell.column, cell.xf, cell.value, cell.isFormula, cell.cachedResult);
}

void CWorkbookBuilder::FinishCells() {
    // Each round writes or drops at least one held cell, so this ends.
    while (!m_heldCells.empty()) ResolveHeldCells();
}

bool CWorkbookBuilder::NoteRangeCellResult(uint16_t row, uint16_t column, uint16_t xf, const CCellValue& result) {
    if (!m_bHasSheet || !m_sink.SetArrayCellResult(row, column, result)) return false;
    ApplyCellXf(row, column, xf);
    return true;
}

bool CWorkbookBuilder::PutRangeFormula(uint16_t firstRow, uint16_t firstColumn, uint16_t lastRow,
                                       uint16_t lastColumn, const std::string& formula, bool isArray) {
    if (!m_bHasSheet) StartSheet({}, 0, false);
    const CellRect rect{std::min(firstRow, lastRow), std::min(firstColumn, lastColumn), std::max(firstRow, lastRow),
                        std::max(firstColumn, lastColumn)};
    if (m_bHasSheet && m_sink.IsRangeOccupied(rect)) StartSheet({}, 0, false);
    char line[160];
    std::snprintf(line, sizeof line, EngineString(STR_ADD_FORMULAS_RANGE), int(firstRow) + 1,
                  int(firstColumn) + 1, int(lastRow) + 1, int(lastColumn) + 1);
    m_host.Notify(MSG_LOG_LINE, line);
    if (!m_bHasSheet || !m_sink.SetRangeFormula(rect, formula, isArray)) return false;
    m_furthestPlace = std::max(m_furthestPlace, PlaceKey(uint16_t(rect.lastRow), uint16_t(rect.lastColumn)));
    ReportRange(rect, std::string(FirstCharacters(formula, PREVIEW_CHARS)).c_str());
    ++m_cellsWritten;
    return true;
}
