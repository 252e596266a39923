/*
 * Drives the main form through whole repair runs and checks what a user would see: the log lines,
 * the dialogs that TDialogAnswerer answers in order, the report pages, and the files left on disk.
 * Each test gets a fresh temporary folder, which init makes TMPDIR, and a fresh TMainForm. cleanup
 * destroys the form first and then requires that no QZT* work file is left in that folder. The
 * tests rely on btnRepairClick returning only after the run and its outcome dialog, so timers
 * started before it act from inside the run. EngineLogLines supplies the engine's own output so
 * the form's log can be compared with it line for line.
 */
#include <cerrno>
#include <cstring>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "FormsTestSupport.h"
#include "LogBox.h"
#include "MainFrm.h"
#include "ReportModel.h"
#include "Resources.h"
#include "StringTable.h"
#include "TOLQN.h"
#include "ZEMBButton.h"

namespace {

// The rule line logged between sections; the collector turns the engine's bare "-" into it, so the
// engine's lines and the form's log compare equal.
const QString SEPARATOR(56, QLatin1Char('-'));
// Path relative to the corpus, resolved by CorpusFile, for tests that only need a quick successful
// run.
const QString SMALL_BOOK = QStringLiteral("exceldatareader/testmultisheet.xls");

/// The engine's own log lines for a repair of source, as a plain host sees them.
QStringList EngineLogLines(const QString& source, const QString& destination, uint32_t options) {
    QStringList lines;
    // The lambda captures nothing; the list reaches it through the context argument, which
    // CallRepairEngine receives as &lines.
    const HostCallback collect = [](int32_t code, const void* payload, void* context) -> int32_t {
        // Any message other than a log line is ignored and answered with 0.
        if (code != MSG_LOG_LINE) return 0;
        const QString line = QString::fromUtf8(static_cast<const char*>(payload));
        static_cast<QStringList*>(context)->append(line == QLatin1String("-") ? SEPARATOR : line);
        return 0;
    };
    // The caller passes its own destination, so this direct run never writes the file the form's
    // run produces.
    CallRepairEngine(QFile::encodeName(source), 0, options, QFile::encodeName(destination), collect, &lines);
    return lines;
}

/// The cells of every report page: sheet index, row, column and text.
struct TReportCell {
    // sheet is the tab index; row and column are 1-based, as TReportSheetModel::Cell takes them.
    int sheet, row, column;
    QString text;
    bool operator==(const TReportCell&) const = default;
};

// Walks the tabs in order, then rows and columns from 1, so cells come out sheet by sheet in
// row-major order with empty texts skipped. ReportHoldsTheCellsOfTheOutput compares this list
// index by index with ReadWorkbookCells. Each page must hold a QTableView whose model is a
// TReportSheetModel.
std::vector<TReportCell> ReportCells(QTabWidget* pages) {
    std::vector<TReportCell> cells;
    for (int page = 0; page < pages->count(); ++page) {
        auto* model = qobject_cast<TReportSheetModel*>(pages->widget(page)->findChild<QTableView*>()->model());
        // SheetRows rather than rowCount, because rowCount only counts rows a view has already
        // fetched, while SheetRows counts every row received.
        for (uint32_t row = 1; row <= model->SheetRows(); ++row)
            for (uint32_t column = 1; column <= uint32_t(model->columnCount()); ++column)
                if (const QString text = model->Cell(row, column); !text.isEmpty())
                    cells.push_back({page, int(row), int(column), text});
    }
    return cells;
}

}  // namespace

// Each private slot runs between init and cleanup, on its own form and temporary folder.
class RepairFlowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void WholeRepairShowsTheExactLog();
    void ReportHoldsTheCellsOfTheOutput();
    void ExistingOutputAndNoLeavesItAlone();
    void StopKeepsThePartialWorkbook();
    void MissingSourceFails();
    void FailedRunsSayWhyAndLeaveNoOutput_data();
    void FailedRunsSayWhyAndLeaveNoOutput();
    void OpenFixedOpensTheOutputAfterTheDialog();
    void WorkFilesGoToTheChosenFolder();
    void ClosingDuringARunAsksFirst_data();
    void ClosingDuringARunAsksFirst();
    void EncryptedWorkbookAsksForItsPasswordOnce();

  private:
    // Looks the child up by object name anywhere under the form; gives null when no child has that
    // name.
    template <typename T>
    T* Find(const char* name) const {
        return FForm->findChild<T*>(QLatin1String(name));
    }
    void SetPaths(const QString& source, const QString& destination) {
        Find<QLineEdit>("txtSrcFile")->setText(source);
        Find<QLineEdit>("txtDstFile")->setText(destination);
    }
    QStringList Log() const { return Find<TLogBox>("txtRepairLog")->Lines(); }

    // cleanup resets FForm before FDir, so the form has released its work files before the folder
    // is checked and deleted.
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<QTemporaryDir> FDir;
};

void RepairFlowTest::initTestCase() {
    LoadResources(*qApp);
}

void RepairFlowTest::init() {
    FDir = std::make_unique<QTemporaryDir>();
    // Work files made in the default temporary location then land in the per-test folder, where
    // cleanup can look for them.
    qputenv("TMPDIR", FDir->path().toLocal8Bit());
    // Runs before the form is built, so each test starts from default settings and not from what
    // an earlier test saved.
    ResetSettings();
    FForm = std::make_unique<TMainForm>();
    // Shown, so the visibility checks on buttons and on closing mean something.
    FForm->show();
}

void RepairFlowTest::cleanup() {
    FForm.reset();
    QVERIFY(QDir(FDir->path()).entryList({QStringLiteral("QZT*")}, QDir::Files).isEmpty());  // no work file left
    FDir.reset();
}

// Runs the engine directly, then through the form, and expects the form's log to be its header,
// the engine's lines unchanged, and its footer. Only the consumed-time line varies: it is matched
// by pattern and then replaced by the placeholder, so everything else compares exactly.
void RepairFlowTest::WholeRepairShowsTheExactLog() {
    const QString source = CorpusFile(SMALL_BOOK);
    const QString output = FDir->filePath(QStringLiteral("book_fixed.xls"));
    const QStringList engineLines = EngineLogLines(source, FDir->filePath(QStringLiteral("direct.xls")), OPT_ARRAY_FORMULAS);
    QVERIFY(!engineLines.isEmpty());
    SetPaths(source, output);
    // The single outcome dialog is closed by clicking its btnClose.
    TDialogAnswerer answers({TDialogAnswerer::Click(QStringLiteral("btnClose"))});
    FForm->btnRepairClick();

    const QString success = LoadStr(SID_REPAIR_SUCCEEDED).arg(source);
    // The size uses the system locale's digit grouping; for example, 12345 bytes reads "12,345" in
    // an English locale.
    QStringList expected{LoadStr(SID_START_PROCESS), SEPARATOR,
                         QStringLiteral("File to be repaired: '%1'; File size = %2 bytes")
                             .arg(source, QLocale::system().toString(QFileInfo(source).size())),
                         QStringLiteral("Output fixed file as: '%1'").arg(output), SEPARATOR};
    expected << engineLines << SEPARATOR << QStringLiteral("<time>") << SEPARATOR
             << QStringLiteral("Repair process completes.") << SEPARATOR << success;
    QStringList log = Log();
    QCOMPARE(log.size(), expected.size());
    static const QRegularExpression TIME(QStringLiteral(
        R"(^Consumed time: \d+ hour\(s\) \d+ minute\(s\) \d+ second\(s\) \d+ millisecond\(s\)\.$)"));
    // The placeholder's index in expected is valid for log too, because their sizes were compared
    // equal just before.
    const qsizetype timeLine = expected.indexOf(QStringLiteral("<time>"));
    QVERIFY2(TIME.match(log[timeLine]).hasMatch(), qPrintable(log[timeLine]));
    log[timeLine] = QStringLiteral("<time>");
    QCOMPARE(log, expected);

    // Exactly one dialog: a TMsgForm whose text is the success line followed directly by the
    // report hint.
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].kind, QStringLiteral("TMsgForm"));
    QCOMPARE(answers.Seen()[0].text, success + LoadStr(SID_SHOW_REPORT_HINT));
    QVERIFY(!FForm->Running());
    QCOMPARE(FForm->ReportPages(), nullptr);  // freed once the outcome was shown
    QVERIFY(Find<TZEMBButton>("btnStartRepair")->isVisible());
    QVERIFY(!Find<TZEMBButton>("btnStopRepair")->isVisible());
}

// The report is read while the outcome dialog is still open, because the pages are freed once it
// closes. It is then compared cell by cell with the workbook that was written.
void RepairFlowTest::ReportHoldsTheCellsOfTheOutput() {
    const QString output = FDir->filePath(QStringLiteral("book_fixed.xls"));
    SetPaths(CorpusFile(SMALL_BOOK), output);
    std::vector<TReportCell> report;
    QStringList sheetNames;
    TDialogAnswerer answers({TDialogAnswerer::InspectAndClose([&](QWidget*) {
        QTabWidget* pages = FForm->ReportPages();
        QVERIFY(pages != nullptr);
        for (int i = 0; i < pages->count(); ++i) {
            sheetNames << pages->tabText(i);
            QVERIFY(!pages->isTabVisible(i));  // tabs stay hidden until the report shows them
        }
        report = ReportCells(pages);
    })});
    FForm->btnRepairClick();
    QCOMPARE(answers.Seen().size(), 1);

    // Only text cells are compared by value below; other types are checked by position only.
    const std::vector<TBookCell> book = ReadWorkbookCells(output);
    QVERIFY(!book.empty());
    QCOMPARE(report.size(), book.size());
    for (size_t i = 0; i < book.size(); ++i) {
        const TBookCell& cell = book[i];
        QCOMPARE(report[i].sheet, cell.sheet);
        QCOMPARE(report[i].row, cell.row);
        QCOMPARE(report[i].column, cell.column);
        // Texts show their first six characters, trimmed.
        if (cell.type == QLatin1String("text")) QCOMPARE(report[i].text, cell.value.trimmed().left(6).trimmed());
    }
    // The last cell's sheet index plus one is taken as the sheet count, so this assumes the last
    // sheet holds at least one cell.
    QCOMPARE(sheetNames.size(), book.back().sheet + 1);
}

// An output file already exists; answering No to the overwrite question must end the run at once:
// the log holds only the start, a separator and the abort line, and the file keeps its bytes.
void RepairFlowTest::ExistingOutputAndNoLeavesItAlone() {
    const QString output = FDir->filePath(QStringLiteral("kept.xls"));
    QFile existing(output);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    SetPaths(CorpusFile(SMALL_BOOK), output);
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::No)});
    FForm->btnRepairClick();
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, QStringLiteral("A file named '%1' already exists. Overwrite it?").arg(output));
    QCOMPARE(answers.Seen()[0].title, LoadStr(SID_CONFIRM));
    QCOMPARE(Log(), (QStringList{LoadStr(SID_START_PROCESS), SEPARATOR, LoadStr(SID_PROCESS_ABORTED)}));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
}

// A 20000-row workbook makes the run long enough for a 5 ms timer to stop it partway.
// MSG_QUERY_ABORT must answer false before the Stop click and true after it, on two queries in a
// row, so the stop request stays set rather than being used up by one query.
void RepairFlowTest::StopKeepsThePartialWorkbook() {
    const QString source = FDir->filePath(QStringLiteral("large.xls"));
    const QString output = FDir->filePath(QStringLiteral("large_fixed.xls"));
    constexpr int ROWS = 20000;
    QVERIFY(WriteLargeWorkbook(source, ROWS));
    SetPaths(source, output);
    bool pollBeforeStop = true, pollAfterStop = false;
    // Stops once the report holds some cells, from inside the run as a user's click would.
    QTimer stopper;
    stopper.setInterval(5);
    connect(&stopper, &QTimer::timeout, this, [&] {
        QTabWidget* pages = FForm->ReportPages();
        if (!FForm->Running() || pages == nullptr || pages->count() == 0) return;
        // The 200-cell threshold matches the later check that the saved workbook holds at least
        // 200 cells.
        if (ReportCells(pages).size() < 200) return;
        stopper.stop();
        pollBeforeStop = FForm->OnMessage(MSG_QUERY_ABORT, nullptr);
        Find<TZEMBButton>("btnStopRepair")->Click();
        pollAfterStop = FForm->OnMessage(MSG_QUERY_ABORT, nullptr) && FForm->OnMessage(MSG_QUERY_ABORT, nullptr);
    });
    stopper.start();
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairClick();

    QVERIFY(!pollBeforeStop);
    QVERIFY(pollAfterStop);
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, LoadStr(SID_USER_ABORTS));
    QCOMPARE(answers.Seen()[0].title, LoadStr(SID_INFORMATION));
    const QStringList log = Log();
    // A stopped run still writes the full footer: separator, time, separator, completion,
    // separator, then the abort notice.
    QCOMPARE(log.mid(log.size() - 4),
             (QStringList{SEPARATOR, QStringLiteral("Repair process completes."), SEPARATOR, LoadStr(SID_USER_ABORTS)}));
    QVERIFY(log[log.size() - 5].startsWith(QStringLiteral("Consumed time: ")));
    QCOMPARE(log[log.size() - 6], SEPARATOR);
    const std::vector<TBookCell> saved = ReadWorkbookCells(output);
    QVERIFY2(saved.size() >= 200, qPrintable(QString::number(saved.size())));
    // Below ROWS * 11, that is 220000 cells, is how the test tells a stopped run's output from a
    // whole one.
    QVERIFY(saved.size() < size_t(ROWS) * 11);
}

// With a missing source, the header still logs a size of 0 bytes. The only dialog is an
// information box with the failure text, which is also the last log line.
void RepairFlowTest::MissingSourceFails() {
    const QString source = FDir->filePath(QStringLiteral("missing.xls"));
    SetPaths(source, FDir->filePath(QStringLiteral("out.xls")));
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairClick();
    const QString failure = QStringLiteral("Fail to repair file '%1'!").arg(source);
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, failure);
    QCOMPARE(answers.Seen()[0].title, LoadStr(SID_INFORMATION));
    QVERIFY(Log().contains(QStringLiteral("File to be repaired: '%1'; File size = 0 bytes").arg(source)));
    QCOMPARE(Log().last(), failure);
}

/// How a failed run is brought about.
enum TFailure {
    fNothingRecovered,    ///< a workbook whose one sheet holds no cell
    fOutputIsTheSource,   ///< the same, named as its own output
    fOutputFolderRemoved, ///< a large workbook whose output folder is removed during the run
    fOldOutputKept,       ///< nothing recovered, over the output of an earlier run
    fSourceShrinks        ///< a large workbook cut to half its size during the run
};

// Each row gives a way to fail and the notes expected between the failure line and the end of the
// dialog text.
void RepairFlowTest::FailedRunsSayWhyAndLeaveNoOutput_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("notes");  // "%1" stands for the output; for a shrinking source, %1-%3 for
                                             // the source and its sizes before and after
    QTest::newRow("nothing recovered: the empty workbook is removed")
        << int(fNothingRecovered) << QStringList{LoadStr(SID_FAILED_OUTPUT_DISCARDED)};
    // No note when the output is the source itself.
    QTest::newRow("output is the source: it is kept") << int(fOutputIsTheSource) << QStringList{};
    // The user agreed to replace the old output by a repaired workbook, not to lose it to a
    // failed run: before, the run deleted it as it began.
    QTest::newRow("an old output: it is kept") << int(fOldOutputKept)
                                               << QStringList{LoadStr(SID_FAILED_OUTPUT_DISCARDED)};
    // Without the check the run saved the cells of what was left and called it a success.
    QTest::newRow("source shrinks: the reason is given")
        << int(fSourceShrinks) << QStringList{LoadStr(SID_SOURCE_CHANGED_SIZE)};
    // The reason carries the system text for ENOENT, decoded from the local encoding. "%1" is kept
    // as a placeholder so the output path can be filled in once it is known.
    QTest::newRow("output folder removed: the reason is given")
        << int(fOutputFolderRemoved) << QStringList{LoadStr(SID_NOT_SAVED_BECAUSE).arg(QStringLiteral("%1"),
                                                                                   QString::fromLocal8Bit(std::strerror(ENOENT)))};
}

// Builds book.xls with 3000 rows for the cases that must act mid-run and 0 rows otherwise, writing
// to an "out" subfolder. It then expects the failure line plus the notes, one per line, in the
// dialog and at the end of the log. No URL may be opened, and the folder may hold no file except a
// kept old output.
void RepairFlowTest::FailedRunsSayWhyAndLeaveNoOutput() {
    QFETCH(int, failure);
    QFETCH(QStringList, notes);
    const QString source = FDir->filePath(QStringLiteral("book.xls"));
    const QString folder = FDir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    QString output = folder + QStringLiteral("/book_fixed.xls");
    const bool large = failure == fOutputFolderRemoved || failure == fSourceShrinks;
    QVERIFY(WriteLargeWorkbook(source, large ? 3000 : 0));
    // The source exists, so naming it as output also brings the overwrite question.
    if (failure == fOutputIsTheSource) output = source;
    if (failure == fOldOutputKept) {
        QFile old(output);
        // write returns the number of bytes written, 3 for "old".
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    // A case where the output stays also gets an overwrite question first.
    const bool outputStays = failure == fOutputIsTheSource || failure == fOldOutputKept;
    const QByteArray sourceBytes = ReadText(source);
    SetPaths(source, output);
    // Without the check of the output the window called a failed save a success and opened
    // what was not there.
    Find<QCheckBox>("chkOpenFixed")->setChecked(true);
    // Records the URLs opened while it lives; with chkOpenFixed checked, none may be opened for a
    // failed run.
    const TOpenedUrls opened;
    // Once the run has begun its first sheet, its output folder goes, as on media pulled out.
    QTimer remover;
    remover.setInterval(1);
    connect(&remover, &QTimer::timeout, this, [&] {
        // For small workbooks the timer does nothing. For large ones it waits until the first
        // report page exists, which means the run is inside its first sheet.
        if (!large || FForm->ReportPages() == nullptr || FForm->ReportPages()->count() == 0) return;
        remover.stop();
        if (failure == fOutputFolderRemoved) QVERIFY(QDir(folder).removeRecursively());
        if (failure == fSourceShrinks) QVERIFY(QFile::resize(source, sourceBytes.size() / 2));
    });
    remover.start();
    QList<TDialogAnswerer::TAnswer> replies{TDialogAnswerer::Press(QMessageBox::Ok)};
    // Prepended, so Yes answers the overwrite question and Ok the outcome box.
    if (outputStays) replies.prepend(TDialogAnswerer::Press(QMessageBox::Yes));  // overwrite?
    const qsizetype dialogs = replies.size();
    TDialogAnswerer answers(replies);
    FForm->btnRepairClick();

    const QLocale locale = QLocale::system();
    const qint64 size = sourceBytes.size();
    for (QString& note : notes) {
        // For a shrinking source of 1000 bytes, the note gets the source path, "1,000" and "500"
        // in an English locale. Every other note only gets the output path.
        note = failure == fSourceShrinks ? note.arg(source, locale.toString(size), locale.toString(size / 2))
                                         : note.arg(output);
    }
    const QString failed = LoadStr(SID_REPAIR_FAILED).arg(source);
    QCOMPARE(answers.Seen().size(), dialogs);
    QCOMPARE(answers.Seen().last().kind, QStringLiteral("QMessageBox"));
    QCOMPARE(answers.Seen().last().text, (QStringList{failed} << notes).join(QLatin1Char('\n')));
    // The log's tail is the notes followed by the failure line: notes.size() + 1 lines.
    QCOMPARE(Log().mid(Log().size() - notes.size() - 1), QStringList(notes) << failed);
    QCOMPARE(opened.Urls(), QList<QUrl>{});
    QCOMPARE(QFileInfo::exists(output), outputStays);
    if (failure == fOldOutputKept) QCOMPARE(ReadText(output), QByteArray("old"));
    // The source must be unchanged, except where the test itself cut it.
    if (failure != fSourceShrinks) QCOMPARE(ReadText(source), sourceBytes);
    const QStringList left = failure == fOldOutputKept ? QStringList{QStringLiteral("book_fixed.xls")} : QStringList{};
    // QDir::Hidden is included, so a leftover hidden file also fails the check.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), left);
}

// While the outcome dialog is open, nothing has been opened yet; after it closes, exactly the
// output file has been opened.
void RepairFlowTest::OpenFixedOpensTheOutputAfterTheDialog() {
    const TOpenedUrls opened;
    const QString output = FDir->filePath(QStringLiteral("opened.xls"));
    SetPaths(CorpusFile(SMALL_BOOK), output);
    Find<QCheckBox>("chkOpenFixed")->setChecked(true);
    // Stays -1 if the dialog never appears, which fails the comparison below.
    int openedWhileDialogShown = -1;
    TDialogAnswerer answers(
        {TDialogAnswerer::InspectAndClose([&](QWidget*) { openedWhileDialogShown = int(opened.Urls().size()); })});
    FForm->btnRepairClick();
    QCOMPARE(openedWhileDialogShown, 0);
    QCOMPARE(opened.Files(), QStringList{output});
}

// With a work folder set in txtTempDir, QZT* files must appear there during the run and be gone
// afterwards. TMPDIR must be left as the run found it.
void RepairFlowTest::WorkFilesGoToTheChosenFolder() {
    const QString source = FDir->filePath(QStringLiteral("large.xls"));
    QVERIFY(WriteLargeWorkbook(source, 3000));
    const QString work = FDir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    Find<QLineEdit>("txtTempDir")->setText(work);
    SetPaths(source, FDir->filePath(QStringLiteral("large_fixed.xls")));
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    QStringList seen;
    QTimer watcher;
    watcher.setInterval(1);
    connect(&watcher, &QTimer::timeout, this, [&] {
        // Polls only while a run is going, every millisecond.
        if (FForm->Running()) seen << QDir(work).entryList({QStringLiteral("QZT*")}, QDir::Files);
    });
    watcher.start();
    TDialogAnswerer answers({TDialogAnswerer::Click(QStringLiteral("btnClose"))});
    FForm->btnRepairClick();
    QVERIFY(!seen.isEmpty());
    QVERIFY(QDir(work).entryList(QDir::Files).isEmpty());  // removed by the run
    QCOMPARE(qgetenv("TMPDIR"), tmpBefore);
}

void RepairFlowTest::ClosingDuringARunAsksFirst_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("no: the run goes on") << false;
    QTest::newRow("yes: stop, then close") << true;
}

// A close is requested 1 ms into the run. The first dialog asks whether to stop. No lets the run
// finish with the TMsgForm success dialog; Yes stops it, ends with a QMessageBox, and lets the
// close go through afterwards.
void RepairFlowTest::ClosingDuringARunAsksFirst() {
    QFETCH(bool, stop);
    const QString source = FDir->filePath(QStringLiteral("large.xls"));
    QVERIFY(WriteLargeWorkbook(source, 3000));
    SetPaths(source, FDir->filePath(QStringLiteral("large_fixed.xls")));
    QTimer closer;
    closer.setSingleShot(true);
    closer.setInterval(1);
    // The close comes from the event loop, as a user's click would during the run.
    connect(&closer, &QTimer::timeout, FForm.get(), &QWidget::close);
    closer.start();
    TDialogAnswerer answers({TDialogAnswerer::Press(stop ? QMessageBox::Yes : QMessageBox::No),
                             TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairClick();
    // At least the stop question and the outcome dialog; more may follow.
    QVERIFY(answers.Seen().size() >= 2);
    QCOMPARE(answers.Seen()[0].text, LoadStr(SID_ASK_STOP_BEFORE_CLOSE));
    QCOMPARE(answers.Seen()[1].kind, stop ? QStringLiteral("QMessageBox") : QStringLiteral("TMsgForm"));
    // In both cases the form is still visible when btnRepairClick returns.
    QVERIFY(FForm->isVisible());  // never closed under the running engine
    // Processing pending events lets the held-back close take effect, but only when the user chose
    // to stop.
    QCoreApplication::processEvents();
    QCOMPARE(FForm->isVisible(), !stop);
}

// The encrypted corpus workbook is copied into the test folder, so a failed run never touches the
// corpus file.
void RepairFlowTest::EncryptedWorkbookAsksForItsPasswordOnce() {
    const QString source = FDir->filePath(QStringLiteral("secret.xls"));
    QVERIFY(QFile::copy(CorpusFile(QStringLiteral("parseexcel/pers-encrypted-rc4-pass-11.xls")), source));
    const QString output = FDir->filePath(QStringLiteral("secret_fixed.xls"));
    SetPaths(source, output);
    // Both start at the opposite of the expected value, so if the inspector never runs, the checks
    // fail.
    bool offersForRemaining = true;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // The dialog is closed without a password: the run fails and says why.
    TDialogAnswerer answers({TDialogAnswerer::InspectAndClose([&](QWidget* dialog) {
                                 offersForRemaining =
                                     !dialog->findChild<QCheckBox*>(QStringLiteral("chkUseForRemaining"))->isHidden();
                                 echo = dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->echoMode();
                             }),
                             TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnRepairClick();
    QCOMPARE(answers.Seen().size(), 2);
    QCOMPARE(answers.Seen()[0].kind, QStringLiteral("TPasswordDialog"));
    QVERIFY(!offersForRemaining);  // a single repair has no remaining files
    QCOMPARE(echo, QLineEdit::Password);
    QVERIFY(answers.Seen()[1].text.contains(LoadStr(SID_WRONG_PASSWORD).arg(source)));
    QVERIFY(Log().contains(QStringLiteral("The workbook is encrypted (RC4 CryptoAPI).")));
    QVERIFY(!QFileInfo::exists(output));
}

QTEST_MAIN(RepairFlowTest)
#include "RepairFlowTest.moc"
