#include "TransparentDraw.h"

#include <algorithm>

#include <QPainter>
#include <QWidget>

void PaintParentBackground(QWidget* control, QPainter& painter) {
    QWidget* parent = control->parentWidget();
    if (parent == nullptr) return;
    // Only the parent's own background and paint: its children, the control among them, lie
    // above this picture and drawing them here would recurse into the control's own paint.
    const QRegion under = QRegion(control->geometry()) & QRegion(parent->rect());
    if (under.isEmpty()) return;
    // Rendered into a fresh image: rendering straight onto a painter that is itself in the
    // middle of a render (a grab, the window's paint) shifts the picture by the control's offset.
    const qreal ratio = painter.device()->devicePixelRatioF();
    QImage picture(control->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    parent->render(&picture, under.boundingRect().topLeft() - control->pos(), under,
                   QWidget::DrawWindowBackground);
    painter.drawImage(0, 0, picture);
}

QImage TransparentCopy(const QImage& bitmap, QColor transparentColor) {
    QImage copy = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparentColor.rgb() & RGB_MASK;
    for (int y = 0; y < copy.height(); ++y) {
        for (int x = 0; x < copy.width(); ++x) {
            if ((copy.pixel(x, y) & RGB_MASK) == key) copy.setPixel(x, y, 0);
        }
    }
    return copy;
}

void DrawBitmapTransparent(QPainter& painter, const QImage& bitmap, const QRect& destRect,
                           QColor transparentColor, const QRect& sourceRect) {
    if (bitmap.isNull() || destRect.isEmpty() || sourceRect.isEmpty()) return;
    // Pictures made at twice the size are scaled down smoothly, so that edges stay clean;
    // enlarging keeps hard pixels, as a plain bitmap stretch does.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          sourceRect.width() > destRect.width() || sourceRect.height() > destRect.height());
    painter.drawImage(destRect, TransparentCopy(bitmap.copy(sourceRect), transparentColor));
    painter.restore();
}

void StretchBitmapTransparent(QPainter& painter, const QImage& bitmap, const QRect& destRect,
                              QColor transparentColor) {
    DrawBitmapTransparent(painter, bitmap, destRect, transparentColor, bitmap.rect());
}

QList<QRect> TileRects(QSize tileSize, const QRect& destRect) {
    QList<QRect> tiles;
    if (tileSize.isEmpty()) return tiles;
    const int right = destRect.x() + destRect.width();
    const int bottom = destRect.y() + destRect.height();
    for (int y = destRect.y(); y < bottom; y += tileSize.height()) {
        for (int x = destRect.x(); x < right; x += tileSize.width()) {
            tiles.append(
                QRect(x, y, std::min(tileSize.width(), right - x), std::min(tileSize.height(), bottom - y)));
        }
    }
    return tiles;
}

void TileBitmapTransparent(QPainter& painter, const QImage& bitmap, const QRect& destRect,
                           QColor transparentColor) {
    const QImage masked = TransparentCopy(bitmap, transparentColor);
    for (const QRect& tile : TileRects(bitmap.size(), destRect)) {
        painter.drawImage(tile.topLeft(), masked, QRect(QPoint(0, 0), tile.size()));
    }
}

void Frame3D(QPainter& painter, QRect& rect, QColor topColor, QColor bottomColor, int width) {
    for (int i = 0; i < width && !rect.isEmpty(); ++i) {
        // The top-right and bottom-left corner pixels belong to the bottom colour.
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, 1), topColor);
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height() - 1), topColor);
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottomColor);
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottomColor);
        rect.adjust(1, 1, -1, -1);
    }
}
