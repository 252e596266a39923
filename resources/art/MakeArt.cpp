// Draws the desktop program's pictures, icon and busy animation, so that no bitmap has to be
// kept in the repository: celdrake-art OUTPUT-FOLDER
// Every picture is written at its own size (name.png) and at twice that size (name@2x.png),
// which Qt picks on dense screens; art.qrc lists them all for the resource compiler.

#include <cmath>
#include <functional>
#include <numbers>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include "GifWriter.h"

namespace {

// The palette of the whole program: deep teal for the frame, green for what acts.
const QColor TEAL_DARK(0x0d, 0x3b, 0x45);
const QColor TEAL(0x17, 0x60, 0x6e);
const QColor TEAL_TEXT(0x14, 0x4e, 0x58);
// GREEN_DARK is also the ink of the busy animation, so the spokes' colour and the GIF palette's
// ink are the same.
const QColor GREEN(0x34, 0xb9, 0x7f);
const QColor GREEN_DARK(0x1f, 0x8a, 0x5c);
const QColor RED(0xe0, 0x5a, 0x4b);
const QColor RED_DARK(0xb3, 0x38, 0x2c);
const QColor BODY_TOP(0xf6, 0xf9, 0xfa);
const QColor BODY_BOTTOM(0xe6, 0xee, 0xf1);
const QColor EDGE(0xc9, 0xd6, 0xdb);
const QColor AMBER(0xf5, 0xb9, 0x42);

using TDraw = std::function<void(QPainter&, QRectF)>;

/// Writes the pictures and the list of resources into one folder.
class TArtWriter {
  public:
    // Creates the folder, with any missing parents, before any picture is saved into it.
    explicit TArtWriter(const QString& folder) : FFolder(folder) { QDir().mkpath(folder); }

    /// Draws name at its size and at twice the size.
    void Picture(const QString& name, QSize size, const TDraw& draw) {
        // Each picture is drawn twice onto transparent images. At scale 2 the painter is scaled by
        // 2, so draw works in the same logical box both times. A 48 x 48 drawing therefore fills a
        // 96 x 96 image.
        for (const int scale : {1, 2}) {
            QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter.scale(scale, scale);
            // draw always receives a box at the origin in logical units, whatever the scale.
            draw(painter, QRectF(QPointF(0, 0), size));
            painter.end();
            const QString file = name + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            image.save(FFolder + QLatin1Char('/') + file);
            FFiles << file;
        }
    }

    /// Keeps a file written by other means in the list.
    void Add(const QString& file) { FFiles << file; }

    /// Writes art.qrc, which puts every file under :/art.
    bool WriteList() const {
        // The files are listed in the order Picture and Add were called. Their paths are relative
        // to art.qrc, which sits in the same folder.
        QFile qrc(FFolder + QStringLiteral("/art.qrc"));
        if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        QTextStream out(&qrc);
        out << "<RCC>\n  <qresource prefix=\"/art\">\n";
        for (const QString& file : FFiles) out << "    <file>" << file << "</file>\n";
        out << "  </qresource>\n</RCC>\n";
        // Returns false only when art.qrc cannot be opened; otherwise true.
        return true;
    }

    const QString& Folder() const { return FFolder; }

  private:
    QString FFolder;
    QStringList FFiles;
};

// The gradient runs from r's top edge to its bottom edge. It is a brush in painter coordinates, so
// r must lie where the filled shape is drawn.
QLinearGradient Vertical(const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// Works on a copy of c. alpha runs from 0 (clear) to 255 (opaque).
QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

/// The application icon: a green tile holding a cracked sheet held together by a plaster.
void DrawIcon(QPainter& p, QRectF r) {
    // Every measure of the icon is a fraction of s, so the 256 and 48 pictures share one layout.
    // Only the width is read, so the box is taken to be square.
    const qreal s = r.width();
    const QRectF tile = r.adjusted(s * 0.03, s * 0.03, -s * 0.03, -s * 0.03);
    p.setPen(QPen(QColor(0x12, 0x6b, 0x47), s * 0.02));
    p.setBrush(Vertical(tile, QColor(0x3c, 0xc4, 0x8a), QColor(0x15, 0x78, 0x4e)));
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);
    // Sheet with a header row and grid.
    const QRectF sheet(r.left() + s * 0.2, r.top() + s * 0.18, s * 0.6, s * 0.64);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow is drawn first and shifted down by 0.025 s. The white sheet on top then leaves it
    // showing only along the bottom.
    p.drawRoundedRect(sheet.translated(0, s * 0.025), s * 0.05, s * 0.05);
    p.setBrush(Qt::white);
    p.drawRoundedRect(sheet, s * 0.05, s * 0.05);
    p.setBrush(QColor(0xd4, 0xef, 0xe2));
    p.drawRect(QRectF(sheet.left(), sheet.top() + s * 0.05, sheet.width(), s * 0.09));
    // std::max keeps the grid lines at least one pixel wide on the small icon: 48 x 0.012 is
    // 0.576, which becomes 1.0.
    p.setPen(QPen(QColor(0xb9, 0xdc, 0xcb), std::max(1.0, s * 0.012)));
    // Two vertical lines split the sheet into thirds below the header band.
    for (int i = 1; i < 3; ++i) {
        const qreal x = sheet.left() + sheet.width() * i / 3;
        p.drawLine(QPointF(x, sheet.top() + s * 0.05), QPointF(x, sheet.bottom() - s * 0.04));
    }
    // Four lines split the area from 0.14 s below the top to 0.04 s above the bottom into five
    // rows.
    for (int i = 1; i < 5; ++i) {
        const qreal y = sheet.top() + s * 0.14 + (sheet.height() - s * 0.18) * i / 5;
        p.drawLine(QPointF(sheet.left() + s * 0.03, y), QPointF(sheet.right() - s * 0.03, y));
    }
    // The crack.
    QPainterPath crack;
    crack.moveTo(sheet.left() + s * 0.08, sheet.top() + s * 0.1);
    crack.lineTo(sheet.left() + s * 0.24, sheet.top() + s * 0.3);
    crack.lineTo(sheet.left() + s * 0.2, sheet.top() + s * 0.36);
    crack.lineTo(sheet.left() + s * 0.4, sheet.top() + s * 0.56);
    crack.lineTo(sheet.right() - s * 0.06, sheet.bottom() - s * 0.04);
    // The 1.2 floor matters only below s = 40: at 48 the crack is 1.44 wide, at 256 it is 7.68.
    p.setPen(QPen(TEAL_DARK, std::max(1.2, s * 0.03), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(crack);
    // The plaster across it.
    p.save();
    p.translate(sheet.center() + QPointF(s * 0.02, s * 0.02));
    p.rotate(-38);
    const QRectF band(-s * 0.36, -s * 0.09, s * 0.72, s * 0.18);
    p.setPen(QPen(QColor(0xc9, 0x8a, 0x1c), std::max(1.0, s * 0.015)));
    p.setBrush(Vertical(band, QColor(0xfb, 0xd0, 0x6c), AMBER));
    p.drawRoundedRect(band, s * 0.08, s * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xfd, 0xe7, 0xb0));
    p.drawRoundedRect(QRectF(-s * 0.1, -s * 0.07, s * 0.2, s * 0.14), s * 0.03, s * 0.03);
    p.setBrush(QColor(0xd9, 0x9a, 0x2b));
    // Six holes in the pad, three columns by two rows.
    for (const qreal x : {-0.05, 0.0, 0.05})
        for (const qreal y : {-0.035, 0.035}) p.drawEllipse(QPointF(s * x, s * y), s * 0.011, s * 0.011);
    p.restore();
}

/// A small sheet outline with a header band and grid lines, in colour c.
void DrawSheet(QPainter& p, QRectF sheet, QColor c, QColor fill) {
    // The measures are fixed pixels, so the sheet is meant for symbols a few tens of pixels in
    // size.
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawRoundedRect(sheet, 2.5, 2.5);
    p.setPen(QPen(WithAlpha(c, 150), 1.2));
    p.drawLine(QPointF(sheet.left() + 1, sheet.top() + 6), QPointF(sheet.right() - 1, sheet.top() + 6));
    // One rule every 5 pixels, from 11 below the top to 2 above the bottom. A 26-tall sheet gets
    // rules at 11, 16 and 21.
    for (qreal y = sheet.top() + 11; y < sheet.bottom() - 2; y += 5)
        p.drawLine(QPointF(sheet.left() + 4, y), QPointF(sheet.right() - 4, y));
    p.drawLine(QPointF(sheet.left() + sheet.width() / 2, sheet.top() + 6),
               QPointF(sheet.left() + sheet.width() / 2, sheet.bottom() - 3));
}

/// The Repair section's symbol in a 34 x 34 box: a sheet and a wrench.
void DrawRepairSymbol(QPainter& p, QRectF box, QColor c, QColor fill) {
    // The sheet fills the box's left part, from x 3 to 23 and y 1 to 27.
    DrawSheet(p, QRectF(box.left() + 3, box.top() + 1, 20, 26), c, fill);
    p.save();
    // The wrench turns about (23, 23), on the sheet's right edge near its lower corner.
    p.translate(box.left() + 23, box.top() + 23);
    p.rotate(45);
    QPainterPath wrench;
    wrench.addRoundedRect(QRectF(-2.6, -2, 5.2, 14), 2.6, 2.6);
    QPainterPath head;
    head.addEllipse(QPointF(0, -4), 6.5, 6.5);
    QPainterPath jaw;
    jaw.addRect(QRectF(-2.4, -12, 4.8, 8));
    // The handle is united with a head of radius 6.5. Cutting out the jaw, from y -12 to -4, opens
    // the head on the side away from the handle.
    wrench = wrench.united(head).subtracted(jaw);
    // The outline is drawn in the fill colour, which sets the wrench apart from the sheet lines
    // beneath it.
    p.setPen(QPen(fill, 2.4));
    p.setBrush(c);
    p.drawPath(wrench);
    p.restore();
}

/// The Batch Repair section's symbol: three stacked sheets.
void DrawBatchSymbol(QPainter& p, QRectF box, QColor c, QColor fill) {
    // The back sheet is drawn first, at (13, 1), and the front sheet last, at (3, 8). Each sheet's
    // fill hides the lines of the one behind it. The front sheet ends at y 32, inside the 34 box.
    for (int i = 2; i >= 0; --i) DrawSheet(p, QRectF(box.left() + 3 + i * 5, box.top() + 1 + (2 - i) * 3.5, 19, 24), c, fill);
}

/// The Preferences section's symbol: a gear.
void DrawPreferencesSymbol(QPainter& p, QRectF box, QColor c, QColor) {
    const QPointF centre = box.center();
    QPainterPath gear;
    gear.addEllipse(centre, 11, 11);
    // Eight teeth, 45 degrees apart, each reaching from 7.5 to 15.5 out from the centre. They
    // overlap the body of radius 11 by 3.5, so the union is one outline.
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-3.2, -15.5, 6.4, 8), 1.2, 1.2);
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(i * 45);
        gear = gear.united(turn.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 4.8, 4.8);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The hole of radius 4.8 is cut out last, so it stays clear of every tooth.
    p.drawPath(gear.subtracted(hole));
}

using TSymbol = void (*)(QPainter&, QRectF, QColor, QColor);

/// The four faces of a section button: plain, hovered, chosen (a tab joined to the section
/// below) and chosen while hovered.
void DrawSectionFaces(TArtWriter& art, const QString& name, TSymbol symbol) {
    const QSize size(107, 80);
    // The symbol box is centred across the face: 36.5 + 34 / 2 = 53.5, half of 107.
    const QRectF symbolBox(36.5, 12, 34, 34);
    art.Picture(name + QStringLiteral("-up"), size, [&](QPainter& p, QRectF) {
        // The plain face has no background. Only the symbol shows, in slightly translucent white.
        symbol(p, symbolBox, WithAlpha(Qt::white, 235), WithAlpha(TEAL_DARK, 90));
    });
    art.Picture(name + QStringLiteral("-hot"), size, [&](QPainter& p, QRectF) {
        p.setPen(QPen(WithAlpha(Qt::white, 60), 1));
        p.setBrush(WithAlpha(Qt::white, 30));
        p.drawRoundedRect(QRectF(4.5, 4.5, 98, 72), 7, 7);
        symbol(p, symbolBox, Qt::white, WithAlpha(TEAL_DARK, 90));
    });
    for (const bool hot : {false, true}) {
        art.Picture(name + (hot ? QStringLiteral("-staydownhot") : QStringLiteral("-staydown")), size,
                    [&](QPainter& p, QRectF) {
                        QPainterPath tab;
                        // The tab runs from y 6 to 96, past the picture's bottom at 80. Only its
                        // upper corners show rounded, and it runs straight into the section below.
                        tab.addRoundedRect(QRectF(3, 6, 101, 90), 8, 8);
                        p.setPen(Qt::NoPen);
                        // The gradient ends in BODY_TOP, the top colour of the section wash in
                        // DrawSection, so tab and section meet without a seam.
                        p.setBrush(Vertical(QRectF(3, 6, 101, 74), hot ? Qt::white : QColor(0xfb, 0xfd, 0xfd), BODY_TOP));
                        p.drawPath(tab);
                        p.setBrush(GREEN);
                        // A 3-pixel green strip marks the chosen tab along its top edge.
                        p.drawRoundedRect(QRectF(3, 6, 101, 3), 1.5, 1.5);
                        symbol(p, symbolBox, TEAL_TEXT, QColor(0xe3, 0xf4, 0xec));
                    });
    }
}

/// A rounded button face in a gradient, with a light upper edge, for the faces of one state.
void DrawFace(QPainter& p, QRectF r, QColor top, QColor bottom, QColor edge, qreal radius, bool pressed) {
    // The half-pixel inset puts the 1-pixel edge on pixel centres, so it stays sharp.
    const QRectF face = r.adjusted(0.5, 0.5, -0.5, -0.5);
    // Only raised faces get a shadow shifted 1 pixel down. The face is then drawn 1 pixel shorter,
    // so the shadow shows as a line beneath it.
    if (!pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 28));
        p.drawRoundedRect(face.translated(0, 1), radius, radius);
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(Vertical(face, top, bottom));
    p.drawRoundedRect(face.adjusted(0, 0, 0, pressed ? 0 : -1), radius, radius);
    // A pressed face has neither shadow nor highlight, so it looks sunk.
    if (pressed) return;
    p.setPen(QPen(WithAlpha(Qt::white, 70), 1));
    p.setBrush(Qt::NoBrush);
    // The highlight sits 1 pixel inside the edge. Its radius is one less, so it follows the
    // corners.
    p.drawRoundedRect(face.adjusted(1, 1, -1, -2), radius - 1, radius - 1);
}

/// Start and Stop: a coloured face with a white disc holding a play or stop mark.
void DrawRunFaces(TArtWriter& art, const QString& name, QColor colour, QColor dark, bool stop) {
    const QSize size(165, 47);
    const struct {
        const char* state;
        qreal lighten;
        bool pressed;
    } STATES[] = {{"up", 100, false}, {"hot", 112, false}, {"down", 88, true}};
    for (const auto& state : STATES) {
        art.Picture(name + QLatin1Char('-') + QLatin1String(state.state), size, [&](QPainter& p, QRectF r) {
            DrawFace(p, r.adjusted(1, 1, -1, -1), colour.lighter(int(state.lighten)), dark.lighter(int(state.lighten)),
                     dark.darker(125), 8, state.pressed);
            // The disc moves 1 pixel down and right when pressed; together with the missing
            // shadow, the face looks pushed in.
            const QPointF centre(27 + (state.pressed ? 1 : 0), 23 + (state.pressed ? 1 : 0));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(centre, 12.5, 12.5);
            p.setBrush(dark);
            if (stop) {
                p.drawRoundedRect(QRectF(centre.x() - 5, centre.y() - 5, 10, 10), 1.5, 1.5);
            } else {
                // The play triangle reaches from 3.5 left of the disc centre to 7 right of it, and
                // is 13 tall.
                p.drawPolygon(QPolygonF({centre + QPointF(-3.5, -6.5), centre + QPointF(7, 0), centre + QPointF(-3.5, 6.5)}));
            }
        });
    }
}

/// The small light buttons: browse (three dots) and help (a question mark in a ring).
void DrawLightFaces(TArtWriter& art, const QString& name, QSize size, const TDraw& mark) {
    const struct {
        const char* state;
        QColor top, bottom, edge;
        bool pressed;
    } STATES[] = {{"up", Qt::white, QColor(0xe8, 0xef, 0xf2), QColor(0xa9, 0xbb, 0xc2), false},
                  {"hot", Qt::white, QColor(0xe3, 0xf4, 0xec), GREEN_DARK, false},
                  {"down", QColor(0xd9, 0xe4, 0xe8), QColor(0xe8, 0xef, 0xf2), QColor(0x8a, 0xa0, 0xa8), true}};
    for (const auto& state : STATES) {
        art.Picture(name + QLatin1Char('-') + QLatin1String(state.state), size, [&](QPainter& p, QRectF r) {
            DrawFace(p, r, state.top, state.bottom, state.edge, 4, state.pressed);
            // The mark moves half a pixel when pressed, like the disc on the run faces.
            mark(p, r.translated(state.pressed ? 0.5 : 0, state.pressed ? 0.5 : 0));
        });
    }
}

void DrawDots(QPainter& p, QRectF r) {
    p.setPen(Qt::NoPen);
    p.setBrush(TEAL_TEXT);
    // Three dots, 5 pixels apart, centred across the face and half a pixel above its middle.
    for (const int i : {-1, 0, 1}) p.drawEllipse(QPointF(r.center().x() + i * 5, r.center().y() - 0.5), 1.6, 1.6);
}

void DrawQuestionMark(QPainter& p, QRectF r) {
    // The ring's centre is fixed at x 22, at the left of the 94-wide help face, not at its middle.
    const QPointF centre(22, r.center().y() - 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(TEAL);
    p.drawEllipse(centre, 10, 10);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(centre + QPointF(-3.4, -2.6));
    // Two curves form the hook: from the left of the ring over the top to the right, then back to
    // a stem ending 2.4 below the centre. The dot sits 5.6 below the centre.
    hook.cubicTo(centre + QPointF(-3.4, -7.2), centre + QPointF(3.8, -7.2), centre + QPointF(3.6, -2.8));
    hook.cubicTo(centre + QPointF(3.4, 0.2), centre + QPointF(0, 0), centre + QPointF(0, 2.4));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre + QPointF(0, 5.6), 1.5, 1.5);
}

/// The options toggle: a chevron pointing up (the panel is open) or down (it is closed).
void DrawOptionsToggle(TArtWriter& art) {
    // "up" and "hot" show the chevron pointing up; both staydown faces show it pointing down.
    for (const auto& [face, up] : {std::pair{"up", true}, std::pair{"hot", true}, std::pair{"staydown", false},
                                   std::pair{"staydownhot", false}}) {
        // The test matches both "hot" and "staydownhot", and those faces get the brighter disc.
        const bool hot = QLatin1String(face).contains(QLatin1String("hot"));
        art.Picture(QStringLiteral("options-") + QLatin1String(face), QSize(20, 20), [&](QPainter& p, QRectF r) {
            p.setPen(Qt::NoPen);
            p.setBrush(WithAlpha(Qt::white, hot ? 70 : 35));
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            // With dy = 2 the points are (6, 12), (10, 8), (14, 12), so the tip points up. With dy
            // = -2 they are (6, 8), (10, 12), (14, 8), so it points down.
            const qreal dy = up ? 2 : -2;
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(6, 10 + dy), QPointF(10, 10 - dy), QPointF(14, 10 + dy)}));
        });
    }
}

/// The header: a teal band with a faint sheet grid that fades out to the left.
void DrawTitleBar(QPainter& p, QRectF r) {
    QLinearGradient band(r.topLeft(), r.topRight());
    band.setColorAt(0, TEAL_DARK);
    band.setColorAt(0.55, QColor(0x12, 0x4f, 0x5b));
    band.setColorAt(1, TEAL);
    p.fillRect(r, band);
    // The pen's gradient runs from clear at a quarter of the width to alpha 22 at the right. The
    // grid therefore fades out toward the left.
    QLinearGradient fade(QPointF(r.width() * 0.25, 0), r.topRight());
    fade.setColorAt(0, WithAlpha(Qt::white, 0));
    fade.setColorAt(1, WithAlpha(Qt::white, 22));
    p.setPen(QPen(QBrush(fade), 1));
    // The grid starts at a quarter of the width (184.5 on the 738-wide bar), with columns every 26
    // pixels. The +0.5 keeps each 1-pixel line on pixel centres.
    for (qreal x = r.width() * 0.25; x < r.width(); x += 26) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, r.height()));
    for (qreal y = 8; y < r.height(); y += 17) p.drawLine(QPointF(r.width() * 0.25, y + 0.5), QPointF(r.width(), y + 0.5));
    // A green glow of radius 220 around (40, 40) lightens the bar's left end.
    QRadialGradient glow(QPointF(40, 40), 220);
    glow.setColorAt(0, WithAlpha(GREEN, 60));
    glow.setColorAt(1, WithAlpha(GREEN, 0));
    p.fillRect(r, glow);
    // A 2-pixel green line runs along the bar's bottom edge.
    p.fillRect(QRectF(0, r.height() - 2, r.width(), 2), WithAlpha(GREEN, 200));
}

/// A section's background: a light wash, and a card behind the working area on the left.
void DrawSection(QPainter& p, QRectF r) {
    p.fillRect(r, Vertical(r, BODY_TOP, BODY_BOTTOM));
    // A 6-pixel shadow runs along the top, fading from alpha 40 to clear. The gradient spans just
    // those 6 pixels.
    p.fillRect(QRectF(0, 0, r.width(), 6), Vertical(QRectF(0, 0, 1, 6), QColor(0, 0, 0, 40), QColor(0, 0, 0, 0)));
    // The card's place is fixed: 514 by 419 from (10.5, 5.5). In the 738-wide picture this leaves
    // the area right of about x 525 as plain wash.
    const QRectF card(10.5, 5.5, 514, 419);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 14));
    p.drawRoundedRect(card.translated(0, 1.5), 6, 6);
    p.setPen(QPen(EDGE, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, 6, 6);
    p.setPen(QPen(QColor(0xe3, 0xea, 0xed), 1));
    // A faint divider 10 pixels inside the card's sides, at y 378.5.
    p.drawLine(QPointF(card.left() + 10, 378.5), QPointF(card.right() - 10, 378.5));
}

void DrawOptionsHead(QPainter& p, QRectF r) {
    QPainterPath head;
    // The shape reaches 6 pixels below r and is clipped to r. Only the upper corners show rounded,
    // and the head's bottom edge is square.
    head.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, 6), 6, 6);
    p.setClipRect(r);
    p.setPen(QPen(TEAL_DARK, 1));
    p.setBrush(Vertical(r, TEAL, TEAL_DARK));
    p.drawPath(head);
}

void DrawOptionsCard(QPainter& p, QRectF r) {
    QPainterPath card;
    // The shape starts 8 pixels above r and is clipped to r. Only the lower corners show rounded,
    // so the card's top meets the head square.
    card.addRoundedRect(r.adjusted(0.5, -8, -0.5, -0.5), 6, 6);
    p.setClipRect(r);
    p.setPen(QPen(EDGE, 1));
    p.setBrush(Vertical(r, Qt::white, QColor(0xf3, 0xf7, 0xf8)));
    p.drawPath(card);
}

/// Dialog backgrounds: light, with a strip for the buttons from buttonsTop down.
TDraw DialogBackground(qreal buttonsTop) {
    // buttonsTop is taken by value, so the returned drawing keeps it after DialogBackground
    // returns.
    return [buttonsTop](QPainter& p, QRectF r) {
        p.fillRect(r, Vertical(r, Qt::white, BODY_TOP));
        p.fillRect(QRectF(0, 0, r.width(), 3), GREEN);
        p.fillRect(QRectF(0, buttonsTop, r.width(), r.height() - buttonsTop), BODY_BOTTOM);
        // A 1-pixel edge line marks the top of the button strip. For the 127-tall dialog with
        // buttonsTop 68, the strip is 59 pixels high.
        p.fillRect(QRectF(0, buttonsTop, r.width(), 1), EDGE);
    };
}

void DrawAbout(QPainter& p, QRectF r) {
    p.fillRect(r, Vertical(r, TEAL, TEAL_DARK.darker(130)));
    QRadialGradient glow(QPointF(r.center().x(), 40), 120);
    glow.setColorAt(0, WithAlpha(GREEN, 90));
    glow.setColorAt(1, WithAlpha(GREEN, 0));
    p.fillRect(r, glow);
    p.setPen(QPen(WithAlpha(Qt::white, 14), 1));
    // Faint lines every 13 pixels from y 190.5 while below 245: five lines, the last at 242.5.
    for (qreal y = 190.5; y < 245; y += 13) p.drawLine(QPointF(20, y), QPointF(r.width() - 20, y));
    p.fillRect(QRectF(0, r.height() - 3, r.width(), 3), GREEN);
}

void DrawAboutClose(TArtWriter& art) {
    // The frame is 107 x 31 and each face 103 x 27, 4 pixels smaller each way.
    art.Picture(QStringLiteral("about-close-frame"), QSize(107, 31), [](QPainter& p, QRectF r) {
        p.setPen(QPen(WithAlpha(Qt::white, 70), 1));
        p.setBrush(WithAlpha(Qt::black, 40));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    });
    const struct {
        const char* state;
        QColor top, bottom;
        bool pressed;
    } STATES[] = {{"up", GREEN, GREEN_DARK, false}, {"hot", GREEN.lighter(112), GREEN_DARK.lighter(112), false},
                  {"down", GREEN_DARK, GREEN_DARK.darker(110), true}};
    for (const auto& state : STATES) {
        art.Picture(QStringLiteral("about-close-") + QLatin1String(state.state), QSize(103, 27),
                    [&](QPainter& p, QRectF r) { DrawFace(p, r, state.top, state.bottom, GREEN_DARK.darker(130), 5, state.pressed); });
    }
}

/// The busy animation: twelve spokes turning, the leading one darkest, on white.
bool WriteBusyAnimation(const QString& file) {
    constexpr int FRAMES = 12;
    constexpr int SIZE = 76;  // drawn for 38 x 38 at twice the density
    std::vector<QImage> frames;
    for (int f = 0; f < FRAMES; ++f) {
        QImage image(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(SIZE / 2.0, SIZE / 2.0);
        for (int i = 0; i < FRAMES; ++i) {
            // age counts how many steps spoke i trails frame f. For f = 3, spoke 3 has age 0 and
            // alpha 255. Spoke 1 has age 2 and alpha 219. Spoke 4 has age 11 and alpha 57, the
            // faintest.
            const int age = (f - i + FRAMES) % FRAMES;
            p.save();
            // Twelve spokes, 30 degrees apart. Each reaches from 17 to 32 out from the centre,
            // inside the 38 half-size.
            p.rotate(i * 360.0 / FRAMES);
            p.setPen(Qt::NoPen);
            p.setBrush(WithAlpha(GREEN_DARK, 255 - age * 18));
            p.drawRoundedRect(QRectF(-3.5, -32, 7, 15), 3.5, 3.5);
            p.restore();
        }
        frames.push_back(image);
    }
    // The spokes and the ink are the same colour, so only each pixel's opacity carries into the
    // GIF. 70 ms per frame is stored as 7 hundredths of a second.
    return WriteGifAnimation(file, frames, Qt::white, GREEN_DARK, 70);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Any argument count other than one folder exits with 2 before anything is written.
    if (argc != 2) {
        qWarning("usage: celdrake-art OUTPUT-FOLDER");
        return 2;
    }
    TArtWriter art(QString::fromLocal8Bit(argv[1]));
    // The same drawing gives celdrake.png at 256 and 512 and icon48.png at 48 and 96.
    art.Picture(QStringLiteral("celdrake"), QSize(256, 256), DrawIcon);
    art.Picture(QStringLiteral("icon48"), QSize(48, 48), DrawIcon);
    art.Picture(QStringLiteral("titlebar"), QSize(738, 84), DrawTitleBar);
    art.Picture(QStringLiteral("section"), QSize(738, 430), DrawSection);
    DrawSectionFaces(art, QStringLiteral("section-repair"), DrawRepairSymbol);
    DrawSectionFaces(art, QStringLiteral("section-batch"), DrawBatchSymbol);
    DrawSectionFaces(art, QStringLiteral("section-preferences"), DrawPreferencesSymbol);
    DrawRunFaces(art, QStringLiteral("start"), GREEN, GREEN_DARK, false);
    DrawRunFaces(art, QStringLiteral("stop"), RED, RED_DARK, true);
    DrawLightFaces(art, QStringLiteral("browse"), QSize(26, 22), DrawDots);
    DrawLightFaces(art, QStringLiteral("help"), QSize(94, 36), DrawQuestionMark);
    DrawOptionsToggle(art);
    art.Picture(QStringLiteral("options-head"), QSize(203, 31), DrawOptionsHead);
    art.Picture(QStringLiteral("options-card"), QSize(203, 179), DrawOptionsCard);
    // The button strip starts at 68 in the small dialog and at 346 in the report, so each strip is
    // about 60 pixels high.
    art.Picture(QStringLiteral("dialog"), QSize(421, 127), DialogBackground(68));
    art.Picture(QStringLiteral("report"), QSize(539, 406), DialogBackground(346));
    art.Picture(QStringLiteral("about"), QSize(314, 303), DrawAbout);
    DrawAboutClose(art);
    art.Picture(QStringLiteral("check"), QSize(14, 14), [](QPainter& p, QRectF) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3.5, 7.5), QPointF(6, 10), QPointF(10.5, 4.5)}));
    });
    // If the GIF cannot be written, the program exits with 1 and writes no art.qrc. busy.gif is
    // listed only after it was written.
    if (!WriteBusyAnimation(art.Folder() + QStringLiteral("/busy.gif"))) return 1;
    art.Add(QStringLiteral("busy.gif"));
    // Exits with 1 when art.qrc cannot be opened.
    return art.WriteList() ? 0 : 1;
}
