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
    // A panel that grew past its picture's size for larger texts stretches the picture over it.
    QPainter(this).drawPixmap(rect(), FPicture);
}
