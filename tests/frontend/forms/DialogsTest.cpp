/*
 * Tests the message, report and about dialogs through child widgets found by object name, with
 * expected texts taken from the string table loaded in initTestCase. TDialogAnswerer answers the
 * boxes a test triggers, one listed step per box, and Seen returns the title and text of each box
 * it met. Other tests show dialogs and wait until they are exposed. They then check placement over
 * the owner, closing by keyboard, the licence and version texts, and the strings kept in the
 * table.
 */
#include <cstdlib>
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "AboutFrm.h"
#include "FormsTestSupport.h"
#include "MsgFrm.h"
#include "ReportFrm.h"
#include "Resources.h"
#include "StringTable.h"
#include "Version.h"

class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void MessageLayoutFollowsPixelsPerInch_data();
    void MessageLayoutFollowsPixelsPerInch();
    void ReportWithoutPagesIsRefused();
    void ReportBorrowsThePagesAndGivesThemBack();
    void ReportTitleNamesOnlyTheFile();
    void AboutShowsVersionAndClosesOnEscape();
    void AboutAndVersionNameTheLicence();
    void NoTextPointsAtAPlaceholderAddress();
    void DialogsShowCentredOverTheirOwner_data();
    void DialogsShowCentredOverTheirOwner();
};

void DialogsTest::initTestCase() {
    // Resources must be loaded before any test calls LoadStr or builds a dialog, since the
    // expected texts come from them.
    LoadResources(*qApp);
}

void DialogsTest::MessageLayoutFollowsPixelsPerInch_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRect>("message");
    QTest::addColumn<int>("buttonsTop");
    QTest::addColumn<int>("iconLeft");
    // At 96 dpi the message label starts at (52, 9) and the buttons at y 77. At 120 dpi the label
    // moves to (47, 3) and widens by 5, and the buttons drop to 84, so the layout is not a plain
    // scale of the 96 dpi one.
    QTest::newRow("96") << 96 << QRect(52, 9, 360, 60) << 77 << 10;
    QTest::newRow("120") << 120 << QRect(47, 3, 365, 60) << 84 << 7;
}

void DialogsTest::MessageLayoutFollowsPixelsPerInch() {
    QFETCH(int, dpi);
    TMsgForm dialog(nullptr, QStringLiteral("Done."), QStringLiteral("/data/book.xls"), nullptr);
    // LayOut is called directly with the dpi, so the result does not depend on the screen running
    // the test.
    dialog.LayOut(dpi);
    QTEST(dialog.findChild<QLabel*>(QStringLiteral("labMsg"))->geometry(), "message");
    QTEST(dialog.findChild<QPushButton*>(QStringLiteral("btnReport"))->y(), "buttonsTop");
    QTEST(dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->y(), "buttonsTop");
    QTEST(dialog.findChild<QLabel*>(QStringLiteral("imgIcon"))->x(), "iconLeft");
    // The label appends the report hint to the message, and the report button must be the default
    // button.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("labMsg"))->text(), "Done." + LoadStr(SID_SHOW_REPORT_HINT));
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("btnReport"))->isDefault());
}

void DialogsTest::ReportWithoutPagesIsRefused() {
    TMsgForm dialog(nullptr, QStringLiteral("Done."), QStringLiteral("/data/book.xls"), nullptr);
    TDialogAnswerer answers({TDialogAnswerer::Press(QMessageBox::Ok)});
    // No pages were given, so the click must end in exactly one error box rather than a report.
    dialog.btnReportClick();
    QCOMPARE(answers.Seen().size(), 1);
    QCOMPARE(answers.Seen()[0].text, LoadStr(SID_INVALID_RECOVERY));
    QCOMPARE(answers.Seen()[0].title, LoadStr(SID_ERROR));
}

void DialogsTest::ReportBorrowsThePagesAndGivesThemBack() {
    QTabWidget pages;
    pages.addTab(new QWidget, QStringLiteral("Sheet1"));
    pages.addTab(new QWidget, QStringLiteral("Sheet2"));
    // Both tabs start hidden so that the check inside the report can see them made visible while
    // the report holds the pages.
    pages.setTabVisible(0, false);
    pages.setTabVisible(1, false);
    TMsgForm dialog(nullptr, QStringLiteral("Done."), QStringLiteral("/data/book.xls"), &pages);
    QList<QWidget*> parents;
    // Runs while the report is open: the pages must sit inside it, show both tabs at the bottom,
    // and fill the given rectangle.
    const auto inspect = TDialogAnswerer::InspectAndClose([&](QWidget* report) {
        parents << pages.parentWidget();
        QVERIFY(report->isAncestorOf(&pages));
        QVERIFY(pages.isTabVisible(0) && pages.isTabVisible(1));
        QCOMPARE(pages.tabPosition(), QTabWidget::South);
        QCOMPARE(pages.geometry(), QRect(11, 32, 517, 298));
    });
    TDialogAnswerer answers({inspect, inspect});
    dialog.btnReportClick();
    dialog.btnReportClick();  // a second time: the same pages again
    QCOMPARE(answers.Seen().size(), 2);
    QCOMPARE(parents.size(), 2);
    // Afterwards the pages have no parent again and still hold both tabs.
    QCOMPARE(pages.parentWidget(), nullptr);
    QCOMPARE(pages.count(), 2);
}

void DialogsTest::ReportTitleNamesOnlyTheFile() {
    // Only the file name, not its folder, goes into the title label.
    TReportForm report(nullptr, nullptr, QStringLiteral("/data/book.xls"));
    QCOMPARE(report.findChild<QLabel*>(QStringLiteral("labTitle"))->text(),
             QStringLiteral("Recovered workbook in file 'book.xls':"));
    QCOMPARE(report.windowTitle(), LoadStr(SID_RECOVERED_WORKBOOK));
}

void DialogsTest::AboutShowsVersionAndClosesOnEscape() {
    TAboutForm about(nullptr);
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("labVersion"))->text(), "Version: " + VersionText(vkFileFull));
    // Three dots means the full version text has four numbers.
    QCOMPARE(VersionText(vkFileFull).count(QLatin1Char('.')), 3);
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("labTitle"))->text(), LoadStr(SID_APP_TITLE));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Escape must hide the shown box and leave result 2.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), 2);
}

void DialogsTest::AboutAndVersionNameTheLicence() {
    TAboutForm about(nullptr);
    const auto* licence = about.findChild<QLabel*>(QStringLiteral("labLicence"));
    QVERIFY(licence != nullptr);
    QCOMPARE(licence->text(), LoadStr(SID_LICENCE));
    QVERIFY(licence->text().contains(QStringLiteral("MIT")));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const int centre = licence->mapTo(&about, licence->rect().center()).x();
    // The licence label's centre, mapped into the box, must lie within 1 pixel of the box's
    // centre.
    QVERIFY2(std::abs(centre - about.rect().center().x()) <= 1, qPrintable(QString::number(centre)));
    const QStringList notice = QString::fromStdString(VersionNotice()).split(QLatin1Char('\n'));
    // The notice's first line must start with the program name and the major.minor version
    // followed by a dot, and exactly one line must name the MIT licence.
    QVERIFY2(notice[0].startsWith(QStringLiteral("celdrake ") + VersionText(vkFileMajorMinor) + QLatin1Char('.')),
             qPrintable(notice[0]));
    QVERIFY(notice.filter(QStringLiteral("MIT licence")).size() == 1);
}

void DialogsTest::DialogsShowCentredOverTheirOwner_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("result message") << "message";
    QTest::newRow("about box") << "about";
}

void DialogsTest::DialogsShowCentredOverTheirOwner() {
    QFETCH(QString, dialog);
    QWidget owner;
    // The owner's centre lies near (600, 470), away from the screen's origin.
    owner.setGeometry(150, 120, 900, 700);
    owner.show();
    // Sized by their texts only when shown: they must be placed at that size, not the design's.
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("about")) shown = std::make_unique<TAboutForm>(&owner);
    else shown = std::make_unique<TMsgForm>(&owner, QStringLiteral("Done."), QStringLiteral("/data/book.xls"), nullptr);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    // The frame's top-left corner is what moves, so the frame may shift the centre a little.
    const QPoint frame = shown->geometry().topLeft() - shown->frameGeometry().topLeft();
    const QPoint offset = shown->geometry().center() - owner.geometry().center();
    // The tolerance on each axis is the frame's left or top width plus one pixel.
    QVERIFY2(std::abs(offset.x()) <= frame.x() + 1 && std::abs(offset.y()) <= frame.y() + 1,
             qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
}

void DialogsTest::NoTextPointsAtAPlaceholderAddress() {
    // Addresses that lead nowhere were taken out; none may come back through the string table.
    for (int id = SID_APP_TITLE; id <= SID_END_OF_SETTING_INFORMATION; ++id) {
        // Every int from SID_APP_TITLE to SID_END_OF_SETTING_INFORMATION is cast to TStringId and
        // looked up.
        const QString text = LoadStr(TStringId(id));
        // A match fails with the id and the full text in the message.
        for (const char* placeholder : {"example.com", "example.org", "example.net", "@", "http"})
            QVERIFY2(!text.contains(QLatin1String(placeholder)), qPrintable(QString::number(id) + QStringLiteral(": ") + text));
    }
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
