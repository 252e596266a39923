/*
 * Tests `GetFilterExt`, which takes the extension of the n-th entry of a file-dialog filter
 * string, and `GetFileSizeByName`, which returns a file's size or 0.
 */
#include <QTemporaryDir>
#include <QTest>

#include "StringTable.h"
#include "TOLQN.h"

class TOLQNTest : public QObject {
    Q_OBJECT

  private slots:
    void FilterExtensionOfEachEntry_data();
    void FilterExtensionOfEachEntry();
    void FileSizeIsZeroForMissingFiles();
};

void TOLQNTest::FilterExtensionOfEachEntry_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("extension");
    // Entries count from 1: in the save filter 1 is xls, 2 is xlw, and 3 (all files) has none. Any
    // n outside 1 to 3 gives an empty string.
    const QString save = LoadStr(SID_SAVE_FILTER);
    QTest::newRow("xls entry") << save << 1 << "xls";
    QTest::newRow("xlw entry") << save << 2 << "xlw";
    QTest::newRow("all files: no extension") << save << 3 << "";
    QTest::newRow("past the end") << save << 4 << "";
    QTest::newRow("zero") << save << 0 << "";
    QTest::newRow("first of several patterns") << LoadStr(SID_OPEN_FILTER) << 1 << "xls";
    // Only the first pattern counts, and the part after the dot is returned as is, so "*.*" gives
    // "*".
    QTest::newRow("star dot star") << "Any (*.*)" << 1 << "*";
}

void TOLQNTest::FilterExtensionOfEachEntry() {
    QFETCH(QString, filter);
    QFETCH(int, n);
    QTEST(GetFilterExt(filter, n), "extension");
}

void TOLQNTest::FileSizeIsZeroForMissingFiles() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    QCOMPARE(GetFileSizeByName(path), qint64(5));
    // A missing file gives 0 rather than an error.
    QCOMPARE(GetFileSizeByName(dir.filePath(QStringLiteral("missing.xls"))), qint64(0));
}

QTEST_APPLESS_MAIN(TOLQNTest)
#include "TOLQNTest.moc"
