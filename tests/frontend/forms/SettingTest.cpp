/*
 * Checks how the settings reach and leave the INI file in the user's config folder. Loading with
 * no file gives the defaults, and hand-written `[Misc]` text is read leniently. Saving writes
 * every key, and a folder that cannot be created comes back as an error string. The main window
 * shows, clamps and saves the buffer size, and keeps its check boxes and temporary folder from one
 * form to the next. `init` calls `ResetSettings` and deletes the file, so each test starts as a
 * first start; `StoreRaw` writes the file directly.
 */
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "FormsTestSupport.h"
#include "MainFrm.h"
#include "Resources.h"
#include "Setting.h"
#include "UpDown.h"

namespace {

// Builds a throwaway `QSettings` in user scope for organization and application "celdrake" only to
// read its `fileName`, so the path follows whatever `QSettings::setPath` currently holds.
QString SettingsFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("celdrake"), QStringLiteral("celdrake"))
        .fileName();
}

/// Stores raw INI text as another tool might have written it.
void StoreRaw(const QByteArray& misc) {
    // On a fresh home the config folder may not exist yet, and the write would find nowhere to go;
    // a failing `QVERIFY` here returns only from `StoreRaw`, though the test is still marked
    // failed.
    QDir().mkpath(QFileInfo(SettingsFile()).path());
    // Prepending the group header puts each row's raw keys in the `Misc` group, so the rows need
    // only hold the key lines.
    QVERIFY(WriteText(SettingsFile(), "[Misc]\n" + misc));
}

}  // namespace

class SettingTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void FirstStartHasTheDefaults();
    void StoredValuesAreRead_data();
    void StoredValuesAreRead();
    void SavedFileHoldsEveryValue();
    void UnwritableFolderIsReported();
    void BufferSizeFromTheStore_data();
    void BufferSizeFromTheStore();
    void TypingIntoTheBufferSize_data();
    void TypingIntoTheBufferSize();
    void UpDownArrowsShowInTheField();
    void WindowKeepsItsSettingsAcrossStarts();
};

void SettingTest::initTestCase() {
    // Resources are loaded once for the whole run, before any `TMainForm` is built.
    LoadResources(*qApp);
}

void SettingTest::init() {
    // With the file gone as well, `LoadSetting` finds nothing stored and must fall back to its
    // defaults.
    ResetSettings();
    QFile::remove(SettingsFile());
}

void SettingTest::FirstStartHasTheDefaults() {
    // The fields are preset away from their defaults (`OpenFixed` true, `BufSize` 7), so passing
    // proves `LoadSetting` overwrites them rather than leaving the struct untouched.
    TSetting setting;
    setting.OpenFixed = true;
    setting.BufSize = 7;
    LoadSetting(setting);
    QCOMPARE(setting.OpenFixed, false);
    QCOMPARE(setting.BlankCell, false);
    QCOMPARE(setting.ArrayFormula, true);
    QCOMPARE(setting.SharedFormula, true);  // as the command line: both kinds of formula are recovered
    QCOMPARE(setting.Formatting, true);     // and the workbook's look with them
    // The default temporary folder ends in a slash: a temp path of "/tmp" is expected as "/tmp/".
    QCOMPARE(setting.TempDir, QDir::tempPath() + QLatin1Char('/'));
    QCOMPARE(setting.BufSize, 512);
    QCOMPARE(setting.OpenFilterIndex, 1);
    QCOMPARE(setting.SaveFilterIndex, 1);
}

void SettingTest::StoredValuesAreRead_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("openFixed");
    QTest::addColumn<bool>("arrayFormula");
    QTest::addColumn<bool>("sharedFormula");
    QTest::addColumn<int>("bufSize");
    QTest::addColumn<int>("saveFilterIndex");
    // Keys that are absent keep their defaults: here `SharedFormula` stays true and
    // `SaveFilterIndex` stays 1, while "1", "0" and "64" are read as written.
    QTest::newRow("numbers as another tool wrote them") << QByteArray("OpenFixed=1\nArrayFormula=0\nBufSize=64\n") << true
                                                        << false << true << 64 << 1;
    // Quotes around a value are dropped before it is parsed, so "\"3\"" is read as 3.
    QTest::newRow("quoted strings") << QByteArray("OpenFixed=\"1\"\nSaveFilterIndex=\"3\"\n") << true << true << true
                                    << 512 << 3;
    // A value that does not parse falls back to that key's own default, not to false or zero:
    // "off" for `ArrayFormula` still gives true.
    QTest::newRow("not numbers take the defaults")
        << QByteArray("OpenFixed=yes\nArrayFormula=off\nSharedFormula=no\nBufSize=big\n") << false << true << true << 512
        << 1;
    // `LoadSetting` does no range check on the size; clamping happens only in the main window's
    // field, as `BufferSizeFromTheStore` shows.
    QTest::newRow("out-of-range size is kept as stored") << QByteArray("BufSize=99999\n") << false << true << true << 99999
                                                         << 1;
    // A file written when shared formulas were off by default keeps what its user had.
    QTest::newRow("formula switches a user turned off stay off")
        << QByteArray("ArrayFormula=0\nSharedFormula=0\n") << false << false << false << 512 << 1;
}

void SettingTest::StoredValuesAreRead() {
    QFETCH(QByteArray, stored);
    StoreRaw(stored);
    TSetting setting;
    LoadSetting(setting);
    QTEST(setting.OpenFixed, "openFixed");
    QTEST(setting.ArrayFormula, "arrayFormula");
    QTEST(setting.SharedFormula, "sharedFormula");
    QTEST(setting.BufSize, "bufSize");
    QTEST(setting.SaveFilterIndex, "saveFilterIndex");
}

// `SaveSetting` returns an empty string on success. The file is then searched line by line, so key
// order and extra lines do not matter; keys left at their defaults must be written too.
void SettingTest::SavedFileHoldsEveryValue() {
    TSetting setting;
    setting.OpenFixed = true;
    setting.TempDir = QStringLiteral("/var/tmp/");
    setting.BufSize = 2048;
    setting.OpenFilterIndex = 2;
    QCOMPARE(SaveSetting(setting), QString());
    const QByteArray text = ReadText(SettingsFile());
    for (const char* line : {"[Misc]", "OpenFixed=1", "BlankCell=0", "ArrayFormula=1", "SharedFormula=1", "Formatting=1",
                             "TempDir=/var/tmp/", "BufSize=2048", "OpenFilterIndex=2", "SaveFilterIndex=1"})
        QVERIFY2(text.split('\n').contains(line), line);
    // Reading back through `LoadSetting` checks the round trip for both a string and a number.
    TSetting loaded;
    LoadSetting(loaded);
    QCOMPARE(loaded.TempDir, setting.TempDir);
    QCOMPARE(loaded.BufSize, 2048);
}

// A plain file sits where the settings folder would have to be created, so saving under it cannot
// succeed.
void SettingTest::UnwritableFolderIsReported() {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    QVERIFY(WriteText(blocker, "not a folder"));
    // The settings file's folder is `<base>/celdrake`, and dropping its last part gives the base
    // to restore: "/home/u/.config/celdrake/celdrake.ini" yields "/home/u/.config".
    const QString oldFolder = QFileInfo(SettingsFile()).path().section(QLatin1Char('/'), 0, -2);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));
    const QString error = SaveSetting(TSetting());
    TSetting loaded;
    LoadSetting(loaded);
    // The path is restored before any check, because a failed check returns from the test and
    // would leave every later test writing under the blocker.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, oldFolder);
    QVERIFY2(error.startsWith(QStringLiteral("Failed to set data for '")), qPrintable(error));
    // When nothing can be read, loading still yields the defaults.
    QCOMPARE(loaded.BufSize, 512);
}

// The field takes 1 to 32767: a stored size inside that range is shown as is, and one outside it
// shows 1.
void SettingTest::BufferSizeFromTheStore_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("in range") << QByteArray("BufSize=2048\n") << "2048";
    QTest::newRow("0 is passed over") << QByteArray("BufSize=0\n") << "1";
    QTest::newRow("too large is passed over") << QByteArray("BufSize=40000\n") << "1";
    QTest::newRow("upper limit") << QByteArray("BufSize=32767\n") << "32767";
}

void SettingTest::BufferSizeFromTheStore() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    StoreRaw(stored);
    {
        // The form lives in its own scope, so it is destroyed before `LoadSetting` below; the test
        // relies on the form's destruction saving what it showed.
        TMainForm form;
        QTEST(form.findChild<QLineEdit*>(QStringLiteral("txtBufSize"))->text(), "shown");
        QCOMPARE(form.findChild<TUpDown*>(QStringLiteral("udBufSize"))->Position(), shown.toInt());
    }
    TSetting saved;
    LoadSetting(saved);
    QCOMPARE(saved.BufSize, shown.toInt());  // what was shown is what is saved
}

void SettingTest::TypingIntoTheBufferSize_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    // Typed digits stay in the text even past the limit, while the up-down position is clamped:
    // "99999" shows but gives 32767.
    QTest::newRow("99999") << "99999" << "99999" << 32767;
    QTest::newRow("letters are refused") << "4a2b" << "42" << 42;
    QTest::newRow("cleared") << "" << "" << 1;
}

void SettingTest::TypingIntoTheBufferSize() {
    QFETCH(QString, typed);
    TMainForm form;
    // The form is shown so that key events reach the field.
    form.show();
    auto* field = form.findChild<QLineEdit*>(QStringLiteral("txtBufSize"));
    // Select-all then Backspace clears the "512" the field starts with, the way a user would.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    QTEST(field->text(), "text");
    QTEST(form.findChild<TUpDown*>(QStringLiteral("udBufSize"))->Position(), "position");
    // Text that is set rather than typed is not filtered, and a non-number puts the position at 1.
    field->setText(QStringLiteral("pasted letters"));  // pasting goes round the key filter
    QCOMPARE(form.findChild<TUpDown*>(QStringLiteral("udBufSize"))->Position(), 1);
}

void SettingTest::UpDownArrowsShowInTheField() {
    TMainForm form;
    form.show();
    auto* upDown = form.findChild<TUpDown*>(QStringLiteral("udBufSize"));
    auto* field = form.findChild<QLineEdit*>(QStringLiteral("txtBufSize"));
    // The field starts at 512 because `init` removed any stored settings.
    QCOMPARE(field->text(), QStringLiteral("512"));
    upDown->findChild<QWidget*>(QStringLiteral("upButton"))->setFocus();
    QTest::mouseClick(upDown->findChild<QWidget*>(QStringLiteral("upButton")), Qt::LeftButton);
    QCOMPARE(field->text(), QStringLiteral("513"));
    // From 513, two down-clicks give 511, so each click moves by exactly one and the field
    // follows.
    QTest::mouseClick(upDown->findChild<QWidget*>(QStringLiteral("downButton")), Qt::LeftButton);
    QTest::mouseClick(upDown->findChild<QWidget*>(QStringLiteral("downButton")), Qt::LeftButton);
    QCOMPARE(field->text(), QStringLiteral("511"));
}

// The first form is destroyed at the end of its scope, before the second is built, so the second
// can only see what the first saved.
void SettingTest::WindowKeepsItsSettingsAcrossStarts() {
    {
        TMainForm form;
        form.findChild<QCheckBox*>(QStringLiteral("chkSharedFormula"))->setChecked(false);
        form.findChild<QCheckBox*>(QStringLiteral("chkBlankCell"))->setChecked(true);
        form.findChild<QCheckBox*>(QStringLiteral("chkFormatting"))->setChecked(false);
        form.findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->setText(QStringLiteral("/var/tmp/celdrake"));
        form.findChild<QLineEdit*>(QStringLiteral("txtBufSize"))->setText(QStringLiteral("99999"));
    }
    TMainForm form;
    QVERIFY(!form.findChild<QCheckBox*>(QStringLiteral("chkSharedFormula"))->isChecked());
    QVERIFY(form.findChild<QCheckBox*>(QStringLiteral("chkBlankCell"))->isChecked());
    QVERIFY(!form.findChild<QCheckBox*>(QStringLiteral("chkFormatting"))->isChecked());
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("txtTempDir"))->text(), QStringLiteral("/var/tmp/celdrake"));
    // The "99999" typed before closing comes back clamped to 32767, so the clamped value is what
    // gets stored.
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("txtBufSize"))->text(), QStringLiteral("32767"));
}

QTEST_MAIN(SettingTest)
#include "SettingTest.moc"
