#pragma once

#include <memory>

#include <QDialog>

class QTabWidget;

namespace Ui {
class TReportForm;
}

/// The report of the recovered cells: borrows the run's pages for as long as it is open and
/// gives them back when it goes.
class TReportForm : public QDialog {
    Q_OBJECT

  public:
    /// Shows reportPages (may be null) under a title that names the source file.
    TReportForm(QWidget* owner, QTabWidget* reportPages, const QString& sourceFile);
    /// Hands the pages back to their owner, the main window, unharmed.
    ~TReportForm() override;

  private:
    std::unique_ptr<Ui::TReportForm> ui;
    QTabWidget* FReportPages;
};
