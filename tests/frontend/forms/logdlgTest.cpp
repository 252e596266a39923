/*
 * Drives the main form's save-log command, with a `TDialogAnswerer` filling in each dialog the
 * click opens, then reads back the file written into a temporary folder. `init` gives every test a
 * fresh folder and a shown form, and `cleanup` destroys the form before the folder. The tests
 * cover the log alone with CR LF line ends and the system and setting sections when the check box
 * is on. They also cover redaction of secret variables, the check box remembered between saves,
 * the error box for a path that cannot be created, and no file on cancel.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "FormsTestSupport.h"
#include "LogBox.h"
#include "MainFrm.h"
#include "Resources.h"
#include "StringTable.h"
#include "logdlg.h"

namespace {

// Fifty-six dashes, the separator the saved file is compared against.
const QString SEPARATOR(56, QLatin1Char('-'));

/// Answer that saves as name in folder, with the system information box set to include.
TDialogAnswerer::TAnswer SaveAs(const QString& folder, const QString& name, std::optional<bool> include = std::nullopt) {
    // Captured by value, because the answer runs later, when the click opens the dialog.
    return [folder, name, include](QWidget* dialog) {
        auto* save = static_cast<QFileDialog*>(dialog);
        // Without `include`, the check box is left as the dialog shows it.
        if (include) save->findChild<QCheckBox*>(QStringLiteral("SystemInfoCheckBox"))->setChecked(*include);
        // Typed into the name box, as a user would (selectFile leaves a focused box alone).
        save->setDirectory(folder);
        save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        // Accepting by slot name finishes the dialog as the Save button would.
        QMetaObject::invokeMethod(save, "accept");
    };
}

}  // namespace

class logdlgTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void WithoutSystemInformationOnlyTheLog();
    void EmptyLogWithSystemInformation();
    void SecretsAreRedacted();
    void CheckBoxIsRememberedWhileTheProgramRuns();
    void UnwritableFileIsReported();
    void CancelWritesNothing();

  private:
    /// Fills the log box as a run would have.
    void FillLog(const QStringList& lines) {
        // Appends the given lines to the form's log box.
        FForm->findChild<TLogBox*>(QStringLiteral("txtRepairLog"))->AppendLines(lines);
    }

    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<QTemporaryDir> FDir;
};

void logdlgTest::initTestCase() {
    LoadResources(*qApp);
}

void logdlgTest::init() {
    ResetSettings();
    FDir = std::make_unique<QTemporaryDir>();
    FForm = std::make_unique<TMainForm>();
    FForm->show();
}

void logdlgTest::cleanup() {
    // The form goes first, then its temporary folder.
    FForm.reset();
    FDir.reset();
}

void logdlgTest::WithoutSystemInformationOnlyTheLog() {
    // The UTF-8 bytes of "café" are expected back unchanged, so the log is written as UTF-8.
    FillLog({QStringLiteral("Start repair process ..."), SEPARATOR, QString::fromUtf8("caf\xc3\xa9")});
    // With the box unchecked only the log is written, and the name without an extension gets
    // ".log".
    TDialogAnswerer answers({SaveAs(FDir->path(), QStringLiteral("repair"), false)});
    FForm->btnSaveLogClick();
    // The extension comes from the dialog; every line ends in CR LF.
    QCOMPARE(ReadText(FDir->filePath(QStringLiteral("repair.log"))),
             "Start repair process ...\r\n" + SEPARATOR.toLatin1() + "\r\ncaf\xc3\xa9\r\n");
}

void logdlgTest::EmptyLogWithSystemInformation() {
    // Set in the fields before saving, these values must appear in the setting section.
    FForm->findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->setText(QStringLiteral("/var/tmp/"));
    FForm->findChild<QLineEdit*>(QStringLiteral("txtBufSize"))->setText(QStringLiteral("2048"));
    // `include` is left out, so the box keeps its starting check and the system information is
    // written.
    TDialogAnswerer answers({SaveAs(FDir->path(), QStringLiteral("info.log"))});
    FForm->btnSaveLogClick();
    const QByteArray text = ReadText(FDir->filePath(QStringLiteral("info.log")));
    QVERIFY(text.endsWith("\r\n"));
    // Splitting on CR LF leaves an empty last element after the final line end, which is dropped.
    QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    lines.removeLast();
    QCOMPARE(lines[0], SEPARATOR);
    QCOMPARE(lines[1], QStringLiteral(" Version Infomation:"));
    const qsizetype settings = lines.indexOf(QStringLiteral("Setting Information:"));
    QVERIFY(settings > 0);
    // The two lines before the setting heading close the system section.
    QCOMPARE(lines.mid(settings - 2, 2), (QStringList{"End of System Information", SEPARATOR}));
    // The setting labels keep their "&" access-key marks.
    QCOMPARE(lines.mid(settings), (QStringList{"Setting Information:", "O&pen fixed file when finished: No",
                                               "Recover &empty cell: No", "Recover &array-entered formula: Yes",
                                               "Recover &shared formula: Yes", "Recover &formatting: Yes",
                                               "Directory for &temporary files: /var/tmp/",
                                               "Internal process &buffer size: 2048", SEPARATOR,
                                               "End of Setting Information", SEPARATOR}));
}

void logdlgTest::SecretsAreRedacted() {
    // The name ends in "TOKEN", so it should be redacted; it is removed right after the save so no
    // later test sees it.
    qputenv("CELDRAKE_TEST_TOKEN", "s3cr3t-value");
    TDialogAnswerer answers({SaveAs(FDir->path(), QStringLiteral("secret.log"))});
    FForm->btnSaveLogClick();
    qunsetenv("CELDRAKE_TEST_TOKEN");
    const QByteArray text = ReadText(FDir->filePath(QStringLiteral("secret.log")));
    QVERIFY(text.contains("\r\nCELDRAKE_TEST_TOKEN=<redacted>\r\n"));
    QVERIFY(!text.contains("s3cr3t-value"));
    // Variables whose names are not secret keep their values.
    QVERIFY(text.contains("\r\nPATH="));
}

void logdlgTest::CheckBoxIsRememberedWhileTheProgramRuns() {
    // Each flag starts opposite to its expected value, so the checks also prove that the answers
    // ran.
    bool firstShown = false, secondShown = true;
    const auto look = [](bool& shown) {
        return [&shown](QWidget* dialog) {
            shown = dialog->findChild<QCheckBox*>(QStringLiteral("SystemInfoCheckBox"))->isChecked();
        };
    };
    // The first save records the box and then saves with it unchecked; the second records it and
    // cancels.
    TDialogAnswerer answers({[&](QWidget* d) {
                                 look(firstShown)(d);
                                 SaveAs(FDir->path(), QStringLiteral("a.log"), false)(d);
                             },
                             [&](QWidget* d) {
                                 look(secondShown)(d);
                                 static_cast<QDialog*>(d)->reject();
                             }});
    FForm->btnSaveLogClick();
    FForm->btnSaveLogClick();
    QVERIFY(firstShown);    // checked at start
    QVERIFY(!secondShown);  // the user's last choice
}

void logdlgTest::UnwritableFileIsReported() {
    // The name holds folders that do not exist, so the file cannot be created.
    const QString path = FDir->filePath(QStringLiteral("no/such/folder/x.log"));
    // The second answer presses OK on the error box that follows the failed save.
    TDialogAnswerer answers({SaveAs(FDir->path(), QStringLiteral("no/such/folder/x.log"), false),
                             TDialogAnswerer::Press(QMessageBox::Ok)});
    FForm->btnSaveLogClick();
    // Both dialogs were seen, and index 1 is the error box.
    QCOMPARE(answers.Seen().size(), 2);
    QCOMPARE(answers.Seen()[1].text, QStringLiteral("Cannot create file %1").arg(path));
    QCOMPARE(answers.Seen()[1].title, LoadStr(SID_ERROR));
    // The failed save leaves the folder empty.
    QVERIFY(QDir(FDir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

void logdlgTest::CancelWritesNothing() {
    TDialogAnswerer answers;  // rejects the dialog
    FForm->btnSaveLogClick();
    // Only the file dialog appeared: a cancel shows no error box.
    QCOMPARE(answers.Seen().size(), 1);
    QVERIFY(QDir(FDir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

QTEST_MAIN(logdlgTest)
#include "logdlgTest.moc"
