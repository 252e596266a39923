/*
 * Shows the program's About box: the designer form's widgets get their pictures and their texts
 * from the string table and the version, and the Close button is given the cancel result so that
 * its click ends the dialog. Escape ends it with the same result from any control.
 */
#include "AboutFrm.h"

#include <QKeyEvent>
#include <QLabel>

#include "Pictures.h"
#include "StringTable.h"
#include "Version.h"
#include "ui_AboutFrm.h"

namespace {

/// The result the Close button gives, as a dialog cancelled.
constexpr int MR_CANCEL = 2;

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TAboutForm>()) {
    ui->setupUi(this);
    SetUpDialog(this, LoadStr(SID_ABOUT), true);
    // Runs after setupUi, because it fills widgets that setupUi creates.
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
    ui->imgBackground->setPixmap(Picture(QStringLiteral("about")));
    ui->imgIcon->setPixmap(Picture(QStringLiteral("icon48")));
    const struct {
        QLabel* label;
        QString text;
    } LINES[] = {{ui->labTitle, LoadStr(SID_APP_TITLE)},
                 {ui->labVersion, LoadStr(SID_VERSION) + QLatin1Char(' ') + VersionText(vkFileFull)},
                 {ui->labCopyright, LoadStr(SID_COPYRIGHT)},
                 {ui->labLicence, LoadStr(SID_LICENCE)}};
    // Each label gets its text from the table above; the version line joins its label and the full
    // file version with a space.
    for (const auto& [label, text] : LINES) label->setText(text);
    ui->imgCloseBackground->setPixmap(Picture(QStringLiteral("about-close-frame")));
    ui->btnClose->SetCaption(LoadStr(SID_CLOSE));
    // A non-zero ModalResult makes the button's click close the dialog with that result, the same
    // one Escape gives.
    ui->btnClose->SetModalResult(MR_CANCEL);
    LoadFaces(ui->btnClose, QStringLiteral("about-close"));
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    // Escape closes the box whichever control has the focus.
    if (event->key() == Qt::Key_Escape) {
        done(MR_CANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}
