/*
 * Sends a drag-enter and then a drop to a TDragEdit for each data row, with mime data built from
 * the row's URLs and text. Both events must be accepted only when a path is expected, and an
 * accepted drop must become a copy. OnDropFile must hand over the first local file's path once,
 * and the edit's own text must stay as it was.
 */
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "DragEdit.h"

namespace {

/// Returns a path of more than 400 characters.
QString LongPath() {
    // "/data" plus eight segments of 51 characters plus "/book.xls" gives 5 + 408 + 9 = 422
    // characters.
    return "/data" + ("/" + QString(50, 'x')).repeated(8) + "/book.xls";
}

}  // namespace

class TDragEditTest : public QObject {
    Q_OBJECT

  private slots:
    void drop_data();
    void drop();
};

void TDragEditTest::drop_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptFiles");
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<QStringList>("expected");  // the paths handed over, one per drop
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    QTest::newRow("one file") << QStringList{"file:///tmp/a.xls"} << "" << true << copyMove
                              << QStringList{"/tmp/a.xls"};
    // Only the first file is handed over, in a single emission.
    QTest::newRow("three files: the first only")
        << QStringList{"file:///tmp/a.xls", "file:///tmp/b.xls", "file:///tmp/c.xls"} << "" << true
        << copyMove << QStringList{"/tmp/a.xls"};
    QTest::newRow("a long path arrives whole") << QStringList{QUrl::fromLocalFile(LongPath()).toString()}
                                               << "" << true << copyMove << QStringList{LongPath()};
    QTest::newRow("spaces and accents")
        << QStringList{QUrl::fromLocalFile("/home/u/Mappe ä/Q1 #2.xls").toString()} << "" << true << copyMove
        << QStringList{"/home/u/Mappe ä/Q1 #2.xls"};
    QTest::newRow("a web link is no file")
        << QStringList{"https://example.com/a.xls"} << "" << true << copyMove << QStringList{};
    // The web link is passed over and the first local file is taken.
    QTest::newRow("a web link, then a file") << QStringList{"https://example.com/a.xls", "file:///tmp/b.xls"}
                                             << "" << true << copyMove << QStringList{"/tmp/b.xls"};
    // Text alone is not taken, even when it reads as a path.
    QTest::newRow("text only") << QStringList{} << "/tmp/a.xls" << true << copyMove << QStringList{};
    QTest::newRow("files not accepted")
        << QStringList{"file:///tmp/a.xls"} << "" << false << copyMove << QStringList{};
    // A drag offering only a move is refused, since an accepted drop must become a copy.
    QTest::newRow("move only") << QStringList{"file:///tmp/a.xls"} << "" << true
                               << Qt::DropActions(Qt::MoveAction) << QStringList{};
}

void TDragEditTest::drop() {
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(bool, acceptFiles);
    QFETCH(Qt::DropActions, actions);
    QFETCH(QStringList, expected);
    TDragEdit edit;
    edit.setText("kept");
    edit.AcceptFiles(acceptFiles);
    QSignalSpy drops(&edit, &TDragEdit::OnDropFile);
    QMimeData mime;
    QList<QUrl> urlList;
    for (const QString& url : urls) urlList << QUrl(url);
    // URLs and text are set only when given, so the text-only row carries no URL list at all.
    if (!urlList.isEmpty()) mime.setUrls(urlList);
    if (!text.isEmpty()) mime.setText(text);

    QDragEnterEvent enter(QPoint(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    QCOMPARE(enter.isAccepted(), !expected.isEmpty());
    QDropEvent drop(QPointF(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &drop);
    QCOMPARE(drop.isAccepted(), !expected.isEmpty());
    if (drop.isAccepted()) QCOMPARE(drop.dropAction(), Qt::CopyAction);

    QStringList handed;
    // Each recorded emission's first argument is the path handed over.
    for (const QList<QVariant>& call : drops) handed << call.at(0).toString();
    QCOMPARE(handed, expected);
    // Accepting a drop hands the path over and leaves the typed text untouched.
    QCOMPARE(edit.text(), QString("kept"));
}

QTEST_MAIN(TDragEditTest)
#include "DragEditTest.moc"
