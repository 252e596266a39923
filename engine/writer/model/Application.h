#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "writer/model/Range.h"
#include "writer/model/Workbook.h"
#include "writer/model/Worksheet.h"

/// The engine's in-process spreadsheet application, which stands where a desktop
/// spreadsheet program would be driven by automation. Its operations raise
/// CEngineException where that program would raise an automation error; once it has quit,
/// every operation on it and on its workbooks fails.
class CApplication {
public:
    virtual ~CApplication() = default;
    /// Shows or hides the application; it has no window, so this is only remembered.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_bVisible; }
    /// Workbooks.Add: a new workbook holding one worksheet.
    CWorkbook& AddWorkbook();
    /// Number of open workbooks.
    size_t WorkbookCount() const { return m_workbooks.size(); }
    /// Ends the application; later calls on it fail.
    void Quit();
    bool HasQuit() const { return m_bQuit; }
    /// Throws CEngineException once the application has quit.
    void CheckRunning() const;

private:
    bool m_bVisible = true;
    bool m_bQuit = false;
    std::vector<std::unique_ptr<CWorkbook>> m_workbooks;
};

/// Starts an application instance; null when it cannot be started.
using ApplicationFactory = std::function<std::unique_ptr<CApplication>()>;

/// Starts the engine's own application.
std::unique_ptr<CApplication> StartApplication();
