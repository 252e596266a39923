/*
 * Tests TReportSheetModel and ColumnHeaderText without an application object. The model takes
 * cells through PutCell by 1-based row and column. New columns reach views at once, while rows
 * reach them only through fetchMore; SheetRows, CellCount and Cell see everything received.
 * QAbstractItemModelTester checks the model keeps Qt's model rules as it changes.
 */
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "ReportModel.h"

class ReportModelTest : public QObject {
    Q_OBJECT

  private slots:
    void ColumnLetters_data();
    void ColumnLetters();
    void FirstCellGrowsTheSheet();
    void LaterColumnAddsItsHeaders();
    void CellsOutOfOrderAndReplaced();
    void TextsOfEveryLength();
    void RowOrColumnZeroIsIgnored();
    void RowsReachViewsInBatches();
};

// Letters count in base 26 with no zero digit: 52 is 1 * 26 + 26, giving A then Z, so "AZ"; 703 is
// 26 * 26 + 26 + 1, giving "AAA".
void ReportModelTest::ColumnLetters_data() {
    QTest::addColumn<uint>("n");
    QTest::addColumn<QString>("letters");
    const struct {
        uint n;
        const char* letters;
    } CASES[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {256, "IV"}, {702, "ZZ"}, {703, "AAA"},
                 {16384, "XFD"}};
    for (const auto& c : CASES) QTest::newRow(c.letters) << c.n << QString::fromLatin1(c.letters);
}

void ReportModelTest::ColumnLetters() {
    QFETCH(uint, n);
    QTEST(ColumnHeaderText(n), "letters");
}

// PutCell(3, 2) widens the model to 2 columns and SheetRows to 3. rowCount reaches 3 only after
// fetchMore. Views index from 0, so the cell is index(2, 1), and the vertical headers are the
// 1-based row numbers.
void ReportModelTest::FirstCellGrowsTheSheet() {
    TReportSheetModel model;
    QAbstractItemModelTester tester(&model);
    model.PutCell(3, 2, "abc");
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.SheetRows(), 3u);
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("B"));
    for (int row = 0; row < 3; ++row) QCOMPARE(model.headerData(row, Qt::Vertical).toInt(), row + 1);
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("abc"));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString());
}

// columnsInserted's arguments are parent, first and last. Growing from 2 to 28 columns emits one
// signal for the whole span, 0-based 2 to 27, that is C to AB.
void ReportModelTest::LaterColumnAddsItsHeaders() {
    TReportSheetModel model;
    model.PutCell(1, 2, "x");
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    model.PutCell(1, 28, "y");
    QCOMPARE(model.columnCount(), 28);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 2);   // first new column: C
    QCOMPARE(inserted[0][2].toInt(), 27);  // last: AB
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("C"));
    QCOMPARE(model.headerData(27, Qt::Horizontal).toString(), QStringLiteral("AB"));
}

// Writing the same cell again replaces its text without adding to CellCount. Cells may arrive in
// any row order, and an unset cell reads as an empty string.
void ReportModelTest::CellsOutOfOrderAndReplaced() {
    TReportSheetModel model;
    model.PutCell(5, 1, "late");
    model.PutCell(2, 3, "early");
    model.PutCell(5, 1, "again");
    model.PutCell(2, 1, "\xc3\xa9t\xc3\xa9");  // UTF-8
    QCOMPARE(model.CellCount(), size_t(3));
    QCOMPARE(model.Cell(5, 1), QStringLiteral("again"));
    QCOMPARE(model.Cell(2, 3), QStringLiteral("early"));
    QCOMPARE(model.Cell(2, 1), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    QCOMPARE(model.Cell(2, 2), QString());
    model.PutCell(9, 9, "after");
    QCOMPARE(model.Cell(9, 9), QStringLiteral("after"));
    QCOMPARE(model.CellCount(), size_t(4));
}

void ReportModelTest::TextsOfEveryLength() {
    // Short texts are held in the cell and long ones apart: every length on both sides of the
    // boundary, mixed, and bytes with the top bit set, as UTF-8 has.
    TReportSheetModel model;
    std::vector<std::string> texts;
    // The lengths 0 to 24 are built from a, b, c and so on, one text per length.
    for (size_t length = 0; length <= 24; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += char('a' + i);
        texts.push_back(text);
    }
    texts.push_back("\xe2\x82\xac" "1");  // 4 bytes
    texts.push_back("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac");  // 9 bytes
    texts.push_back("\xf0\x9f\x98\x80\xf0\x9f\x98\x80");      // 8 bytes
    // Each text goes to its own row in column 1.
    for (size_t i = 0; i < texts.size(); ++i) model.PutCell(uint32_t(i + 1), 1, texts[i]);
    for (size_t i = 0; i < texts.size(); ++i)
        QCOMPARE(model.Cell(uint32_t(i + 1), 1), QString::fromStdString(texts[i]));
}

// Row or column 0 is dropped without growing the model in either direction.
void ReportModelTest::RowOrColumnZeroIsIgnored() {
    TReportSheetModel model;
    model.PutCell(0, 4, "r0");
    model.PutCell(4, 0, "c0");
    QCOMPARE(model.CellCount(), size_t(0));
    QCOMPARE(model.SheetRows(), 0u);
    QCOMPARE(model.columnCount(), 0);
}

// 10000 rows spread over columns 1 to 3 by row % 3. rowCount stays 0 until a view fetches, and it
// takes several fetches to reach 10000. A later write to an already fetched row, row 10 at index
// 9, emits exactly one dataChanged.
void ReportModelTest::RowsReachViewsInBatches() {
    TReportSheetModel model;
    for (uint32_t row = 1; row <= 10000; ++row) model.PutCell(row, 1 + row % 3, "v");
    QCOMPARE(model.rowCount(), 0);  // nothing shown until a view asks
    QVERIFY(model.canFetchMore({}));
    int fetches = 0;
    while (model.canFetchMore({})) {
        model.fetchMore({});
        ++fetches;
    }
    QCOMPARE(model.rowCount(), 10000);
    QVERIFY(fetches > 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.PutCell(10, 1, "shown");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.data(model.index(9, 0)).toString(), QStringLiteral("shown"));
}

QTEST_APPLESS_MAIN(ReportModelTest)
#include "ReportModelTest.moc"
