/*
 * Checks the transparent drawing helpers against small images whose pixels are written as colour
 * letters, with rows separated by '/'. TileRects is checked on its own for the rectangles it lays.
 * DrawBitmapTransparent and TileBitmapTransparent paint onto a red canvas, which is then read back
 * as letters. PaintParentBackground gets a parent that paints its own picture and has a green
 * child, to see which part of the parent lands on the canvas and that the child does not.
 */
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "PixelArt.h"
#include "TransparentDraw.h"

namespace {

/// A parent with a picture of its own: red, with a blue 10 x 10 square at (20, 20).
class TPictureWidget : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), PixelColor('r'));
        painter.fillRect(QRect(20, 20, 10, 10), PixelColor('b'));
    }
};

/// Returns a canvas of size filled with colour letter.
QImage Canvas(QSize size, QChar letter) {
    // Format_RGB32 has no alpha, so every pixel starts opaque in the given colour, and any pixel a
    // draw leaves alone still reads as that letter.
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(PixelColor(letter));
    return canvas;
}

}  // namespace

class TTransparentDrawTest : public QObject {
    Q_OBJECT

  private slots:
    void tileRects_data();
    void tileRects();
    void drawBitmapTransparent_data();
    void drawBitmapTransparent();
    void tileBitmapTransparent_data();
    void tileBitmapTransparent();
    void paintParentBackground_data();
    void paintParentBackground();
    void paintParentBackgroundWithoutParent();
};

// Each row gives a tile size, a face and the rectangles expected in row-major order. In the first
// row, a width of 70 splits into columns at 0, 30 and 60, the last cut to 10. A height of 50
// splits into rows at 0 and 30, the last cut to 20.
void TTransparentDrawTest::tileRects_data() {
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<QRect>("dest");
    QTest::addColumn<QList<QRect>>("expected");
    QTest::newRow("edge tiles cut to the space left")
        << QSize(30, 30) << QRect(0, 0, 70, 50)
        << QList<QRect>{{0, 0, 30, 30},  {30, 0, 30, 30},  {60, 0, 10, 30},
                        {0, 30, 30, 20}, {30, 30, 30, 20}, {60, 30, 10, 20}};
    QTest::newRow("exact fit") << QSize(20, 10) << QRect(0, 0, 40, 10)
                               << QList<QRect>{{0, 0, 20, 10}, {20, 0, 20, 10}};
    QTest::newRow("tile larger than the face")
        << QSize(50, 50) << QRect(0, 0, 20, 10) << QList<QRect>{{0, 0, 20, 10}};
    QTest::newRow("from the face's corner")
        << QSize(8, 8) << QRect(3, 5, 10, 8) << QList<QRect>{{3, 5, 8, 8}, {11, 5, 2, 8}};
    QTest::newRow("empty bitmap lays no tiles") << QSize(0, 0) << QRect(0, 0, 70, 50) << QList<QRect>{};
    QTest::newRow("empty face") << QSize(30, 30) << QRect(0, 0, 0, 50) << QList<QRect>{};
}

void TTransparentDrawTest::tileRects() {
    QFETCH(QSize, tile);
    QFETCH(QRect, dest);
    QFETCH(QList<QRect>, expected);
    QCOMPARE(TileRects(tile, dest), expected);
}

// Source picks the part of the bitmap that is scaled into dest, and transparent is a single
// letter. In the first row the olive pixels at bitmap (0, 0) and (1, 1) land at canvas (1, 1) and
// (2, 2) and leave the red showing, while the blue ones land at (2, 1) and (1, 2).
void TTransparentDrawTest::drawBitmapTransparent_data() {
    QTest::addColumn<QString>("bitmap");
    QTest::addColumn<QString>("transparent");
    QTest::addColumn<QRect>("source");
    QTest::addColumn<QRect>("dest");
    QTest::addColumn<QString>("expected");  // over a red 4 x 4 canvas
    QTest::newRow("olive shows the canvas")
        << "ob/bo"
        << "o" << QRect(0, 0, 2, 2) << QRect(1, 1, 2, 2) << "rrrr/rrbr/rbrr/rrrr";
    QTest::newRow("stretched") << "ob/bo"
                               << "o" << QRect(0, 0, 2, 2) << QRect(0, 0, 4, 4) << "rrbb/rrbb/bbrr/bbrr";
    QTest::newRow("black as the transparent colour")
        << "kb/bk"
        << "k" << QRect(0, 0, 2, 2) << QRect(0, 0, 2, 2) << "rbrr/brrr/rrrr/rrrr";
    // Black is expected to be drawn like any other colour when it is not the transparent one.
    QTest::newRow("black drawn when olive is transparent")
        << "kb/bk"
        << "o" << QRect(0, 0, 2, 2) << QRect(0, 0, 2, 2) << "kbrr/bkrr/rrrr/rrrr";
    QTest::newRow("part of the bitmap")
        << "bw/ko"
        << "o" << QRect(1, 0, 1, 2) << QRect(3, 0, 1, 2) << "rrrw/rrrr/rrrr/rrrr";
    QTest::newRow("shrunk") << "bbww/bbww/kkww/kkww"
                            << "w" << QRect(0, 0, 4, 4) << QRect(0, 0, 2, 2) << "brrr/krrr/rrrr/rrrr";
}

void TTransparentDrawTest::drawBitmapTransparent() {
    QFETCH(QString, bitmap);
    QFETCH(QString, transparent);
    QFETCH(QRect, source);
    QFETCH(QRect, dest);
    QFETCH(QString, expected);
    QImage canvas = Canvas(QSize(4, 4), 'r');
    {
        QPainter painter(&canvas);
        // transparent[0] takes the row's single letter. The painter ends with its block, so the
        // canvas is finished before PixelRows reads it.
        DrawBitmapTransparent(painter, PixelArt(bitmap), dest, PixelColor(transparent[0]), source);
    }
    QCOMPARE(PixelRows(canvas), expected);
}

// Olive is the transparent colour, so those pixels show the red canvas. In the first row the fifth
// column shows only the bitmap's left column and the third row only its top row, while row four,
// outside the face, stays red.
void TTransparentDrawTest::tileBitmapTransparent_data() {
    QTest::addColumn<QString>("bitmap");
    QTest::addColumn<QRect>("dest");
    QTest::addColumn<QString>("expected");  // over a red 5 x 4 canvas
    QTest::newRow("edge tiles show the top-left part")
        << "bw/ko" << QRect(0, 0, 5, 3) << "bwbwb/krkrk/bwbwb/rrrrr";
    QTest::newRow("from the face's corner") << "bw/ko" << QRect(1, 1, 3, 3) << "rrrrr/rbwbr/rkrkr/rbwbr";
}

void TTransparentDrawTest::tileBitmapTransparent() {
    QFETCH(QString, bitmap);
    QFETCH(QRect, dest);
    QFETCH(QString, expected);
    QImage canvas = Canvas(QSize(5, 4), 'r');
    {
        QPainter painter(&canvas);
        TileBitmapTransparent(painter, PixelArt(bitmap), dest, PixelColor('o'));
    }
    QCOMPARE(PixelRows(canvas), expected);
}

// The probe is in the control's coordinates, so in the parent it sits at the geometry's corner
// plus the probe. With the control at (15, 15), probe (4, 4) covers (19, 19) to (20, 20), and only
// (20, 20) is inside the blue square.
void TTransparentDrawTest::paintParentBackground_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("probe");
    QTest::addColumn<QString>("expected");
    // The parent is 50 x 50, red with a blue square from (20, 20) to (29, 29); the canvas
    // starts white.
    QTest::newRow("square's corner under the control")
        << QRect(15, 15, 20, 20) << QRect(4, 4, 2, 2) << "rr/rb";
    QTest::newRow("square's far corner") << QRect(15, 15, 20, 20) << QRect(14, 14, 2, 2) << "br/rr";
    // The control reaches past the parent's 50 x 50. Only probe (9, 9), which is parent (49, 49),
    // gets red, and the rest keeps the canvas's white.
    QTest::newRow("outside the parent stays as it was")
        << QRect(40, 40, 20, 20) << QRect(9, 9, 2, 2) << "rw/ww";
    // The green sibling covers parent (0, 0) to (9, 9), yet the expected pixels are red.
    QTest::newRow("the parent's children are not drawn")
        << QRect(0, 0, 20, 20) << QRect(0, 0, 2, 2) << "rr/rr";
}

void TTransparentDrawTest::paintParentBackground() {
    QFETCH(QRect, geometry);
    QFETCH(QRect, probe);
    QFETCH(QString, expected);
    TPictureWidget parent;
    parent.resize(50, 50);
    QWidget sibling(&parent);  // a green child that covers the parent's top-left corner
    sibling.setGeometry(0, 0, 10, 10);
    sibling.setAutoFillBackground(true);
    sibling.setPalette(QPalette(PixelColor('g')));
    QWidget control(&parent);
    control.setGeometry(geometry);
    QImage canvas = Canvas(geometry.size(), 'w');
    {
        QPainter painter(&canvas);
        PaintParentBackground(&control, painter);
    }
    QCOMPARE(PixelRows(canvas, probe), expected);
}

// A control with no parent has nothing behind it, and the white canvas is expected unchanged.
void TTransparentDrawTest::paintParentBackgroundWithoutParent() {
    QWidget control;
    control.resize(4, 4);
    QImage canvas = Canvas(QSize(4, 4), 'w');
    {
        QPainter painter(&canvas);
        PaintParentBackground(&control, painter);
    }
    QCOMPARE(PixelRows(canvas), QString("wwww/wwww/wwww/wwww"));
}

QTEST_MAIN(TTransparentDrawTest)
#include "TransparentDrawTest.moc"
