// The Batch Repair section of the main window: the list of files and the batch run.
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrl>

#include "BusyAnimation.h"
#include "FileNames.h"
#include "LogBox.h"
#include "MainFrm.h"
#include "StringTable.h"
#include "ui_MainFrm.h"

namespace {

/// Columns of the batch list.
enum TFileColumn { fcSource, fcTarget, fcStatus };
/// Where a list item keeps its id, which stays its own while items around it come and go.
constexpr int FILE_ID_ROLE = Qt::UserRole;

}  // namespace

// Borrows the shared open dialog for choosing several files at once. The filter setting is
// 1-based, so OpenFilterIndex 2 selects filters[1]; the index the user leaves the dialog on is
// stored back the same way.
void TMainForm::btnAddFilesClick() {
    QFileDialog* dialog = OpenFileDialog();
    const QStringList filters = dialog->nameFilters();
    const QFileDialog::FileMode mode = dialog->fileMode();
    // Puts the dialog's earlier file mode back on every return, Cancel included, so later users of
    // the dialog still get their own mode.
    const auto restore = qScopeGuard([dialog, mode] { dialog->setFileMode(mode); });
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->selectNameFilter(filters.value(FSetting.OpenFilterIndex - 1));
    if (dialog->exec() != QDialog::Accepted) return;
    // indexOf gives -1 when the chosen filter is not in the list, which stores 0.
    FSetting.OpenFilterIndex = int(filters.indexOf(dialog->selectedNameFilter())) + 1;
    AddFiles(dialog->selectedFiles());
}

// Compares each new file with every listed one, letter case folded and locale-aware. Files added
// earlier in the same call count as listed too, so a name given twice is added once.
void TMainForm::AddFiles(const QStringList& files) {
    for (const QString& file : files) {
        const QString folded = file.toCaseFolded();
        bool listed = false;
        for (int i = 0; i < ui->FileList->topLevelItemCount() && !listed; ++i)
            listed = QString::localeAwareCompare(ui->FileList->topLevelItem(i)->text(fcSource).toCaseFolded(), folded) == 0;
        if (listed) continue;
        auto* item = new QTreeWidgetItem(ui->FileList, {file, QString(), LoadStr(SID_STATUS_NOT_REPAIRED)});
        // Ids only grow and are never reused, so a batch run can tell whether the item it started
        // with still exists.
        item->setData(fcSource, FILE_ID_ROLE, FNextFileId++);
    }
}

void TMainForm::btnRemoveFilesClick() {
    const QList<QTreeWidgetItem*> chosen = ui->FileList->selectedItems();
    if (chosen.isEmpty()) {
        ShowMessage(LoadStr(SID_SELECT_FILES_TO_REMOVE), LoadStr(SID_ERROR), QMessageBox::Critical, QMessageBox::Ok);
        return;
    }
    RemoveFileItems(chosen);
}

void TMainForm::btnRemoveAllClick() {
    if (ShowMessage(LoadStr(SID_ASK_REMOVE_ALL), LoadStr(SID_CONFIRM), QMessageBox::Warning,
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
        return;
    ui->FileList->clear();
}

void TMainForm::FileListKeyDown(int key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Delete) {
        if (shift & Qt::ShiftModifier) ui->FileList->clear();
        else btnRemoveFilesClick();
    }
}

// Removes rows from the highest down, so each removal leaves the rows still to go in place. With
// rows 1 and 3, taking 3 first keeps row 1 valid; taking 1 first would move the old row 3 to row
// 2.
void TMainForm::RemoveFileItems(const QList<QTreeWidgetItem*>& items) {
    QList<int> rows;
    for (QTreeWidgetItem* item : items) rows << ui->FileList->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows) delete ui->FileList->takeTopLevelItem(row);
}

QList<quint64> TMainForm::FileListIds() const {
    QList<quint64> ids;
    for (int i = 0; i < ui->FileList->topLevelItemCount(); ++i)
        ids << ui->FileList->topLevelItem(i)->data(fcSource, FILE_ID_ROLE).toULongLong();
    return ids;
}

QTreeWidgetItem* TMainForm::FindFileItem(quint64 id) const {
    for (int i = 0; i < ui->FileList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ui->FileList->topLevelItem(i);
        if (item->data(fcSource, FILE_ID_ROLE).toULongLong() == id) return item;
    }
    return nullptr;
}

QStringList TMainForm::DroppedFiles(const QEvent* event) {
    // The cast also holds for drag-enter and drag-move events, since those derive from QDropEvent.
    const auto* drop = static_cast<const QDropEvent*>(event);
    QStringList files;
    if (drop->mimeData() == nullptr) return files;
    for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// cancel is cleared first. A target that does not exist is written without asking. No to All is
// checked before Yes to All. On Cancel the result is true, so the caller must test cancel before
// using it.
bool TMainForm::ConfirmOverwrite(const QString& target, bool& yesToAll, bool& noToAll, bool& cancel) {
    cancel = false;
    if (!QFileInfo::exists(target)) return true;
    if (noToAll) return false;
    if (yesToAll) return true;
    QMessageBox box(QMessageBox::Question, LoadStr(SID_CONFIRM),
                    LoadStr(SID_ASK_OVERWRITE_IN_BATCH).arg(QFileInfo(target).fileName()), QMessageBox::NoButton, this);
    for (const QMessageBox::StandardButton button :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::NoToAll, QMessageBox::YesToAll})
        box.addButton(button);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes: return true;
        case QMessageBox::No: return false;
        case QMessageBox::NoToAll: noToAll = true; return false;
        case QMessageBox::YesToAll: yesToAll = true; return true;
        default: cancel = true; return true;  // Cancel, Escape or the dialog closed
    }
}

// While a run is going, this only clears FRunning. The loop below sees that before the next file,
// and the engine sees it through its stop question.
void TMainForm::btnRepairFilesClick() {
    if (FRunning) {
        FRunning = false;
        return;
    }
    if (ui->FileList->topLevelItemCount() == 0) {
        ShowMessage(LoadStr(SID_ADD_FILES_FIRST), LoadStr(SID_ERROR), QMessageBox::Critical, QMessageBox::Ok);
        // With an empty list, the user is sent to pick files, and the batch does not start.
        btnAddFilesClick();
        return;
    }
    FRunning = true;
    FInBatch = true;
    ui->btnStartRepairFiles->hide();
    ui->btnStopRepairFiles->show();
    ui->txtRepairLog->Clear();
    ui->Animate->SetActive(true);
    // Runs on every way out of the run. It blanks the batch password's characters before dropping
    // it. A close asked for during the run is queued, so it happens after this handler has
    // returned.
    const auto cleanup = qScopeGuard([this] {
        FRunning = false;
        FInBatch = false;
        if (FBatchPassword) FBatchPassword->fill(QChar(' '));
        FBatchPassword.reset();
        ui->btnStartRepairFiles->show();
        ui->btnStopRepairFiles->hide();
        ui->Animate->SetActive(false);
        if (FCloseWhenStopped) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    bool yesToAll = false, noToAll = false;
    int repaired = 0;
    // The files listed at the start, each known by its id: the list stays usable during the
    // run, and a file removed meanwhile is simply passed over.
    for (const quint64 id : FileListIds()) {
        if (!FRunning) break;
        QTreeWidgetItem* item = FindFileItem(id);
        if (item == nullptr) continue;
        const QString source = item->text(fcSource);
        // The default output name is shown in the list even when the file is then skipped.
        const QString target = QString::fromStdString(GetFixedFileName(source.toStdString()));
        item->setText(fcTarget, target);
        bool cancel = false;
        const bool overwrite = ConfirmOverwrite(target, yesToAll, noToAll, cancel);
        // Cancel ends the whole batch. Files not reached keep their status.
        if (cancel) break;
        if (!overwrite) continue;
        const TRunOutcome run = RepairFile(source, target);
        for (const QString& note : run.notes) AppendLog(note);
        if (run.saved) ++repaired;
        // A file that was not saved counts as failed while FRunning is still set, and as aborted
        // once Stop has cleared it.
        const TStringId status =
            run.saved ? SID_STATUS_SUCCESSFUL : (FRunning ? SID_STATUS_FAILED : SID_STATUS_ABORTED);
        // The item is looked up again, because the list can change while the window handles events
        // during the repair.
        if (QTreeWidgetItem* done = FindFileItem(id)) done->setText(fcStatus, LoadStr(status));
    }
    // Reports the number saved even when the batch was stopped or cancelled.
    ShowMessage(LoadStr(SID_FILES_REPAIRED).arg(repaired), LoadStr(SID_INFORMATION), QMessageBox::Information,
                QMessageBox::Ok);
}
