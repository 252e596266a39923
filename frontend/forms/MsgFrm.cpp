#include "MsgFrm.h"

#include <QMessageBox>
#include <QStyle>

#include "Pictures.h"
#include "ReportFrm.h"
#include "StringTable.h"
#include "ui_MsgFrm.h"

namespace {

/// Where the message and the buttons go: the message's left and top edges, the gap above the
/// buttons and the one below them. A message taller than its least height moves the buttons down.
struct TMessagePlaces {
    int messageLeft;
    int messageTop;
    int buttonsGap;
    int bottomGap;
};
constexpr TMessagePlaces ORDINARY_PLACES{52, 9, 8, 19};
/// Denser screens, whose fonts were larger, had the message higher and further left.
constexpr TMessagePlaces DENSE_PLACES{47, 3, 21, 12};
/// The gap right of the message.
constexpr int RIGHT_GAP = 9;

}  // namespace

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
    const TMessagePlaces& places = pixelsPerInch > 96 ? DENSE_PLACES : ORDINARY_PLACES;
    // The icon is centred in the column left of the message.
    ui->layContent->setColumnMinimumWidth(0, places.messageLeft);
    ui->layContent->setVerticalSpacing(places.buttonsGap);
    ui->layContent->setContentsMargins(0, places.messageTop, RIGHT_GAP, places.bottomGap);
    layout()->activate();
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
