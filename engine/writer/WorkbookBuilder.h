#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "writer/Application.h"

class CRepairRun;

/// The engine object of one run that holds the recovered model and the connection to the
/// spreadsheet application; the record handlers are its operations.
class CWorkbookBuilder {
public:
    explicit CWorkbookBuilder(CRepairRun& run);
    ~CWorkbookBuilder();
    CWorkbookBuilder(const CWorkbookBuilder&) = delete;
    CWorkbookBuilder& operator=(const CWorkbookBuilder&) = delete;

    // ---- Writer side ----------------------------------------------------------------
    /// Starts a hidden application and clears the output state. False when it cannot start.
    bool StartExcel();
    /// Saves the new workbook under path; nothing when no sheet was started. Errors throw.
    void SaveWorkbook(const std::string& path);
    /// Sends the pending row-run line, releases the workbook and quits the application.
    void Close();
    /// Successful cell and range writes of this run.
    uint32_t CellsWritten() const { return m_cellsWritten; }

private:
    CRepairRun& m_run;
    std::unique_ptr<CApplication> m_application;
    uint32_t m_cellsWritten = 0;
};
