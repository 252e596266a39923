/*
 * Drives the Batch Repair section of the main window. It adds files by call and by drop, removes
 * them by key and by button, and runs whole batches whose overwrite questions, password dialogs
 * and closing message are answered through TDialogAnswerer. Each test gets a fresh temporary
 * directory, cleared settings and a new form already in the batch section. Inputs are copied from
 * the corpus or written by WriteLargeWorkbook, and each output (book1_fixed.xls beside book1.xls)
 * is read back with xlrd. Tests that interrupt a run use a QTimer, which fires while the repair
 * click has not yet returned, and check the log or Running() to pick the moment.
 */
#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "FormsTestSupport.h"
#include "LogBox.h"
#include "MainFrm.h"
#include "Resources.h"
#include "StringTable.h"
#include "ZEMBButton.h"

namespace {

// The one corpus workbook that SmallBooks copies; the tests expect every copy of it to repair
// successfully.
const QString SMALL_BOOK = QStringLiteral("exceldatareader/testmultisheet.xls");
// Encrypted with RC4 CryptoAPI, opened by "11".
const QString ENCRYPTED_BOOK = QStringLiteral("parseexcel/pers-encrypted-rc4-pass-11.xls");

/// Answer that types password into the password dialog, ticks its box for the remaining
/// files as asked, and confirms.
TDialogAnswerer::TAnswer TypePassword(const QString& password, bool forRemaining) {
    // Finds the fields by object name, so it must be given the password dialog; accept confirms,
    // unlike the reject used for dialogs left unanswered.
    return [=](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
        dialog->findChild<QCheckBox*>(QStringLiteral("chkUseForRemaining"))->setChecked(forRemaining);
        qobject_cast<QDialog*>(dialog)->accept();
    };
}

}  // namespace

// Each test slot runs between init and cleanup, so the form and the temporary directory never
// carry over from one test to the next.
class MainFrmBatchTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void DuplicatesAreNotAdded();
    void DroppedFilesAreAdded();
    void DeleteKeysAndRemoveCommands();
    void EmptyListAsksForFiles();
    void NoToAllSkipsEveryExistingOutput();
    void YesToAllAsksNoMoreInThisBatchOnly();
    void CancelAtTheSecondQuestion();
    void StopAfterCellsWereWrittenCountsTheFile();
    void RemovingFilesDuringARun();
    void FailedFilesAreNeitherCountedNorLeftBehind();
    void OnePasswordOpensTheRemainingFilesOfItsBatch();
    void AWrongPasswordFailsItsFileOnly();

  private:
    // Looked up on each call rather than kept, since FForm is replaced before every test.
    QTreeWidget* List() const { return FForm->findChild<QTreeWidget*>(QStringLiteral("FileList")); }
    // Reads one column of every top-level row in list order; the tests use 0 for the file, 1 for
    // the output path and 2 for the status.
    QStringList Column(int column) const {
        QStringList texts;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) texts << List()->topLevelItem(i)->text(column);
        return texts;
    }
    /// Copies the small corpus workbook to count files, each with an existing output when asked.
    QStringList SmallBooks(int count, bool outputsExist) {
        // The copies are named book1 to bookN in FDir. An existing output is the 3-byte file
        // "old", which tests read back to see that it was not overwritten.
        QStringList books;
        for (int i = 1; i <= count; ++i) {
            const QString book = FDir->filePath(QStringLiteral("book%1.xls").arg(i));
            QFile::copy(CorpusFile(SMALL_BOOK), book);
            if (outputsExist) WriteText(FDir->filePath(QStringLiteral("book%1_fixed.xls").arg(i)), "old");
            books << book;
        }
        return books;
    }
    // Statuses are compared with the loaded strings, so the tests follow whatever the string table
    // holds.
    static QString Status(TStringId id) { return LoadStr(id); }
    /// Runs a batch, giving answers to its dialogs and Ok to its closing message; returns the
    /// dialogs seen.
    QList<TSeenDialog> RunBatch(QList<TDialogAnswerer::TAnswer> answers) {
        // The Ok goes last, so it meets the closing message only after every given answer is used;
        // the answerer lives just for this call.
        answers << TDialogAnswerer::Press(QMessageBox::Ok);
        const TDialogAnswerer answerer(answers);
        // Seen is read after the click returns, which is when the batch and its closing message
        // are over.
        FForm->btnRepairFilesClick();
        return answerer.Seen();
    }
    /// Copies the encrypted corpus workbook to count files.
    QStringList EncryptedBooks(int count) {
        QStringList books;
        for (int i = 1; i <= count; ++i) {
            // The copies are named secret1 to secretN; all come from one encrypted workbook, so
            // one password opens each of them.
            books << FDir->filePath(QStringLiteral("secret%1.xls").arg(i));
            QFile::copy(CorpusFile(ENCRYPTED_BOOK), books.back());
        }
        return books;
    }

    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<QTemporaryDir> FDir;
};

void MainFrmBatchTest::initTestCase() {
    LoadResources(*qApp);
}

void MainFrmBatchTest::init() {
    // A new directory for each test keeps outputs of one test from raising overwrite questions in
    // the next.
    FDir = std::make_unique<QTemporaryDir>();
    ResetSettings();
    FForm = std::make_unique<TMainForm>();
    FForm->show();
    // The form starts in the batch section, whose list and buttons the tests use.
    FForm->SectionChange(TMainForm::secBatchRepair);
}

void MainFrmBatchTest::cleanup() {
    // The form goes before the directory, the reverse of the order in which init makes them.
    FForm.reset();
    FDir.reset();
}

// The second call repeats the first path in other case and holds two spellings of one more path;
// only the first spelling of each is kept, in the order added, with an empty output and the
// not-repaired status.
void MainFrmBatchTest::DuplicatesAreNotAdded() {
    FForm->AddFiles({QStringLiteral("/data/Book.xls")});
    FForm->AddFiles({QStringLiteral("/DATA/BOOK.XLS"), QStringLiteral("/data/other.xls"), QStringLiteral("/data/OTHER.xls")});
    QCOMPARE(Column(0), (QStringList{"/data/Book.xls", "/data/other.xls"}));
    QCOMPARE(Column(1), (QStringList{"", ""}));
    QCOMPARE(Column(2), (QStringList{Status(SID_STATUS_NOT_REPAIRED), Status(SID_STATUS_NOT_REPAIRED)}));
}

// The drag enter must be accepted for the drop to count; the https address is left out, so only
// local files join the list.
void MainFrmBatchTest::DroppedFilesAreAdded() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/a.xls")), QUrl::fromLocalFile(QStringLiteral("/data/b.xls")),
                  QUrl(QStringLiteral("https://example.com/c.xls"))});
    QWidget* viewport = List()->viewport();
    // Sent to the viewport, where an item view receives drag and drop events.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QCOMPARE(Column(0), (QStringList{"/data/a.xls", "/data/b.xls"}));
}

// The three answers meet three dialogs in order: Ok for Delete with nothing selected, No for the
// first Remove All, and Yes for the second. Shift+Delete clears the list without asking, so it
// takes no answer.
void MainFrmBatchTest::DeleteKeysAndRemoveCommands() {
    FForm->AddFiles({QStringLiteral("/d/1.xls"), QStringLiteral("/d/2.xls"), QStringLiteral("/d/3.xls")});
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok), TDialogAnswerer::Press(QMessageBox::No),
                             TDialogAnswerer::Press(QMessageBox::Yes)});
    // Focus on the list makes the key clicks reach it.
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Delete);  // nothing selected
    List()->topLevelItem(1)->setSelected(true);
    QTest::keyClick(List(), Qt::Key_Delete);
    QCOMPARE(Column(0), (QStringList{"/d/1.xls", "/d/3.xls"}));
    FForm->btnRemoveAllClick();  // answered No
    QCOMPARE(List()->topLevelItemCount(), 2);
    QTest::keyClick(List(), Qt::Key_Delete, Qt::ShiftModifier);  // no question
    QCOMPARE(List()->topLevelItemCount(), 0);
    FForm->AddFiles({QStringLiteral("/d/4.xls")});
    FForm->btnRemoveAllClick();  // answered Yes
    QCOMPARE(List()->topLevelItemCount(), 0);
    // Three dialogs in all also shows that Shift+Delete asked nothing.
    QCOMPARE(answers.Seen().size(), 3);
    QCOMPARE(answers.Seen()[0].text, LoadStr(SID_SELECT_FILES_TO_REMOVE));
    QCOMPARE(answers.Seen()[1].text, LoadStr(SID_ASK_REMOVE_ALL));
}

// With no files, Repair first shows a message and then a file dialog; closing that without a
// choice leaves no run started.
void MainFrmBatchTest::EmptyListAsksForFiles() {
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok), TDialogAnswerer::InspectAndClose([](QWidget*) {})});
    FForm->btnRepairFilesClick();
    QCOMPARE(answers.Seen().size(), 2);
    QCOMPARE(answers.Seen()[0].text, LoadStr(SID_ADD_FILES_FIRST));
    QCOMPARE(answers.Seen()[1].kind, QStringLiteral("QFileDialog"));
    QVERIFY(!FForm->Running());
}

// Each of the three books has an existing output. A single No to All answers the first question
// and skips every later file, so only two dialogs appear and each output keeps "old".
void MainFrmBatchTest::NoToAllSkipsEveryExistingOutput() {
    FForm->AddFiles(SmallBooks(3, true));
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::NoToAll), TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairFilesClick();
    QCOMPARE(answers.Seen().size(), 2);
    QCOMPARE(answers.Seen()[0].text, QStringLiteral("A file named 'book1_fixed.xls' already exists. Overwrite it?"));
    QCOMPARE(answers.Seen()[1].text, QStringLiteral("0 file(s) repaired successfully"));
    QCOMPARE(Column(2), QStringList(3, Status(SID_STATUS_NOT_REPAIRED)));
    for (int i = 1; i <= 3; ++i) QCOMPARE(ReadText(FDir->filePath(QStringLiteral("book%1_fixed.xls").arg(i))), "old");
    // The output column is filled in even for a skipped file.
    QCOMPARE(Column(1)[2], FDir->filePath(QStringLiteral("book3_fixed.xls")));
}

// The four answers cover two batches: YesToAll and Ok for the first, NoToAll and Ok for the
// second. A second question in the first batch would take the wrong answer and break the count of
// two.
void MainFrmBatchTest::YesToAllAsksNoMoreInThisBatchOnly() {
    FForm->AddFiles(SmallBooks(3, true));
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::YesToAll), TDialogAnswerer::Press(QMessageBox::Ok),
                             TDialogAnswerer::Press(QMessageBox::NoToAll), TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairFilesClick();
    QCOMPARE(answers.Seen().size(), 2);
    QCOMPARE(answers.Seen()[1].text, QStringLiteral("3 file(s) repaired successfully"));
    QCOMPARE(Column(2), QStringList(3, Status(SID_STATUS_SUCCESSFUL)));
    // xlrd reads cells from book2's output, so "old" was replaced by a real workbook.
    QVERIFY(!ReadWorkbookCells(FDir->filePath(QStringLiteral("book2_fixed.xls"))).empty());
    FForm->btnRepairFilesClick();  // the next batch asks again
    QCOMPARE(answers.Seen().size(), 4);
    // Seen[2] is the first question of the second batch.
    QCOMPARE(answers.Seen()[2].title, LoadStr(SID_CONFIRM));
    QCOMPARE(Column(2), QStringList(3, Status(SID_STATUS_SUCCESSFUL)));  // statuses stay
    // The log was cleared when the second batch began, and holds nothing of it: No to All.
    QVERIFY(FForm->findChild<TLogBox*>(QStringLiteral("txtRepairLog"))->Lines().isEmpty());
}

// Yes overwrites book1's output. Cancel at book2's question ends the batch before book2 and book3,
// whose outputs keep "old". The closing message still appears and counts one file.
void MainFrmBatchTest::CancelAtTheSecondQuestion() {
    FForm->AddFiles(SmallBooks(3, true));
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Yes), TDialogAnswerer::Press(QMessageBox::Cancel),
                             TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairFilesClick();
    QCOMPARE(answers.Seen().size(), 3);
    QCOMPARE(answers.Seen()[2].text, QStringLiteral("1 file(s) repaired successfully"));
    QCOMPARE(Column(2), (QStringList{Status(SID_STATUS_SUCCESSFUL), Status(SID_STATUS_NOT_REPAIRED),
                                     Status(SID_STATUS_NOT_REPAIRED)}));
    QCOMPARE(ReadText(FDir->filePath(QStringLiteral("book2_fixed.xls"))), "old");
}

void MainFrmBatchTest::StopAfterCellsWereWrittenCountsTheFile() {
    const QString large = FDir->filePath(QStringLiteral("large.xls"));
    // 20000 rows give a run long enough to stop part-way; the small book after it is never started
    // and stays not repaired.
    QVERIFY(WriteLargeWorkbook(large, 20000));
    FForm->AddFiles(QStringList{large} + SmallBooks(1, false));
    // Stops once the log shows written cells, from the Batch Repair section's Stop button.
    QTimer stopper;
    // Checks every 5 ms and waits for 20 log lines about written cells, so the stop comes after
    // the output already holds cells.
    stopper.setInterval(5);
    connect(&stopper, &QTimer::timeout, this, [&] {
        const QStringList log = FForm->findChild<TLogBox*>(QStringLiteral("txtRepairLog"))->Lines();
        if (!FForm->Running() || log.filter(QStringLiteral("cell(s) at row")).size() < 20) return;
        stopper.stop();
        // Stops through the section's bitmap Stop button, as a user would.
        FForm->findChild<TZEMBButton*>(QStringLiteral("btnStopRepairFiles"))->Click();
    });
    stopper.start();
    // Made after the stopper and before the run, so it answers the closing message, the only
    // dialog expected.
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairFilesClick();
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, QStringLiteral("1 file(s) repaired successfully"));
    QCOMPARE(Column(2), (QStringList{Status(SID_STATUS_SUCCESSFUL), Status(SID_STATUS_NOT_REPAIRED)}));
    const std::vector<TBookCell> saved = ReadWorkbookCells(FDir->filePath(QStringLiteral("large_fixed.xls")));
    // The stopped file keeps a partial output: some cells, but fewer than the 220000 that all
    // 20000 rows of 11 cells would give.
    QVERIFY(!saved.empty() && saved.size() < 20000 * 11);
}

void MainFrmBatchTest::RemovingFilesDuringARun() {
    const QString large = FDir->filePath(QStringLiteral("large.xls"));
    QVERIFY(WriteLargeWorkbook(large, 4000));
    // book1 and book2, both without existing outputs.
    const QStringList small = SmallBooks(2, false);
    FForm->AddFiles(QStringList{large} + small);
    // While the first file runs, the running file and the next one are removed.
    QTimer remover;
    // Checks every 2 ms, so the removal comes early in the large book's run.
    remover.setInterval(2);
    connect(&remover, &QTimer::timeout, this, [&] {
        if (!FForm->Running()) return;
        remover.stop();
        // Rows 0 and 1 are the running large book and book1, which has not started yet.
        List()->topLevelItem(0)->setSelected(true);
        List()->topLevelItem(1)->setSelected(true);
        FForm->btnRemoveFilesClick();
    });
    remover.start();
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairFilesClick();
    // Only book2 is left in the list. The count of two covers the large book, already running when
    // removed, and book2; book1 was never repaired, so it has no output.
    QCOMPARE(Column(0), QStringList{small[1]});
    QCOMPARE(Column(2), QStringList{Status(SID_STATUS_SUCCESSFUL)});
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, QStringLiteral("2 file(s) repaired successfully"));
    QVERIFY(!QFile::exists(FDir->filePath(QStringLiteral("book1_fixed.xls"))));
}

void MainFrmBatchTest::FailedFilesAreNeitherCountedNorLeftBehind() {
    // A large workbook in a folder that goes away during its run (as files rescued from media
    // that is pulled out), a workbook whose sheet holds no cell, and one that repairs.
    const QString goneFolder = FDir->filePath(QStringLiteral("gone"));
    // The folder is made first so the large workbook can be written into it; the timer removes it
    // later.
    QVERIFY(QDir().mkpath(goneFolder));
    const QString large = goneFolder + QStringLiteral("/large.xls");
    QVERIFY(WriteLargeWorkbook(large, 3000));
    const QString empty = FDir->filePath(QStringLiteral("empty.xls"));
    // rows 0 writes a workbook whose sheet holds no cell; the run is expected to fail it.
    QVERIFY(WriteLargeWorkbook(empty, 0));
    FForm->AddFiles(QStringList{large, empty} + SmallBooks(1, false));
    auto* log = FForm->findChild<TLogBox*>(QStringLiteral("txtRepairLog"));
    QTimer remover;
    remover.setInterval(1);
    // Checks every 1 ms and removes the folder once the first written cell is logged, so the large
    // book's output has nowhere to be saved.
    connect(&remover, &QTimer::timeout, this, [&] {
        if (!FForm->Running() || log->Lines().filter(QStringLiteral("cell(s) at row")).isEmpty()) return;
        remover.stop();
        QVERIFY(QDir(goneFolder).removeRecursively());
    });
    // Put in the log before the run; its absence afterwards shows that starting a run clears the
    // log.
    log->AppendLines({QStringLiteral("a line of an earlier run")});
    remover.start();
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairFilesClick();

    // Without the check of the output the first file was "Successful" and counted.
    QCOMPARE(Column(2), (QStringList{Status(SID_STATUS_FAILED), Status(SID_STATUS_FAILED), Status(SID_STATUS_SUCCESSFUL)}));
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, QStringLiteral("1 file(s) repaired successfully"));
    const QString emptyOutput = FDir->filePath(QStringLiteral("empty_fixed.xls"));
    QVERIFY(!QFile::exists(emptyOutput));  // a later batch would have asked to overwrite it
    QVERIFY(!ReadWorkbookCells(FDir->filePath(QStringLiteral("book1_fixed.xls"))).empty());
    // The log stays for Save Log until the next run starts, with why each file failed.
    const QStringList lines = log->Lines();
    QVERIFY(!lines.contains(QStringLiteral("a line of an earlier run")));
    // The expected line is built from the string table with the output path and the system's text
    // for ENOENT, the error for a path whose folder is gone.
    QVERIFY(lines.contains(LoadStr(SID_NOT_SAVED_BECAUSE)
                               .arg(goneFolder + QStringLiteral("/large_fixed.xls"),
                                    QString::fromLocal8Bit(std::strerror(ENOENT)))));
    QVERIFY(lines.contains(LoadStr(SID_FAILED_OUTPUT_DISCARDED).arg(emptyOutput)));
    // More than one written-cell line shows that the log of the whole run is kept, not just the
    // last file's.
    QVERIFY(lines.filter(QStringLiteral("cell(s) at row")).size() > 1);
}

void MainFrmBatchTest::OnePasswordOpensTheRemainingFilesOfItsBatch() {
    FForm->AddFiles(EncryptedBooks(3));
    // Ticking the box for the remaining files lets one password dialog serve all three encrypted
    // copies, so only it and the closing message appear.
    const QList<TSeenDialog> seen = RunBatch({TypePassword(QStringLiteral("11"), true)});
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].kind, QStringLiteral("TPasswordDialog"));
    QCOMPARE(seen[1].text, QStringLiteral("3 file(s) repaired successfully"));
    QCOMPARE(Column(2), QStringList(3, Status(SID_STATUS_SUCCESSFUL)));
    QVERIFY(!ReadWorkbookCells(FDir->filePath(QStringLiteral("secret3_fixed.xls"))).empty());
    const QStringList log = FForm->findChild<TLogBox*>(QStringLiteral("txtRepairLog"))->Lines();
    // Each of the three outputs is logged as saved without a password.
    QCOMPARE(log.filter(QStringLiteral("saved without a password")).size(), 3);
}

void MainFrmBatchTest::AWrongPasswordFailsItsFileOnly() {
    FForm->AddFiles(EncryptedBooks(2) + SmallBooks(1, false));
    // Without the box ticked each encrypted file asks for its own password.
    const QList<TSeenDialog> seen =
        RunBatch({TypePassword(QStringLiteral("12"), false), TypePassword(QStringLiteral("11"), false)});
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[2].text, QStringLiteral("2 file(s) repaired successfully"));
    QCOMPARE(Column(2), (QStringList{Status(SID_STATUS_FAILED), Status(SID_STATUS_SUCCESSFUL),
                                     Status(SID_STATUS_SUCCESSFUL)}));
    QVERIFY(!QFileInfo::exists(FDir->filePath(QStringLiteral("secret1_fixed.xls"))));
    const QStringList log = FForm->findChild<TLogBox*>(QStringLiteral("txtRepairLog"))->Lines();
    // The failure line names the source file, not its output.
    QVERIFY(log.contains(LoadStr(SID_WRONG_PASSWORD).arg(FDir->filePath(QStringLiteral("secret1.xls")))));
}

// QTEST_MAIN supplies main with a QApplication, which the forms need.
QTEST_MAIN(MainFrmBatchTest)
#include "MainFrmBatchTest.moc"
