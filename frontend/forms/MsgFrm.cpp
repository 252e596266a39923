#include "MsgFrm.h"

#include <QMessageBox>
#include <QStyle>

#include "Pictures.h"
#include "ReportFrm.h"
#include "StringTable.h"
#include "ui_MsgFrm.h"

TMsgForm::TMsgForm(QWidget* owner, const QString& message, const QString& sourceFile, QTabWidget* reportPages)
    : QDialog(owner), ui(std::make_unique<Ui::TMsgForm>()), FSourceFile(sourceFile), FReportPages(reportPages) {
    ui->setupUi(this);
    SetUpDialog(this, LoadStr(SID_INFORMATION), false);
    ui->imgBackground->setPixmap(Picture(QStringLiteral("dialog")));
    ui->imgIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    ui->labMsg->setText(message + LoadStr(SID_SHOW_REPORT_HINT));
    ui->btnReport->setText(LoadStr(SID_SHOW_RECOVERED));
    ui->btnClose->setText(LoadStr(SID_CLOSE));
    LayOut(logicalDpiX());
    connect(ui->btnReport, &QPushButton::clicked, this, &TMsgForm::btnReportClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TMsgForm::~TMsgForm() = default;

void TMsgForm::LayOut(int pixelsPerInch) {
    const bool dense = pixelsPerInch > 96;
    ui->labMsg->setGeometry(dense ? 47 : 52, dense ? 3 : 9, dense ? 365 : 360, ui->labMsg->height());
    for (QWidget* button : {static_cast<QWidget*>(ui->btnReport), static_cast<QWidget*>(ui->btnClose)})
        button->move(button->x(), dense ? 84 : 77);
    ui->imgIcon->move((ui->labMsg->x() - ui->imgIcon->width()) / 2, ui->imgIcon->y());
}

void TMsgForm::btnReportClick() {
    if (FReportPages == nullptr) {
        QMessageBox box(QMessageBox::NoIcon, LoadStr(SID_ERROR), LoadStr(SID_INVALID_RECOVERY), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    TReportForm report(this, FReportPages, FSourceFile);
    report.exec();
}
