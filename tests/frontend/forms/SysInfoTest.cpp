/*
 * Feeds fixed text to the functions that build the system information report and checks the lines
 * they return. Those functions cover the kernel line, memory from meminfo text, secret environment
 * names and their redaction, and drive lines from mounts text. The last test checks where
 * `BuildSystemInfo` puts headings and separators in the whole report. No widgets are built, hence
 * `QTEST_APPLESS_MAIN`.
 */
#include <QLocale>
#include <QTest>

#include "StringTable.h"
#include "SysInfo.h"

class SysInfoTest : public QObject {
    Q_OBJECT

  private slots:
    void OperatingSystemLine_data();
    void OperatingSystemLine();
    void MemoryLinesFromMeminfo();
    void SecretNames_data();
    void SecretNames();
    void EnvironmentKeepsOrderAndHidesSecrets();
    void DriveLinesFromMounts();
    void WholeReportHasItsParts();
};

void SysInfoTest::OperatingSystemLine_data() {
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("line");
    // The minor number is padded to two digits and text after the third number is dropped:
    // "6.1.0-18-amd64" gives "6.01.0". An unreadable release gives "0.00.0".
    QTest::newRow("minor 1") << "6.1.0-18-amd64" << "Operating System: Linux 6.01.0";
    QTest::newRow("minor 10") << "5.10.209" << "Operating System: Linux 5.10.209";
    QTest::newRow("unreadable") << "unknown" << "Operating System: Linux 0.00.0";
}

void SysInfoTest::OperatingSystemLine() {
    QFETCH(QString, release);
    QTEST(::OperatingSystemLine(QStringLiteral("Linux"), release), "line");
}

void SysInfoTest::MemoryLinesFromMeminfo() {
    // Sizes are in kB and shown in bytes (times 1024). In use is (MemTotal - MemAvailable) /
    // MemTotal = 370000/1000000 = 37%. Free physical comes from MemAvailable, 630000 × 1024 =
    // 645120000, and virtual total from CommitLimit. Free virtual, CommitLimit - Committed_AS =
    // -200000, shows as 0.
    const QString meminfo = QStringLiteral(
        "MemTotal:        1000000 kB\nMemFree:          100000 kB\nMemAvailable:     630000 kB\n"
        "SwapTotal:        200000 kB\nSwapFree:         150000 kB\nCommitLimit:      700000 kB\n"
        "Committed_AS:     900000 kB\n");
    // Numbers are grouped by the system locale, so the expected lines are formatted the same way
    // rather than written out.
    const QLocale locale = QLocale::system();
    QCOMPARE(MemoryLines(meminfo),
             (QStringList{"Memory Status:", "Memory in use: 37%",
                          "Total physical memory: " + locale.toString(1024000000LL) + " bytes",
                          "Free physical memory: " + locale.toString(645120000LL) + " bytes",
                          "Total page file memory: " + locale.toString(204800000LL) + " bytes",
                          "Free page file memory: " + locale.toString(153600000LL) + " bytes",
                          "Total virtual memory: " + locale.toString(716800000LL) + " bytes",
                          "Free virtual memory: 0 bytes"}));
    // Empty input yields 0% instead of dividing by a zero total.
    QCOMPARE(MemoryLines(QString())[1], QStringLiteral("Memory in use: 0%"));
}

void SysInfoTest::SecretNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    // The rows show that matching ignores case ("aws_secret_access_key") and that the word may sit
    // anywhere in the name.
    const struct {
        const char* name;
        bool secret;
    } CASES[] = {{"DB_PASSWORD", true}, {"PGPASS", true},        {"aws_secret_access_key", true},
                 {"GITHUB_TOKEN", true}, {"SSH_AUTH_SOCK", true}, {"HTTP_COOKIE", true},
                 {"SESSION_ID", true},   {"GPG_PRIVATE", true},   {"MY_CREDENTIALS", true},
                 {"HOME", false},        {"PATH", false},         {"LANG", false}};
    for (const auto& c : CASES) QTest::newRow(c.name) << QString::fromLatin1(c.name) << c.secret;
}

void SysInfoTest::SecretNames() {
    QFETCH(QString, name);
    QTEST(IsSecretName(name), "secret");
}

void SysInfoTest::EnvironmentKeepsOrderAndHidesSecrets() {
    // Only the value after the first '=' is hidden, so "API_TOKEN=abc=def" loses "abc=def". An
    // empty value is kept and input order is unchanged.
    QCOMPARE(EnvironmentLines({"PATH=/usr/bin", "API_TOKEN=abc=def", "EMPTY=", "LANG=C.UTF-8"}),
             (QStringList{"PATH=/usr/bin", "API_TOKEN=<redacted>", "EMPTY=", "LANG=C.UTF-8"}));
}

void SysInfoTest::DriveLinesFromMounts() {
    // In mounts text a space in a path is written as the octal escape `\040`, which must come back
    // as a space. A missing path reports -1 for both sizes.
    const QStringList lines = DriveLines(QStringLiteral("proc /proc proc rw 0 0\n/dev/sda1 / ext4 rw 0 0\n"
                                                        "tmpfs /no/such\\040place tmpfs rw 0 0\n"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("/proc, proc"));  // holds no storage: no sizes
    // The root line's sizes depend on the machine, so only its start and end are fixed.
    QVERIFY2(lines[1].startsWith(QStringLiteral("/, ext4, Total Disk Spaces: ")), qPrintable(lines[1]));
    QVERIFY(lines[1].endsWith(QStringLiteral(" bytes.")));
    QCOMPARE(lines[2], QStringLiteral("/no/such place, tmpfs, Total Disk Spaces: -1 bytes, Free Disk Spaces: -1 bytes."));
}

void SysInfoTest::WholeReportHasItsParts() {
    QStringList report;
    BuildSystemInfo(report);
    const QString separator = LoadStr(SID_SEPARATOR);
    QCOMPARE(report[0], QStringLiteral(" Version Infomation:"));
    QVERIFY(report[1].startsWith(QStringLiteral("File Version: ")));
    QCOMPARE(report[3], separator);
    QVERIFY(report[4].startsWith(QStringLiteral("Operating System: ")));
    for (const char* heading : {"Memory Status:", "Environment Information:", "Drive Information:"}) {
        // Each section heading must have a separator directly above it; `at > 0` also guards `at -
        // 1` when the heading is missing.
        const qsizetype at = report.indexOf(QLatin1String(heading));
        QVERIFY2(at > 0 && report[at - 1] == separator, heading);
    }
    QCOMPARE(report.mid(report.size() - 3), (QStringList{separator, "End of System Information", separator}));
}

QTEST_APPLESS_MAIN(SysInfoTest)
#include "SysInfoTest.moc"
