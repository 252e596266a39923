/*
 * Shows the run's report pages inside a dialog: the constructor lends the tab widget to the
 * dialog, and the destructor detaches it so the pages outlive the dialog.
 */
#include "ReportFrm.h"

#include <QFileInfo>
#include <QTabWidget>

#include "Pictures.h"
#include "StringTable.h"
#include "ui_ReportFrm.h"

TReportForm::TReportForm(QWidget* owner, QTabWidget* reportPages, const QString& sourceFile)
    : QDialog(owner), ui(std::make_unique<Ui::TReportForm>()), FReportPages(reportPages) {
    ui->setupUi(this);
    SetUpDialog(this, LoadStr(SID_RECOVERED_WORKBOOK), false);
    ui->imgBackground->setPixmap(Picture(QStringLiteral("report")));
    ui->labTitle->setText(LoadStr(SID_RECOVERED_IN_FILE).arg(QFileInfo(sourceFile).fileName()));
    ui->btnClose->setText(LoadStr(SID_CLOSE));
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Without pages, the dialog shows only its title and Close button.
    if (FReportPages == nullptr) return;
    ui->layPages->addWidget(FReportPages);
    FReportPages->setTabPosition(QTabWidget::South);
    for (int i = 0; i < FReportPages->count(); ++i) FReportPages->setTabVisible(i, true);
    FReportPages->show();
}

TReportForm::~TReportForm() {
    if (FReportPages == nullptr) return;
    FReportPages->hide();
    ui->layPages->removeWidget(FReportPages);
    // Detaching here, before the QDialog base destructor runs, keeps that destructor from deleting
    // the pages along with its other children.
    FReportPages->setParent(nullptr);
}
