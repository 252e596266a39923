/*
 * Drives a CApplication as the destination of a converted workbook. Open starts it hidden,
 * StartWorkbook creates one workbook sized for the output path, AddSheet makes each sheet current,
 * and the setters write cells, formats and sheet settings into that sheet. Save writes the file,
 * and Close quits and drops the application. The workbook and sheet are plain pointers into
 * objects reached through the application, cleared whenever these are replaced or ended. Setters
 * return false when there is no current sheet, the target lies outside the sheet size, or a
 * CEngineException refuses them; other exceptions reach the caller.
 */
#include "writer/ApplicationSink.h"

#include "common/EngineError.h"

namespace {
// Bytes held from Open until Save, so the save can draw on them: 16 << 20 is 16 MiB.
constexpr size_t SAVE_RESERVE_BYTES = 16 << 20;
}  // namespace

CApplicationSink::CApplicationSink(ApplicationFactory startApplication)
    : m_startApplication(std::move(startApplication)) {}

CApplicationSink::~CApplicationSink() = default;

// Only the size is kept; it reaches a workbook in StartWorkbook, so this must come before that
// call.
void CApplicationSink::SetOutputPath(const std::string& path) { m_outputSize = SheetSizeForPath(path); }

bool CApplicationSink::Open() {
    // Without the reserve the application is not started at all.
    if (!m_saveReserve.Hold(SAVE_RESERVE_BYTES)) return false;
    // Any exception from the factory, not only CEngineException, becomes a failed open.
    try {
        m_application = m_startApplication ? m_startApplication() : nullptr;
        if (!m_application) return false;
        m_application->SetVisible(false);
        // A new application holds none of the earlier workbook or sheet.
        m_workbook = nullptr;
        m_currentSheet = nullptr;
        return true;
    } catch (...) {
        m_application.reset();
        return false;
    }
}

bool CApplicationSink::StartWorkbook(const CWorkbookProperties& properties) {
    if (!m_application) return false;
    try {
        m_workbook = &m_application->AddWorkbook();
        // FitsSheet and SetColumnWidth later test against this size.
        m_workbook->SetSheetSize(m_outputSize);
        // Dates are serial numbers counted from the workbook's epoch; the numbers stay as
        // they are (formulas and cached results depend on them), the workbook keeps the epoch.
        m_workbook->SetDate1904(properties.date1904);
        m_workbook->ReserveTexts(properties.expectedTexts);
        if (properties.formatted) {
            m_workbook->SetDefaultFont(properties.defaultFont);
            m_workbook->SetPalette(properties.palette);
        }
        m_currentSheet = nullptr;
        m_firstSheetUnused = true;
        return true;
    } catch (const CEngineException&) {
        m_workbook = nullptr;
        return false;
    }
}

bool CApplicationSink::AddSheet(const std::string& name) {
    if (m_workbook == nullptr) return false;
    m_currentSheet = nullptr;
    try {
        // A new workbook comes with its first sheet.
        if (m_firstSheetUnused) {
            m_firstSheetUnused = false;
            m_currentSheet = &m_workbook->Worksheets(1);
        } else {
            m_currentSheet = &m_workbook->AddWorksheet(m_workbook->ActiveSheet());
        }
        // A throw from SetName comes after the sheet is set, so the call still returns true; a
        // throw while getting the sheet returns false.
        if (!name.empty()) m_currentSheet->SetName(name);
    } catch (const CEngineException&) {
        // A refused name leaves the sheet with the name the application gave it.
    }
    return m_currentSheet != nullptr;
}

std::string CApplicationSink::SheetName() const {
    if (m_currentSheet == nullptr) return {};
    try {
        return m_currentSheet->GetName();
    } catch (const CEngineException&) {
        return {};
    }
}

void CApplicationSink::Save(const std::string& path) {
    // Released before SaveAs, whether or not a workbook exists.
    m_saveReserve.Release();
    if (m_workbook != nullptr) m_workbook->SaveAs(path);
}

void CApplicationSink::Close() {
    // Both pointers refer to objects reached through the application, so they are dropped before
    // it goes.
    m_currentSheet = nullptr;
    m_workbook = nullptr;
    if (m_application) m_application->Quit();
    m_application.reset();
}

bool CApplicationSink::IsCellEmpty(uint32_t row, uint32_t column) const {
    if (m_currentSheet == nullptr) return true;
    try {
        // Rows and columns here are 0-based and Cells is 1-based: row 0, column 0 is Cells(1, 1).
        // Widening to int64_t keeps the largest uint32_t from wrapping to 0 when 1 is added.
        return m_currentSheet->Cells(int64_t(row) + 1, int64_t(column) + 1).GetValue().kind ==
               CCellValue::VT_EMPTY;
    } catch (const CEngineException&) {
        return true;  // a cell that cannot be read does not force a fresh sheet
    }
}

bool CApplicationSink::IsSpreadCell(uint32_t row, uint32_t column) const {
    return m_currentSheet != nullptr && m_currentSheet->IsSpreadFormula(row, column);
}

bool CApplicationSink::IsRangeOccupied(const CellRect& rect) const {
    if (m_currentSheet == nullptr) return false;
    try {
        // CheckRunning can throw CEngineException, which the catch turns into false like a failed
        // read.
        m_currentSheet->Workbook().CheckRunning();
        return m_currentSheet->IsAnyCellFilled(rect);
    } catch (const CEngineException&) {
        return false;  // a sheet that cannot be read does not force a fresh one
    }
}

bool CApplicationSink::SetValue(uint32_t row, uint32_t column, const CCellValue& value) {
    if (m_currentSheet == nullptr) return false;
    try {
        m_currentSheet->Cells(int64_t(row) + 1, int64_t(column) + 1).SetValue(value);
        return true;
    } catch (const CEngineException&) {
        return false;  // refused; running out of memory, though, ends the run
    }
}

bool CApplicationSink::SetFormula(uint32_t row, uint32_t column, const std::string& formula,
                                  const CCellValue& cachedResult) {
    if (m_currentSheet == nullptr) return false;
    try {
        m_currentSheet->Cells(int64_t(row) + 1, int64_t(column) + 1).SetFormula(formula, cachedResult);
        return true;
    } catch (const CEngineException&) {
        return false;  // refused; running out of memory, though, ends the run
    }
}

bool CApplicationSink::SetRangeFormula(const CellRect& rect, const std::string& formula, bool isArray) {
    if (m_currentSheet == nullptr) return false;
    try {
        const CRange first = m_currentSheet->Cells(int64_t(rect.firstRow) + 1, int64_t(rect.firstColumn) + 1);
        const CRange last = m_currentSheet->Cells(int64_t(rect.lastRow) + 1, int64_t(rect.lastColumn) + 1);
        CRange range = m_currentSheet->Range(first, last);
        if (isArray) {
            range.SetFormulaArray(formula);
        } else {
            range.SetFormula(formula);
        }
        return true;
    } catch (const CEngineException&) {
        return false;  // refused; running out of memory, though, ends the run
    }
}

bool CApplicationSink::SetArrayCellResult(uint32_t row, uint32_t column, const CCellValue& result) {
    if (m_currentSheet == nullptr) return false;
    // An empty result writes nothing and only reports whether an array formula covers that cell.
    if (result.kind == CCellValue::VT_EMPTY) return m_currentSheet->FindArray(row, column) != nullptr;
    return m_currentSheet->SetFormulaResult(row, column, result);
}

bool CApplicationSink::DefineName(const CDefinedName& name) {
    if (m_workbook == nullptr) return false;
    try {
        m_workbook->DefineName(name);
        return true;
    } catch (const CEngineException&) {
        return false;  // refused; running out of memory, though, ends the run
    }
}

uint16_t CApplicationSink::AddCellFormat(const CCellFormat& format) {
    return m_workbook != nullptr ? m_workbook->AddFormat(format) : 0;
}

bool CApplicationSink::SetCellFormat(uint32_t row, uint32_t column, uint16_t format) {
    if (m_currentSheet == nullptr || m_workbook == nullptr || format > m_workbook->FormatCount()) return false;
    return m_currentSheet->SetCellFormat(row, column, format);
}

bool CApplicationSink::SetColumnWidth(uint16_t first, uint16_t last, uint16_t width, bool hidden) {
    if (m_currentSheet == nullptr || first > last || last >= m_workbook->GetSheetSize().columns) return false;
    m_currentSheet->SetColumnWidth({first, last, width, hidden});
    return true;
}

bool CApplicationSink::AddMergedRange(const CellRect& rect) {
    if (m_currentSheet == nullptr || !FitsSheet(rect)) return false;
    return m_currentSheet->AddMergedRange(rect);
}

bool CApplicationSink::AddComment(const CCellComment& comment) {
    // A comment is checked as the one-cell rectangle at its own cell.
    if (m_currentSheet == nullptr || !FitsSheet({comment.row, comment.column, comment.row, comment.column})) return false;
    return m_currentSheet->AddComment(comment);
}

bool CApplicationSink::AddHyperlink(const CHyperlink& link) {
    if (m_currentSheet == nullptr || !FitsSheet(link.range)) return false;
    return m_currentSheet->AddHyperlink(link);
}

bool CApplicationSink::SetRowHeight(uint32_t row, uint16_t height, bool hidden) {
    // Only the row is checked, through a one-cell rectangle in column 0.
    if (m_currentSheet == nullptr || !FitsSheet({row, 0, row, 0})) return false;
    m_currentSheet->SetRowHeight({row, height, hidden});
    return true;
}

bool CApplicationSink::SetDefaultColumnWidth(uint16_t characters) {
    if (m_currentSheet == nullptr || characters == 0 || characters > COLUMN_CHARACTERS_MOST) return false;
    // Copy, change one field and write back, so the defaults set by the neighbouring setters stay
    // as they were.
    CSheetDefaults defaults = m_currentSheet->Defaults();
    defaults.columnCharacters = characters;
    m_currentSheet->SetDefaults(defaults);
    return true;
}

bool CApplicationSink::SetStandardColumnWidth(uint16_t width) {
    // The bound is COLUMN_CHARACTERS_MOST times 256, the character limit of SetDefaultColumnWidth
    // scaled by 256.
    if (m_currentSheet == nullptr || width == 0 || width > COLUMN_CHARACTERS_MOST * 256) return false;
    CSheetDefaults defaults = m_currentSheet->Defaults();
    defaults.standardWidth = width;
    m_currentSheet->SetDefaults(defaults);
    return true;
}

bool CApplicationSink::SetDefaultRowHeight(uint16_t height, bool unusedHidden) {
    if (m_currentSheet == nullptr || height == 0 || height > ROW_TWIPS_MOST) return false;
    CSheetDefaults defaults = m_currentSheet->Defaults();
    defaults.rowHeight = height;
    // unusedHidden is stored with the height in the same defaults update.
    defaults.unusedRowsHidden = unusedHidden;
    m_currentSheet->SetDefaults(defaults);
    return true;
}

bool CApplicationSink::FreezePanes(uint32_t rows, uint32_t columns) {
    // The split point must itself lie inside the sheet: on a sheet of 65536 rows, rows may be at
    // most 65535.
    if (m_currentSheet == nullptr || !FitsSheet({0, 0, rows, columns})) return false;
    m_currentSheet->FreezePanes(rows, columns);
    return true;
}

bool CApplicationSink::SetSheetVisibility(SheetVisibility visibility) {
    if (m_currentSheet == nullptr || visibility > SHEET_VERY_HIDDEN) return false;
    // The first sheet is the one the workbook opens on, which must show.
    if (&m_workbook->SheetAt(0) == m_currentSheet && visibility != SHEET_VISIBLE) return false;
    m_currentSheet->SetVisibility(visibility);
    return true;
}

bool CApplicationSink::SetOpeningSheet() {
    // The opening sheet must be visible, the same rule SetSheetVisibility keeps for the first
    // sheet.
    if (m_currentSheet == nullptr || m_currentSheet->Visibility() != SHEET_VISIBLE) return false;
    m_workbook->SetOpeningSheet(*m_currentSheet);
    return true;
}

bool CApplicationSink::SetTabColour(uint16_t colour) {
    // Only palette indices from PALETTE_FIRST to PALETTE_FIRST + PALETTE_SIZE - 1 are taken.
    if (m_currentSheet == nullptr || colour < PALETTE_FIRST || colour >= PALETTE_FIRST + PALETTE_SIZE) return false;
    m_currentSheet->SetTabColour(colour);
    return true;
}

// Checks both orderings and that the last row and column fall below the workbook's sheet size. It
// reads m_workbook without a null test; each caller tests m_currentSheet first.
bool CApplicationSink::FitsSheet(const CellRect& rect) const {
    const SheetSize size = m_workbook->GetSheetSize();
    return rect.firstRow <= rect.lastRow && rect.firstColumn <= rect.lastColumn && rect.lastRow < size.rows &&
           rect.lastColumn < size.columns;
}
