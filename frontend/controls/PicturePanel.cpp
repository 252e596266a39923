#include "PicturePanel.h"

#include <QPainter>

TPicturePanel::TPicturePanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPicturePanel::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    update();
}

void TPicturePanel::paintEvent(QPaintEvent*) {
    QPainter(this).drawPixmap(0, 0, FPicture);
}
