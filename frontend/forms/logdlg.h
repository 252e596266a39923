#pragma once

#include <QFileDialog>

class QCheckBox;

/// The save dialog of the repair log, with a check box below the standard controls that asks
/// for the system information report; the box starts checked and keeps the user's choice for
/// as long as the dialog object lives.
class TSaveLogDialog : public QFileDialog {
    Q_OBJECT
    Q_PROPERTY(bool IncludeSysInfo READ IncludeSysInfo WRITE SetIncludeSysInfo)

  public:
    explicit TSaveLogDialog(QWidget* parent = nullptr);

    bool IncludeSysInfo() const;
    void SetIncludeSysInfo(bool value);
    /// Runs the dialog; returns whether the user confirmed a file name.
    bool Execute();

  private:
    QCheckBox* SystemInfoCheckBox;
};

/// Writes lines to path, each ended by CR LF, in one step: a file that cannot be written
/// leaves nothing behind. Returns false when it cannot be written.
bool SaveLines(const QStringList& lines, const QString& path);
