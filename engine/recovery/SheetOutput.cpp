#include "recovery/WorkbookBuilder.h"

#include <algorithm>
#include <optional>

#include "common/EngineStrings.h"
#include "recovery/RunHost.h"

CWorkbookBuilder::CWorkbookBuilder(CRunHost& host, CWorkbookSink& sink) : m_host(host), m_sink(sink) {}

CWorkbookBuilder::~CWorkbookBuilder() = default;

bool CWorkbookBuilder::StartExcel() {
    m_bWorkbookStarted = m_bHasSheet = m_bCellsFormatted = false;
    m_xfFormats.clear();
    m_ixfe = NO_XF;
    m_cellsWritten = 0;
    m_heldCells.clear();
    m_previousPlace = m_lastPlace = m_furthestPlace = -1;
    m_strayCells = 0;
    m_runRow = 0;
    m_runCount = 0;
    m_bSinkOpen = m_sink.Open();
    return m_bSinkOpen;
}

bool CWorkbookBuilder::StartWorkbook() {
    CWorkbookProperties properties;
    properties.date1904 = m_bDate1904;
    // The recovered shared strings are most of the texts the cells will hold.
    properties.expectedTexts = m_sharedStrings.size();
    // Damaged globals that gave no XF record leave every cell with the default look; BIFF2
    // cells may give their own.
    properties.formatted = m_host.m_options.m_bFormatting && (m_formatCatalog.HasXfs() || m_bBiff2Bof);
    if (properties.formatted) {
        properties.defaultFont = m_formatCatalog.DefaultFont();
        properties.palette = m_formatCatalog.GetPalette();
    }
    if (!m_sink.StartWorkbook(properties)) return false;
    m_bWorkbookStarted = true;
    m_bCellsFormatted = properties.formatted;
    if (properties.formatted) AddRecoveredFormats();
    if (m_dateModeFound == DateModeFound::Missing)
        m_host.Notify(MSG_LOG_LINE, EngineString(STR_DATE_SYSTEM_MISSING));
    return true;
}

void CWorkbookBuilder::AddRecoveredFormats() {
    CCellFormat plain;
    plain.font = m_formatCatalog.DefaultFont();
    for (size_t xf = m_xfFormats.size(); xf < m_formatCatalog.XfCount(); ++xf) {
        const CCellFormat format = m_formatCatalog.Resolve(xf);
        // Most cells have the default look, which needs no format of its own.
        m_xfFormats.push_back(format != plain ? m_sink.AddCellFormat(format) : 0);
    }
}

void CWorkbookBuilder::ApplyCellXf(uint16_t row, uint16_t column, uint16_t xf) {
    if (xf < m_xfFormats.size() && m_xfFormats[xf] != 0) m_sink.SetCellFormat(row, column, m_xfFormats[xf]);
}

bool CWorkbookBuilder::AddSheet(const std::string& name) {
    if (!m_bSinkOpen || (!m_bWorkbookStarted && !StartWorkbook())) return false;
    return m_sink.AddSheet(name);
}

bool CWorkbookBuilder::AddListSheet(size_t index) {
    const SheetEntry& entry = m_sheetList[index];
    if (!AddSheet(entry.name)) return false;
    if (!m_host.m_options.m_bFormatting) return true;
    if (entry.visibility != SHEET_VISIBLE) m_sink.SetSheetVisibility(entry.visibility);
    // A tab's place counts only when every sheet before it was read from the intact chain.
    if (m_openingTab == entry.tab && m_sheetRefs.TabsIntact()) m_sink.SetOpeningSheet();
    return true;
}

void CWorkbookBuilder::AddSkippedListSheets(size_t until) {
    for (size_t j = size_t(std::max(m_nextListPosition, 0)); j < until; ++j) {
        const bool added = AddListSheet(j);
        m_host.Notify(MSG_SHEET_STARTED, added ? m_sink.SheetName().c_str() : "");
    }
}

void CWorkbookBuilder::StartSheet(const std::string& name, uint32_t position, bool useList) {
    // Cells held back belong to the sheet that is ending.
    if (useList) FinishCells();
    m_bHasSheet = false;
    m_bPanesFrozen = false;
    m_previousPlace = m_lastPlace = m_furthestPlace = -1;
    // Range formulas belong to one sheet of the source; a fresh sheet started for an
    // occupied cell goes on with the same source sheet and keeps them.
    if (useList) {
        // The sheet's formulas are in the layout of the workbook, or else of the BOF that
        // starts the sheet.
        m_sheetBofVersion = m_globalsBofVersion != 0 ? m_globalsBofVersion : m_lastBofVersion;
        m_sharedFormulas.clear();
        m_waitingSharedCells.clear();
        m_lastRangeCellAnchor.reset();
        m_noteObject.reset();
        m_noteTexts.clear();
    }
    std::string sheetName = name;
    std::optional<size_t> entry;  // the sheet-list entry the sheet is, when known
    if (useList) {
        // A sheet named by BUNDLEHEADER is matched by name, one found by its BOF by
        // position; positions of 512 and below cannot be a sheet's BOF and are not matched.
        size_t i = m_sheetList.size();
        if (!sheetName.empty()) {
            for (i = 0; i < m_sheetList.size() && m_sheetList[i].name != sheetName; ++i) {
            }
        } else if (position > 512) {
            for (i = 0; i < m_sheetList.size() && m_sheetList[i].position != position; ++i) {
            }
            if (i < m_sheetList.size()) sheetName = m_sheetList[i].name;
        }
        if (i < m_sheetList.size()) {
            AddSkippedListSheets(i);
            m_nextListPosition = int32_t(i + 1);
            entry = i;
        }
        if (sheetName.empty() && m_nextListPosition >= 0 && size_t(m_nextListPosition) < m_sheetList.size()) {
            entry = size_t(m_nextListPosition++);
            sheetName = m_sheetList[*entry].name;
        }
    }
    m_bHasSheet = entry ? AddListSheet(*entry) : AddSheet(sheetName);
    // The sheet's formulas find defined names as they did on the sheet the list names.
    m_sheetRefs.SetFormulaScope(m_sheetRefs.ScopeOfSheet(entry ? m_sheetList[*entry].name : sheetName));
    m_host.Notify(MSG_SHEET_STARTED, m_bHasSheet ? m_sink.SheetName().c_str() : "");
}

void CWorkbookBuilder::SaveWorkbook(const std::string& path) {
    // Names go in last: a name of one sheet needs that sheet to be there.
    if (m_bWorkbookStarted) {
        for (const CDefinedName& name : m_definedNames) m_sink.DefineName(name);
    }
    m_sink.Save(path);
}

void CWorkbookBuilder::Close() {
    if (m_runCount != 0) SendRowRunLine();
    m_bHasSheet = m_bWorkbookStarted = m_bSinkOpen = false;
    m_sink.Close();
}
