/*
 * Keeps the in-process application's visibility, its open workbooks and whether it has quit; each
 * operation first calls CheckRunning, so after Quit they throw CEngineException.
 */
#include "writer/model/Application.h"

#include "common/EngineError.h"

void CApplication::SetVisible(bool visible) {
    CheckRunning();
    m_bVisible = visible;
}

CWorkbook& CApplication::AddWorkbook() {
    CheckRunning();
    m_workbooks.push_back(std::make_unique<CWorkbook>(*this));
    return *m_workbooks.back();
}

void CApplication::Quit() {
    CheckRunning();
    m_bQuit = true;
}

void CApplication::CheckRunning() const {
    if (m_bQuit) throw CEngineException("the spreadsheet application has quit");
}

std::unique_ptr<CApplication> StartApplication() {
    return std::make_unique<CApplication>();
}
