/*
 * Plays a QMovie inside a widget. Each frame change of the movie schedules a repaint, and the
 * paint draws the movie's current frame centred, at the logical size given by the scale set with
 * SetClip.
 */
#include "BusyAnimation.h"

#include <QPainter>

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent) {
    connect(&FMovie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
}

void TBusyAnimation::SetClip(const QString& fileName, qreal framesScale) {
    FMovie.stop();
    FMovie.setFileName(fileName);
    FFramesScale = framesScale;
    FMovie.jumpToFrame(0);
    update();
}

void TBusyAnimation::SetActive(bool active) {
    if (active == Active()) return;
    if (active) {
        FMovie.start();
        return;
    }
    FMovie.stop();
    FMovie.jumpToFrame(0);
}

void TBusyAnimation::paintEvent(QPaintEvent*) {
    QPixmap frame = FMovie.currentPixmap();
    if (frame.isNull()) return;
    // Marks the frame's density, so a 64-pixel frame at scale 2 is laid out as 32 logical pixels
    // and centred by that size.
    frame.setDevicePixelRatio(FFramesScale);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = frame.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), frame);
}
