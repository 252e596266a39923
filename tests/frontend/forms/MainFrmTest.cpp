/*
 * Checks the main window's behaviour apart from batch runs. Section switching sets the visible
 * panel, the checked menu action and the pressed section button together, and moves the progress
 * widgets into the shown panel. Engine messages reach the form through OnMessage and
 * EngineCallback, log lines are shown only at the next window update, and the single-file fields,
 * command-line start, option bits and help links are checked as well. Each test builds and shows a
 * new form after clearing the settings; dialogs are answered with TDialogAnswerer and opened URLs
 * are caught with TOpenedUrls.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include "DragEdit.h"
#include "FormsTestSupport.h"
#include "LogBox.h"
#include "MainFrm.h"
#include "Resources.h"
#include "StringTable.h"
#include "ZEMBButton.h"
#include "ZEMBPanel.h"

class MainFrmTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void SectionChangeShowsOneSection_data();
    void SectionChangeShowsOneSection();
    void SectionButtonsAndMenuChangeSections();
    void OptionsPanelCollapses();
    void MenuHintsShowInTheStatusBar_data();
    void MenuHintsShowInTheStatusBar();
    void ProgressMessages_data();
    void ProgressMessages();
    void LogLineMessages_data();
    void LogLineMessages();
    void AbortPollWhileIdleSaysStop();
    void OtherMessagesChangeNothing_data();
    void OtherMessagesChangeNothing();
    void ReportMessagesWithoutAReportAreIgnored();
    void ListColumnWidths_data();
    void ListColumnWidths();
    void SourceFillsTheOutputOnce();
    void DroppedFileBecomesTheSource();
    void EmptyNamesAreRefused();
    void CommandLineFileMustExist_data();
    void CommandLineFileMustExist();
    void OptionBitsFollowTheCheckBoxes();
    void HelpCommandsOpenSectionsOfTheHelpPage_data();
    void HelpCommandsOpenSectionsOfTheHelpPage();

  private:
    // Takes a C string, so names from data rows are passed as toLatin1(); returns null when no
    // descendant has that name.
    template <typename T>
    T* Find(const char* name) const {
        return FForm->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<TMainForm> FForm;
};

void MainFrmTest::initTestCase() {
    LoadResources(*qApp);
}

void MainFrmTest::init() {
    // Settings are cleared before the form is built, so it starts with the default section and
    // options.
    ResetSettings();
    FForm = std::make_unique<TMainForm>();
    FForm->show();
}

void MainFrmTest::cleanup() {
    FForm.reset();
}

void MainFrmTest::SectionChangeShowsOneSection_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPoint>("optionsAt");
    // optionsAt is a null point for the sections without progress widgets; tag 7 expects no panel,
    // action or button at all.
    QTest::newRow("repair") << 0 << "palRepair" << "actFileRepair" << "btnRepairSection" << QPoint(529, 175);
    QTest::newRow("batch") << 1 << "palBatchRepair" << "actFileBatchRepair" << "btnBatchRepairSection"
                           << QPoint(523, 170);
    QTest::newRow("preferences") << 2 << "palPreferences" << "actFilePreferences" << "btnPreferencesSection"
                                 << QPoint();
    QTest::newRow("other tag") << 7 << "" << "" << "" << QPoint();
}

void MainFrmTest::SectionChangeShowsOneSection() {
    QFETCH(int, tag);
    QFETCH(QString, panel);
    QFETCH(QString, action);
    QFETCH(QString, button);
    QFETCH(QPoint, optionsAt);
    FForm->SectionChange(2);  // start elsewhere than the section under test
    FForm->SectionChange(tag);
    // Exactly the row's panel and action are shown and checked; for the unknown tag none of them
    // is.
    for (const char* name : {"palRepair", "palBatchRepair", "palPreferences"})
        QCOMPARE(Find<QWidget>(name)->isVisible(), panel == QLatin1String(name));
    for (const char* name : {"actFileRepair", "actFileBatchRepair", "actFilePreferences"})
        QCOMPARE(Find<QAction>(name)->isChecked(), action == QLatin1String(name));
    if (!button.isEmpty()) QVERIFY(Find<TZEMBButton>(button.toLatin1())->Down());
    const bool withProgress = !optionsAt.isNull();
    // The progress label, gauge, animation and options panel move into the shown section's panel,
    // and are hidden in preferences and for an unknown tag.
    for (const char* name : {"labProgress", "Gauge", "Animate", "palOptions"}) {
        QWidget* widget = Find<QWidget>(name);
        QCOMPARE(widget->isVisible(), withProgress);
        if (withProgress) QCOMPARE(widget->parentWidget()->objectName(), panel);
    }
    if (withProgress) {
        // palOptions sits at a different point in each section, while Gauge keeps (20, 394) in
        // both.
        QCOMPARE(Find<QWidget>("palOptions")->pos(), optionsAt);
        QCOMPARE(Find<QWidget>("Gauge")->pos(), QPoint(20, 394));  // kept its place
    }
}

// A section button click and a menu action both change the section, and only the current section's
// button stays down.
void MainFrmTest::SectionButtonsAndMenuChangeSections() {
    Find<TZEMBButton>("btnBatchRepairSection")->Click();
    QVERIFY(Find<QWidget>("palBatchRepair")->isVisible());
    QVERIFY(!Find<TZEMBButton>("btnRepairSection")->Down());
    Find<QAction>("actFilePreferences")->trigger();
    QVERIFY(Find<QWidget>("palPreferences")->isVisible());
    QVERIFY(Find<TZEMBButton>("btnPreferencesSection")->Down());
    QVERIFY(!Find<TZEMBButton>("btnBatchRepairSection")->Down());
}

void MainFrmTest::OptionsPanelCollapses() {
    auto* options = Find<TZEMBPanel>("palOptions");
    auto* picture = Find<QWidget>("imgOptions");
    auto* toggle = Find<TZEMBButton>("btnOptions");
    // Collapsed at 40 pixels with the picture hidden; each click of the toggle switches the height
    // and the picture's visibility.
    QCOMPARE(options->height(), 40);
    QVERIFY(!picture->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(options->height(), 246);  // five check boxes, 24 pixels and 12 apart
    QVERIFY(picture->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(options->height(), 40);
}

void MainFrmTest::MenuHintsShowInTheStatusBar_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hint");
    QTest::newRow("repair") << "mnuFile" << "actFileRepair" << LoadStr(SID_HINT_REPAIR);
    QTest::newRow("batch repair") << "mnuFile" << "actFileBatchRepair" << LoadStr(SID_HINT_BATCH_REPAIR);
    QTest::newRow("preferences") << "mnuFile" << "actFilePreferences" << LoadStr(SID_HINT_PREFERENCES);
    QTest::newRow("exit") << "mnuFile" << "actFileExit" << LoadStr(SID_HINT_EXIT);
    QTest::newRow("no hint clears the last one") << "mnuHelp" << "actHelpAbout" << QString();
}

void MainFrmTest::MenuHintsShowInTheStatusBar() {
    QFETCH(QString, menu);
    QFETCH(QString, action);
    QFETCH(QString, hint);
    // Looked up, not asked for: the window would make a status bar on request.
    auto* statusBar = FForm->findChild<QStatusBar*>();
    QVERIFY(statusBar != nullptr && statusBar->isVisible());
    // An earlier message is put up first, so the last row proves that an action without a hint
    // clears it instead of leaving it.
    statusBar->showMessage(QStringLiteral("an earlier hint"));
    // Opened from the menu bar, as the user opens it.
    auto* opened = Find<QMenu>(menu.toLatin1());
    Find<QMenuBar>("bsSkinMainMenuBar")->setActiveAction(opened->menuAction());
    // The menu must be on screen before its active action can change the hint.
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    opened->setActiveAction(Find<QAction>(action.toLatin1()));
    QCOMPARE(statusBar->currentMessage(), hint);
    opened->close();
}

void MainFrmTest::ProgressMessages_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("gauge");
    QTest::addColumn<QString>("label");
    QTest::newRow("0") << 0 << 0 << "0%";
    QTest::newRow("37") << 37 << 37 << "37%";
    QTest::newRow("100") << 100 << 100 << "100%";
    QTest::newRow("150 shows full") << 150 << 100 << "100%";
}

void MainFrmTest::ProgressMessages() {
    QFETCH(int, percent);
    // The percent travels as one byte; 150 is shown as 100 in both the gauge and the label, and
    // OnMessage returns false for every row.
    const uint8_t byte = uint8_t(percent);
    QCOMPARE(FForm->OnMessage(MSG_PROGRESS, &byte), false);
    QTEST(Find<QProgressBar>("Gauge")->value(), "gauge");
    QTEST(Find<QLabel>("labProgress")->text(), "label");
}

void MainFrmTest::LogLineMessages_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    // A single dash becomes a line of 56 dashes; any other line, two dashes included, is shown as
    // it came.
    QTest::newRow("dash is the separator") << QByteArray("-") << QString(56, QLatin1Char('-'));
    QTest::newRow("two dashes stay") << QByteArray("--") << "--";
    QTest::newRow("engine line") << QByteArray("Add 3 cell(s) at row 7.") << "Add 3 cell(s) at row 7.";
    // The bytes are read as UTF-8, so the shown line equals fromUtf8 of the same bytes.
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9") << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
}

void MainFrmTest::LogLineMessages() {
    QFETCH(QByteArray, line);
    QCOMPARE(FForm->OnMessage(MSG_LOG_LINE, line.constData()), false);
    const uint8_t percent = 5;
    const QAbstractItemModel* view = Find<TLogBox>("txtRepairLog")->model();
    QCOMPARE(view->rowCount(), 0);  // waits for the next window update
    FForm->OnMessage(MSG_PROGRESS, &percent);  // the first window update shows the waiting lines
    QFETCH(QString, shown);
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(view->index(0, 0).data().toString(), shown);
}

void MainFrmTest::AbortPollWhileIdleSaysStop() {
    QVERIFY(!FForm->Running());
    TMainForm* form = FForm.get();
    // EngineCallback receives the form through a pointer to the pointer; with no run going, the
    // abort query returns -1.
    QCOMPARE(EngineCallback(MSG_QUERY_ABORT, nullptr, &form), -1);
}

void MainFrmTest::OtherMessagesChangeNothing_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("cannot start") << int(MSG_CANNOT_START);
    QTest::newRow("framework exception") << int(MSG_FRAMEWORK_EXCEPTION);
    QTest::newRow("unknown exception") << int(MSG_UNKNOWN_EXCEPTION);
    QTest::newRow("begin file") << int(MSG_BEGIN_FILE);
    QTest::newRow("unknown code") << 77;
}

// The gauge is set to 42 before the callback and again after it; the second progress message is a
// window update, which would show any line the callback had queued. The gauge still reads 42 and
// the log is empty, and the callback returns 0 for each code.
void MainFrmTest::OtherMessagesChangeNothing() {
    QFETCH(int, code);
    const uint8_t percent = 42;
    FForm->OnMessage(MSG_PROGRESS, &percent);
    TMainForm* form = FForm.get();
    QCOMPARE(EngineCallback(code, "/data/book.xls", &form), 0);
    FForm->OnMessage(MSG_PROGRESS, &percent);
    QCOMPARE(Find<QProgressBar>("Gauge")->value(), 42);
    QVERIFY(Find<TLogBox>("txtRepairLog")->Lines().isEmpty());
}

void MainFrmTest::ReportMessagesWithoutAReportAreIgnored() {
    const RuvexCellReport cell{3, 2, "text"};
    // No report was begun, so sheet and cell reports return false and ReportPages stays null.
    QCOMPARE(FForm->OnMessage(MSG_SHEET_STARTED, "Sheet1"), false);
    QCOMPARE(FForm->OnMessage(MSG_CELL_WRITTEN, &cell), false);
    QCOMPARE(FForm->ReportPages(), nullptr);
}

void MainFrmTest::ListColumnWidths_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("name");
    QTest::addColumn<int>("status");
    // Expected widths for a list 493 pixels wide: at 96 dpi 206 and 81, at 120 dpi 196 and 101,
    // and a heading width of 111 gives status 111 and name 191.
    QTest::newRow("96 dpi") << 96 << 0 << 206 << 81;
    QTest::newRow("120 dpi") << 120 << 0 << 196 << 101;
    QTest::newRow("wide heading") << 96 << 111 << 191 << 111;
}

void MainFrmTest::ListColumnWidths() {
    QFETCH(int, dpi);
    QFETCH(int, heading);
    const TListColumnWidths widths = FileListColumnWidths(dpi, heading, 493);
    QTEST(widths.name, "name");
    QTEST(widths.status, "status");
}

// The output is filled once, from the first source, by adding _fixed before the extension; a later
// change of source leaves it as it is.
void MainFrmTest::SourceFillsTheOutputOnce() {
    auto* source = Find<QLineEdit>("txtSrcFile");
    auto* output = Find<QLineEdit>("txtDstFile");
    source->setText(QStringLiteral("/data/book.xls"));
    QCOMPARE(output->text(), QStringLiteral("/data/book_fixed.xls"));
    source->setText(QStringLiteral("/data/other.xls"));
    QCOMPARE(output->text(), QStringLiteral("/data/book_fixed.xls"));
}

void MainFrmTest::DroppedFileBecomesTheSource() {
    auto* source = Find<TDragEdit>("txtSrcFile");
    // Emitting the drop signal directly puts the path in the field, as a real drop does.
    emit source->OnDropFile(QStringLiteral("/data/dropped.xls"));
    QCOMPARE(source->text(), QStringLiteral("/data/dropped.xls"));
    QVERIFY(source->acceptDrops());
}

void MainFrmTest::EmptyNamesAreRefused() {
    // A source of spaces counts as empty: an error, then an open dialog for the source, closed
    // without a choice. A blank output then gives its own message, the log stays empty and no run
    // starts.
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok), TDialogAnswerer::InspectAndClose([](QWidget*) {}),
                             TDialogAnswerer::Press(QMessageBox::Ok)});
    Find<QLineEdit>("txtDstFile")->setText(QStringLiteral("/tmp/out.xls"));
    Find<QLineEdit>("txtSrcFile")->setText(QStringLiteral("   "));
    FForm->btnRepairClick();
    Find<QLineEdit>("txtSrcFile")->setText(QStringLiteral("/tmp/book.xls"));
    Find<QLineEdit>("txtDstFile")->setText(QStringLiteral(" "));
    FForm->btnRepairClick();
    const QList<TSeenDialog>& seen = answers.Seen();
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].text, LoadStr(SID_SELECT_SOURCE));
    QCOMPARE(seen[0].title, LoadStr(SID_ERROR));
    QCOMPARE(seen[1].kind, QStringLiteral("QFileDialog"));  // then the open dialog
    QCOMPARE(seen[2].text, LoadStr(SID_SPECIFY_OUTPUT));
    QVERIFY(Find<TLogBox>("txtRepairLog")->Lines().isEmpty());
    QVERIFY(!FForm->Running());
}

void MainFrmTest::CommandLineFileMustExist_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QStringList{"/no/such/book.xls", "-E"} << "Cannot open file /no/such/book.xls";
    // A switch alone, with no file, gives the message with an empty name.
    QTest::newRow("only a switch") << QStringList{"/O"} << "Cannot open file ";
}

void MainFrmTest::CommandLineFileMustExist() {
    QFETCH(QStringList, args);
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    // A missing file shows one error and leaves the single-file section shown with an empty
    // source.
    FForm->StartWithArguments(args);
    QCOMPARE(answers.Seen().size(), 1);
    QTEST(answers.Seen()[0].text, "message");
    QCOMPARE(answers.Seen()[0].title, LoadStr(SID_ERROR));
    QVERIFY(Find<QWidget>("palRepair")->isVisible());
    QVERIFY(Find<QLineEdit>("txtSrcFile")->text().isEmpty());
}

void MainFrmTest::OptionBitsFollowTheCheckBoxes() {
    // By default array formulas, shared formulas and formatting are set; each box then changes its
    // own bit only.
    QCOMPARE(FForm->GetRepairOptions(),
             uint32_t(OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS | OPT_FORMATTING));  // the defaults
    Find<QCheckBox>("chkBlankCell")->setChecked(true);
    Find<QCheckBox>("chkArrayFormula")->setChecked(false);
    QCOMPARE(FForm->GetRepairOptions(), uint32_t(OPT_EMPTY_CELLS | OPT_SHARED_FORMULAS | OPT_FORMATTING));
    Find<QCheckBox>("chkSharedFormula")->setChecked(false);
    QCOMPARE(FForm->GetRepairOptions(), uint32_t(OPT_EMPTY_CELLS | OPT_FORMATTING));
    Find<QCheckBox>("chkFormatting")->setChecked(false);
    QCOMPARE(FForm->GetRepairOptions(), uint32_t(OPT_EMPTY_CELLS));
}

void MainFrmTest::HelpCommandsOpenSectionsOfTheHelpPage_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("section");
    // Contents opens the page without a fragment.
    QTest::newRow("contents") << "actHelpContents" << "";
    QTest::newRow("index") << "actHelpIndex" << "index";
    // There is no contact address to write to: the help says what a report should hold.
    QTest::newRow("contact") << "actHelpContact" << "reporting";
}

void MainFrmTest::HelpCommandsOpenSectionsOfTheHelpPage() {
    QFETCH(QString, action);
    QFETCH(QString, section);
    // All four schemes are caught, so a help command that went to the web or to mail is recorded
    // and fails the local-file check instead of opening anything.
    const TOpenedUrls opened({QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("mailto")});
    FForm->findChild<QAction*>(action)->trigger();
    QCOMPARE(opened.Urls().size(), 1);
    const QUrl url = opened.Urls()[0];
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("celdrake.html"));
    QCOMPARE(url.fragment(), section);
    // For a section, the help page at its build-time path must hold an element with that id, so
    // the link lands on it.
    if (section.isEmpty()) return;
    QFile page(QStringLiteral(CELDRAKE_HELP_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY2(page.readAll().contains(QStringLiteral("id=\"%1\"").arg(section).toUtf8()), qPrintable(section));
}

// QTEST_MAIN supplies main with a QApplication, which the form needs.
QTEST_MAIN(MainFrmTest)
#include "MainFrmTest.moc"
