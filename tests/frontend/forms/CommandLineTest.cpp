/*
 * Checks how ParseCommandLine splits arguments into one file and the openFixed and exitAfter
 * flags. The rows expect /O or -O in either case to set openFixed, and /E or -E to set exitAfter.
 * Any other dash argument is expected to be skipped as a switch. The first remaining argument
 * becomes the file, and longer slash arguments such as /o/book.xls, or a lone slash, count as
 * paths.
 */
#include <QTest>

#include "CommandLine.h"

class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void ArgumentsSplitIntoFileAndSwitches_data();
    void ArgumentsSplitIntoFileAndSwitches();
};

void CommandLineTest::ArgumentsSplitIntoFileAndSwitches_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("openFixed");
    QTest::addColumn<bool>("exitAfter");
    QTest::newRow("file alone") << QStringList{"book.xls"} << "book.xls" << false << false;
    QTest::newRow("absolute path is a file") << QStringList{"/data/book.xls"} << "/data/book.xls" << false << false;
    QTest::newRow("path in /o or /e folders") << QStringList{"/o/book.xls", "/E"} << "/o/book.xls" << false << true;
    QTest::newRow("slash switches either case") << QStringList{"/o", "book.xls", "/e"} << "book.xls" << true << true;
    QTest::newRow("dash switches either case") << QStringList{"-O", "-e", "book.xls"} << "book.xls" << true << true;
    QTest::newRow("first file wins") << QStringList{"a.xls", "b.xls"} << "a.xls" << false << false;
    // -Open starts with O but is longer, so it sets neither flag; being a dash argument, it is not
    // taken as the file either.
    QTest::newRow("longer switch is no O") << QStringList{"-Open", "book.xls"} << "book.xls" << false << false;
    QTest::newRow("unknown dash argument is a switch") << QStringList{"-x", "book.xls"} << "book.xls" << false << false;
    QTest::newRow("only switches") << QStringList{"/O"} << "" << true << false;
    QTest::newRow("slash alone is a path") << QStringList{"/"} << "/" << false << false;
    // With no file argument the file stays an empty string.
    QTest::newRow("nothing") << QStringList{} << "" << false << false;
}

void CommandLineTest::ArgumentsSplitIntoFileAndSwitches() {
    QFETCH(QStringList, args);
    const TCommandLine line = ParseCommandLine(args);
    QTEST(line.file, "file");
    QTEST(line.openFixed, "openFixed");
    QTEST(line.exitAfter, "exitAfter");
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
