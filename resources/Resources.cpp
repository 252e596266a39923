#include "Resources.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

void LoadResources(QApplication& app) {
    // The resources sit in a static library; registering them here keeps the linker from
    // dropping them.
    Q_INIT_RESOURCE(art);
    Q_INIT_RESOURCE(celdrake);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFile skin(QStringLiteral(":/skin/celdrake.qss"));
    if (skin.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(skin.readAll()));
}
