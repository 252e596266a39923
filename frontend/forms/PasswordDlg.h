#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

/// Asks for the password of an encrypted workbook, in a masked field. In a batch a check box
/// offers the password for the batch's remaining files too.
class TPasswordDialog : public QDialog {
    Q_OBJECT

  public:
    /// The dialog for the workbook at source; inBatch shows the check box.
    TPasswordDialog(QWidget* parent, const QString& source, bool inBatch);
    ~TPasswordDialog() override;

    /// The password typed.
    QString Password() const;
    /// True when the password is to open the batch's remaining files too.
    bool UseForRemaining() const;

  private:
    QLineEdit* txtPassword;
    QCheckBox* chkUseForRemaining;
};
