/*
 * Builds a modal password prompt: the caller runs it, then reads Password and UseForRemaining, and
 * the check box counts only in a batch.
 */
#include "PasswordDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "StringTable.h"

TPasswordDialog::TPasswordDialog(QWidget* parent, const QString& source, bool inBatch)
    : QDialog(parent), txtPassword(new QLineEdit(this)), chkUseForRemaining(new QCheckBox(this)) {
    setWindowTitle(LoadStr(SID_PASSWORD_TITLE));
    auto* layout = new QVBoxLayout(this);
    auto* labPassword = new QLabel(LoadStr(SID_PASSWORD_PROMPT).arg(source), this);
    labPassword->setWordWrap(true);
    layout->addWidget(labPassword);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // With the field as its buddy, the label hands its shortcut focus to the field.
    labPassword->setBuddy(txtPassword);
    layout->addWidget(txtPassword);
    chkUseForRemaining->setObjectName(QStringLiteral("chkUseForRemaining"));
    chkUseForRemaining->setText(LoadStr(SID_PASSWORD_FOR_REMAINING));
    // Outside a batch the box is hidden, so UseForRemaining reports false there even if the box is
    // checked.
    chkUseForRemaining->setVisible(inBatch);
    layout->addWidget(chkUseForRemaining);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TPasswordDialog::~TPasswordDialog() {
    // The typed text goes with the dialog, not into freed memory as it was.
    txtPassword->setText(QString(txtPassword->text().size(), QChar(' ')));
}

QString TPasswordDialog::Password() const {
    // Returns the typed text whether the dialog was accepted or cancelled; the dialog's result
    // tells the caller which happened.
    return txtPassword->text();
}

bool TPasswordDialog::UseForRemaining() const {
    // isHidden reflects only the explicit setVisible(inBatch); isVisible would be false for every
    // box once the dialog has closed.
    return !chkUseForRemaining->isHidden() && chkUseForRemaining->isChecked();
}
