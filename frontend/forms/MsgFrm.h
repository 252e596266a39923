#pragma once

#include <memory>

#include <QDialog>

class QTabWidget;

namespace Ui {
class TMsgForm;
}

/// The result message after a successful single repair, from which the report of the
/// recovered cells opens.
class TMsgForm : public QDialog {
    Q_OBJECT

  public:
    /// Shows message with the hint on the report; reportPages stays the caller's (may be null).
    TMsgForm(QWidget* owner, const QString& message, const QString& sourceFile, QTabWidget* reportPages);
    ~TMsgForm() override;

    /// Places the message, icon and buttons for the screen's pixels per inch.
    void LayOut(int pixelsPerInch);

  public slots:
    /// Opens the report dialog over the run's pages, or says there is nothing to show.
    void btnReportClick();

  private:
    std::unique_ptr<Ui::TMsgForm> ui;
    QString FSourceFile;
    QTabWidget* FReportPages;
};
