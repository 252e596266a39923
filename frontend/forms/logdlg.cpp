/*
 * A save dialog for the log with one extra check box, plus a writer that puts lines into a file.
 * The box's state is exposed as a property, so a caller can set it before Execute and read it
 * after. SaveLines writes through a save file, which replaces the target only when commit
 * succeeds.
 */
#include "logdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSaveFile>

#include "StringTable.h"

TSaveLogDialog::TSaveLogDialog(QWidget* parent) : QFileDialog(parent), SystemInfoCheckBox(new QCheckBox(this)) {
    // The toolkit's own dialog, so that the check box can sit below its standard controls.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QStringLiteral("log"));
    setNameFilter(LoadStr(SID_LOG_FILTER));
    SystemInfoCheckBox->setObjectName(QStringLiteral("SystemInfoCheckBox"));
    SystemInfoCheckBox->setText(LoadStr(SID_INCLUDE_SYSTEM_INFO));
    SystemInfoCheckBox->setToolTip(LoadStr(SID_INCLUDE_SYSTEM_INFO_HINT));
    SystemInfoCheckBox->setChecked(true);
    // The box is added only when the dialog's layout is a grid. It goes in a new row below the
    // last one and spans every column.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(SystemInfoCheckBox, grid->rowCount(), 0, 1, -1);
}

bool TSaveLogDialog::IncludeSysInfo() const {
    return SystemInfoCheckBox->isChecked();
}

void TSaveLogDialog::SetIncludeSysInfo(bool value) {
    SystemInfoCheckBox->setChecked(value);
}

bool TSaveLogDialog::Execute() {
    return exec() == QDialog::Accepted;
}

bool SaveLines(const QStringList& lines, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (const QString& line : lines) file.write(line.toUtf8() + "\r\n");
    return file.commit();
}
