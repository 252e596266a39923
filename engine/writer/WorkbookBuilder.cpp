#include "writer/WorkbookBuilder.h"

#include <algorithm>

#include "common/EngineError.h"
#include "common/EngineStrings.h"
#include "recovery/RunHost.h"

namespace {
constexpr size_t SAVE_RESERVE_BYTES = 16 << 20;
}  // namespace

CWorkbookBuilder::CWorkbookBuilder(CRunHost& host) : m_host(host) {}

CWorkbookBuilder::~CWorkbookBuilder() = default;

void CWorkbookBuilder::SetOutputPath(const std::string& path) { m_outputSize = SheetSizeForPath(path); }

bool CWorkbookBuilder::StartExcel() {
    if (!m_saveReserve.Hold(SAVE_RESERVE_BYTES)) return false;
    try {
        m_application = m_host.LaunchApplication();
        if (!m_application) return false;
        m_application->SetVisible(false);
        m_workbook = nullptr;
        m_currentSheet = nullptr;
        m_cellsWritten = 0;
        m_heldCells.clear();
        m_previousPlace = m_lastPlace = m_furthestPlace = -1;
        m_strayCells = 0;
        m_runRow = 0;
        m_runCount = 0;
        return true;
    } catch (...) {
        m_application.reset();
        return false;
    }
}

CWorksheet* CWorkbookBuilder::AddSheet(const std::string& name) {
    if (!m_application) return nullptr;
    CWorksheet* sheet = nullptr;
    try {
        if (m_workbook == nullptr) {
            m_workbook = &m_application->AddWorkbook();
            m_workbook->SetSheetSize(m_outputSize);
            TakeDateSystem();
            // The recovered shared strings are most of the texts the cells will hold.
            m_workbook->ReserveTexts(m_sharedStrings.size());
            sheet = &m_workbook->Worksheets(1);
        } else {
            sheet = &m_workbook->AddWorksheet(m_workbook->ActiveSheet());
        }
        if (!name.empty()) sheet->SetName(name);
    } catch (const CEngineException&) {
        // A refused name leaves the sheet with the name the application gave it.
    }
    return sheet;
}

void CWorkbookBuilder::TakeDateSystem() {
    // Dates are serial numbers counted from the workbook's epoch; the numbers stay as they
    // are (formulas and cached results depend on them), the workbook keeps the epoch.
    m_workbook->SetDate1904(m_bDate1904);
    if (m_dateModeFound == DateModeFound::Missing)
        m_host.Notify(MSG_LOG_LINE, EngineString(STR_DATE_SYSTEM_MISSING));
}

std::string CWorkbookBuilder::GetSheetName(const CWorksheet* sheet) const {
    if (sheet == nullptr) return {};
    try {
        return sheet->GetName();
    } catch (const CEngineException&) {
        return {};
    }
}

void CWorkbookBuilder::AddSkippedListSheets(size_t until) {
    for (size_t j = size_t(std::max(m_nextListPosition, 0)); j < until; ++j) {
        const CWorksheet* skipped = AddSheet(m_sheetList[j].name);
        m_host.Notify(MSG_SHEET_STARTED, GetSheetName(skipped).c_str());
    }
}

void CWorkbookBuilder::StartSheet(const std::string& name, uint32_t position, bool useList) {
    // Cells held back belong to the sheet that is ending.
    if (useList) FinishCells();
    m_currentSheet = nullptr;
    m_previousPlace = m_lastPlace = m_furthestPlace = -1;
    // Range formulas belong to one sheet of the source; a fresh sheet started for an
    // occupied cell goes on with the same source sheet and keeps them.
    if (useList) {
        m_sharedFormulas.clear();
        m_waitingSharedCells.clear();
        m_lastRangeCellAnchor.reset();
    }
    std::string sheetName = name;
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
        }
        if (sheetName.empty() && m_nextListPosition >= 0 && size_t(m_nextListPosition) < m_sheetList.size()) {
            sheetName = m_sheetList[size_t(m_nextListPosition++)].name;
        }
    }
    m_currentSheet = AddSheet(sheetName);
    m_host.Notify(MSG_SHEET_STARTED, GetSheetName(m_currentSheet).c_str());
}

void CWorkbookBuilder::SaveWorkbook(const std::string& path) {
    m_saveReserve.Release();
    if (m_workbook != nullptr) m_workbook->SaveAs(path);
}

void CWorkbookBuilder::Close() {
    if (m_runCount != 0) SendRowRunLine();
    m_currentSheet = nullptr;
    m_workbook = nullptr;
    if (m_application) m_application->Quit();
    m_application.reset();
}
