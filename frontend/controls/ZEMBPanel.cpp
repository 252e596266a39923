/*
 * Draws a panel from its edge inward: outer bevel, plain border in the panel colour, inner bevel,
 * then either a fill of the colour or, when transparent, the parent's picture painted underneath,
 * and last the caption through the middle of what is left. Every setter that changes the frame
 * goes through FrameChange, which keeps the contents margins equal to the frame's total width so
 * child layouts sit inside it.
 */
#include "ZEMBPanel.h"

#include <QPainter>
#include <QStyle>

#include "TransparentDraw.h"

namespace {

/// Caption alignment along the line, indexed by TZEMBPanel::TAlignment.
constexpr Qt::Alignment CAPTION_ALIGNMENT[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};

}  // namespace

// Opaque by default, since the paint fills every pixel; FrameChange sets the margins for the
// default single raised bevel of width 1, giving 1 on each side.
TZEMBPanel::TZEMBPanel(QWidget* parent) : QWidget(parent), FColor(palette().color(QPalette::Button)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    FrameChange();
}

void TZEMBPanel::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    // A transparent panel leaves pixels unfilled, so Qt must not be told that the paint covers the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
    // Children are repainted as well, because the background they sit on has changed.
    for (QWidget* child : findChildren<QWidget*>()) child->update();
}

void TZEMBPanel::SetBevelOuter(TPanelBevel value) {
    if (value == FBevelOuter) return;
    FBevelOuter = value;
    FrameChange();
}

void TZEMBPanel::SetBevelInner(TPanelBevel value) {
    if (value == FBevelInner) return;
    FBevelInner = value;
    FrameChange();
}

void TZEMBPanel::SetBevelWidth(int value) {
    // Widths below 1 are ignored, so a visible bevel keeps at least one pixel; the border may
    // still be 0.
    if (value == FBevelWidth || value < 1) return;
    FBevelWidth = value;
    FrameChange();
}

void TZEMBPanel::SetBorderWidth(int value) {
    if (value == FBorderWidth || value < 0) return;
    FBorderWidth = value;
    FrameChange();
}

void TZEMBPanel::SetColor(QColor value) {
    if (value == FColor) return;
    FColor = value;
    update();
}

void TZEMBPanel::SetCaption(const QString& value) {
    if (value == FCaption) return;
    FCaption = value;
    update();
}

void TZEMBPanel::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    update();
}

void TZEMBPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The parent's picture goes down first so the frame and caption draw over it.
    if (FTransparent) PaintParentBackground(this, painter);
    QRect rect = this->rect();
    PaintBevel(painter, rect, FBevelOuter);
    // rect shrinks by each frame in turn, so the fill and caption cover only the area inside all
    // of them.
    Frame3D(painter, rect, FColor, FColor, FBorderWidth);
    PaintBevel(painter, rect, FBevelInner);
    if (!FTransparent) painter.fillRect(rect, FColor);
    PaintCaption(painter, rect);
}

void TZEMBPanel::FrameChange() {
    // Child layouts keep clear of the frame.
    const int bevels = (FBevelOuter != bvNone) + (FBevelInner != bvNone);
    // Example: raised outer, lowered inner, bevel width 2 and border 3 give 2 * 2 + 3 = 7 pixels
    // on every side.
    const int frame = bevels * FBevelWidth + FBorderWidth;
    setContentsMargins(frame, frame, frame, frame);
    update();
}

void TZEMBPanel::PaintBevel(QPainter& painter, QRect& rect, TPanelBevel bevel) const {
    if (bevel == bvNone) return;
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    if (bevel == bvRaised) {
        Frame3D(painter, rect, light, shadow, FBevelWidth);
    } else {
        Frame3D(painter, rect, shadow, light, FBevelWidth);
    }
}

void TZEMBPanel::PaintCaption(QPainter& painter, const QRect& rect) {
    if (FCaption.isEmpty()) return;
    // Left and right swap for right-to-left layouts; centre stays as it is.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), CAPTION_ALIGNMENT[FAlignment]);
    // The line is as high as the font and centred in the space inside the frame.
    const int height = fontMetrics().height();
    // Example: rect top 5 and height 40 with a 14-pixel font give (10 + 40 - 14) / 2 = 18, so the
    // line spans 18 to 32 and is centred on 25, like rect.
    const int top = (2 * rect.top() + rect.height() - height) / 2;
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QRect(rect.left(), top, rect.width(), height),
                     int(align | Qt::AlignVCenter) | Qt::TextExpandTabs | Qt::TextShowMnemonic, FCaption);
}
