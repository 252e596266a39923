#include "writer/WorkbookBuilder.h"

#include "entry/RepairRun.h"

CWorkbookBuilder::CWorkbookBuilder(CRepairRun& run) : m_run(run) {}

CWorkbookBuilder::~CWorkbookBuilder() = default;

bool CWorkbookBuilder::StartExcel() {
    try {
        m_application = m_run.m_services.startApplication ? m_run.m_services.startApplication() : nullptr;
        if (!m_application) return false;
        m_application->SetVisible(false);
        m_cellsWritten = 0;
        return true;
    } catch (...) {
        m_application.reset();
        return false;
    }
}

void CWorkbookBuilder::StartSheet(const std::string&, uint32_t, bool) {}

void CWorkbookBuilder::SaveWorkbook(const std::string&) {}

void CWorkbookBuilder::Close() {
    if (m_application) m_application->Quit();
    m_application.reset();
}
