#pragma once

#include <functional>
#include <memory>

/// The engine's in-process spreadsheet application, which stands where a desktop
/// spreadsheet program would be driven by automation.
class CApplication {
public:
    virtual ~CApplication() = default;
    /// Shows or hides the application; it has no window, so this is only remembered.
    void SetVisible(bool visible) { m_bVisible = visible; }
    bool IsVisible() const { return m_bVisible; }
    /// Ends the application; later calls on it fail.
    void Quit() { m_bQuit = true; }
    bool HasQuit() const { return m_bQuit; }

private:
    bool m_bVisible = true;
    bool m_bQuit = false;
};

/// Starts an application instance; null when it cannot be started.
using ApplicationFactory = std::function<std::unique_ptr<CApplication>()>;

/// Starts the engine's own application.
std::unique_ptr<CApplication> StartApplication();
