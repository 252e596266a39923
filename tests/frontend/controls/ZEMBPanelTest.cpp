/*
 * Tests the panel control by painting it into images and comparing pixels. Each test builds a
 * TWindow, puts a panel from MakePanel on it at (10, 10), shows the window, and grabs either the
 * panel or the matching part of the window. frame checks bevels, borders and transparency row by
 * row against strings of colour letters. childButtonSeesThrough checks that a button on a
 * transparent panel shows the window behind both. captionAlignment finds the caption's dark pixels
 * to see which third of the panel holds it. The palette set in MakePanel fixes the colours that
 * the expected strings use.
 */
#include <QPainter>
#include <QTest>

#include "PixelArt.h"
#include "ZEMBButton.h"
#include "ZEMBPanel.h"

namespace {

/// A top-level window painted red, and blue from (11, 11) on: a control at (10, 10) sees its
/// parent's picture with the right offset when its top row and left column show red.
class TWindow : public QWidget {
  public:
    TWindow() { resize(100, 60); }

  protected:
    // Painted, not a palette colour, so that the controls on it do not inherit it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), PixelColor('r'));
        // The window is red up to row and column 10 and blue from 11 on, so a panel at (10, 10)
        // has exactly its row 0 and column 0 over red.
        painter.fillRect(rect().adjusted(11, 11, 0, 0), PixelColor('b'));
    }
};

/// Returns a panel on window with white highlight, black shadow and a green Color.
TZEMBPanel* MakePanel(QWidget* window) {
    auto* panel = new TZEMBPanel(window);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Light, PixelColor('w'));
    palette.setColor(QPalette::Dark, PixelColor('k'));
    // WindowText is black too, so the caption in captionAlignment counts as dark ink for InkBox.
    palette.setColor(QPalette::WindowText, PixelColor('k'));
    panel->setPalette(palette);
    panel->SetColor(PixelColor('g'));
    panel->move(10, 10);
    return panel;
}

/// Returns the smallest rectangle holding every dark pixel of image.
QRect InkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A grey level below 100 counts as ink. If no pixel qualifies, the box stays a null
            // QRect, which isEmpty reports as empty.
            if (qGray(image.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}  // namespace

class TZEMBPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void frame_data();
    void frame();
    void childButtonSeesThrough_data();
    void childButtonSeesThrough();
    void captionAlignment_data();
    void captionAlignment();
};

void TZEMBPanelTest::frame_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<TZEMBPanel::TPanelBevel>("outer");
    QTest::addColumn<TZEMBPanel::TPanelBevel>("inner");
    QTest::addColumn<int>("bevelWidth");
    QTest::addColumn<int>("borderWidth");
    QTest::addColumn<bool>("grabParent");
    QTest::addColumn<QString>("expected");
    const auto none = TZEMBPanel::bvNone, raised = TZEMBPanel::bvRaised, lowered = TZEMBPanel::bvLowered;
    const QSize small(6, 5);
    // Each expected string lists the image's rows from top to bottom, one letter per pixel, with
    // rows separated by '/'. For "raised" on 6 by 5, the top row and left column take the white
    // highlight, the right column and bottom row take the black shadow, and the 4 by 3 inside
    // takes the green Color.
    QTest::newRow("raised") << small << false << raised << none << 1 << 0 << false
                            << "wwwwwk/wggggk/wggggk/wggggk/kkkkkk";
    QTest::newRow("lowered") << small << false << lowered << none << 1 << 0 << false
                             << "kkkkkw/kggggw/kggggw/kggggw/wwwwww";
    // With bevel width 2 a second ring sits inside the first, so only a green pair is left, in the
    // middle row.
    QTest::newRow("raised, bevel width 2")
        << small << false << raised << none << 2 << 0 << false << "wwwwwk/wwwwkk/wwggkk/wkkkkk/kkkkkk";
    QTest::newRow("raised, border, lowered inside")
        << QSize(8, 7) << false << raised << lowered << 1 << 1 << false
        << "wwwwwwwk/wggggggk/wgkkkwgk/wgkggwgk/wgwwwwgk/wggggggk/kkkkkkkk";
    // Without bevels a transparent panel shows the window: its row 0 and column 0 lie over the
    // window's red edge at 10, and the rest lies over blue from 11.
    QTest::newRow("transparent without bevel")
        << small << true << none << none << 1 << 0 << false << "rrrrrr/rbbbbb/rbbbbb/rbbbbb/rbbbbb";
    // Grabbing the window at the panel's geometry checks the picture as composed in the window,
    // which must match the panel's own grab.
    QTest::newRow("transparent without bevel, in the window")
        << small << true << none << none << 1 << 0 << true << "rrrrrr/rbbbbb/rbbbbb/rbbbbb/rbbbbb";
    QTest::newRow("transparent, raised")
        << small << true << raised << none << 1 << 0 << false << "wwwwwk/wbbbbk/wbbbbk/wbbbbk/kkkkkk";
    // A border without bevels is drawn in Color even when the panel is transparent, framing the
    // see-through middle.
    QTest::newRow("transparent, border in Color")
        << small << true << none << none << 1 << 1 << false << "gggggg/gbbbbg/gbbbbg/gbbbbg/gggggg";
}

void TZEMBPanelTest::frame() {
    QFETCH(QSize, size);
    QFETCH(bool, transparent);
    QFETCH(TZEMBPanel::TPanelBevel, outer);
    QFETCH(TZEMBPanel::TPanelBevel, inner);
    QFETCH(int, bevelWidth);
    QFETCH(int, borderWidth);
    QFETCH(bool, grabParent);
    QFETCH(QString, expected);
    TWindow window;
    TZEMBPanel* panel = MakePanel(&window);
    panel->resize(size);
    panel->SetBevelOuter(outer);
    panel->SetBevelInner(inner);
    panel->SetBevelWidth(bevelWidth);
    panel->SetBorderWidth(borderWidth);
    panel->SetTransparent(transparent);
    window.show();
    const QImage image = grabParent ? window.grab(panel->geometry()).toImage() : panel->grab().toImage();
    QCOMPARE(PixelRows(image), expected);
}

void TZEMBPanelTest::childButtonSeesThrough_data() {
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("switchBack");
    QTest::addColumn<QString>("expected");
    // The first two letters are what lies behind the button: blue from the window through a
    // transparent panel, green from an opaque one.
    QTest::newRow("transparent: the window shows") << true << false << "bbww";
    QTest::newRow("opaque: the panel shows") << false << false << "ggww";
    QTest::newRow("switched back to opaque") << true << true << "ggww";
}

void TZEMBPanelTest::childButtonSeesThrough() {
    QFETCH(bool, transparent);
    QFETCH(bool, switchBack);
    QFETCH(QString, expected);
    TWindow window;
    TZEMBPanel* panel = MakePanel(&window);
    panel->resize(30, 20);
    panel->SetBevelOuter(TZEMBPanel::bvNone);
    panel->SetTransparent(transparent);
    auto* button = new TZEMBButton(panel);
    button->move(5, 5);
    button->Bitmaps()->SetUp(PixelArt("ooww"));
    window.show();
    // This first grab paints the button while the panel may still be transparent. In the
    // switchBack row, the later grabs must then show the opaque panel's green.
    button->grab();
    if (switchBack) panel->SetTransparent(false);
    QCOMPARE(PixelRows(button->grab().toImage()), expected);
    // The button sits at (5, 5) in a panel at (10, 10), so the 4 by 1 window region from (15, 15)
    // is the button's top row as the window shows it.
    QCOMPARE(PixelRows(window.grab(QRect(15, 15, 4, 1)).toImage()), expected);
}

void TZEMBPanelTest::captionAlignment_data() {
    QTest::addColumn<TZEMBPanel::TAlignment>("alignment");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("expected");  // third of the panel holding the caption
    QTest::newRow("left") << TZEMBPanel::taLeftJustify << Qt::LeftToRight << "left";
    QTest::newRow("centre") << TZEMBPanel::taCenter << Qt::LeftToRight << "centre";
    QTest::newRow("right") << TZEMBPanel::taRightJustify << Qt::LeftToRight << "right";
    // In right-to-left layout the rows expect left and right justification to swap sides.
    QTest::newRow("left, right to left") << TZEMBPanel::taLeftJustify << Qt::RightToLeft << "right";
    QTest::newRow("right, right to left") << TZEMBPanel::taRightJustify << Qt::RightToLeft << "left";
}

void TZEMBPanelTest::captionAlignment() {
    QFETCH(TZEMBPanel::TAlignment, alignment);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, expected);
    TWindow window;
    TZEMBPanel* panel = MakePanel(&window);
    panel->resize(90, 40);
    panel->SetBevelOuter(TZEMBPanel::bvNone);
    // A white Color makes the black caption the only dark ink in the grab.
    panel->SetColor(PixelColor('w'));
    panel->setLayoutDirection(direction);
    panel->SetAlignment(alignment);
    panel->SetCaption("WW");
    window.show();
    const QRect ink = InkBox(panel->grab().toImage());
    QVERIFY(!ink.isEmpty());
    // Maps the ink's centre to a third of the panel's width. On 90 pixels, a centre at x = 45
    // gives 45 * 3 / 90 = 1, which is "centre". A value outside 0 to 2 makes value return an empty
    // string, and the compare fails.
    const int third = ink.center().x() * 3 / panel->width();
    QCOMPARE(QStringList({"left", "centre", "right"}).value(third), expected);
    // Allows 3 pixels either way around half the height, which is 20 for this 40-pixel panel.
    QVERIFY2(qAbs(ink.center().y() - panel->height() / 2) <= 3, "caption not centred vertically");
}

QTEST_MAIN(TZEMBPanelTest)
#include "ZEMBPanelTest.moc"
