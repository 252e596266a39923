#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

class QPainter;
class QWidget;

// Drawing helpers shared by the custom controls. "Transparent" drawing leaves every pixel of
// the bitmap that has the transparent colour undrawn, so what lies behind shows through.

/// Paints the parent of control, without the parent's children, into painter so that the
/// part under control lands at the painter's origin; does nothing when control has no parent.
void PaintParentBackground(QWidget* control, QPainter& painter);

/// Returns a copy of bitmap in which every pixel of transparentColor is fully transparent.
QImage TransparentCopy(const QImage& bitmap, QColor transparentColor);

/// Draws sourceRect of bitmap stretched into destRect, leaving pixels of transparentColor undrawn.
void DrawBitmapTransparent(QPainter& painter, const QImage& bitmap, const QRect& destRect,
                           QColor transparentColor, const QRect& sourceRect);

/// Draws the whole bitmap stretched into destRect, leaving pixels of transparentColor undrawn.
void StretchBitmapTransparent(QPainter& painter, const QImage& bitmap, const QRect& destRect,
                              QColor transparentColor);

/// Returns the tiles that cover destRect with tiles of tileSize from its top-left corner, row by
/// row; tiles at the right and bottom edges are cut to the space left. None for an empty size.
QList<QRect> TileRects(QSize tileSize, const QRect& destRect);

/// Tiles bitmap over destRect at its own scale, leaving pixels of transparentColor undrawn; an
/// edge tile shows the top-left part of the bitmap.
void TileBitmapTransparent(QPainter& painter, const QImage& bitmap, const QRect& destRect,
                           QColor transparentColor);

/// Draws a three-dimensional frame width pixels wide just inside rect (top and left edges in
/// topColor, bottom and right edges in bottomColor) and shrinks rect by the frame.
void Frame3D(QPainter& painter, QRect& rect, QColor topColor, QColor bottomColor, int width);
