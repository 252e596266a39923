/*
 * Applies the program's skin. LoadResources reads the style sheet from the registered resources
 * and takes the point size of the application font. ResolveFontSizes turns the sheet's em sizes
 * into points before the sheet is set.
 */
#include "Resources.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QRegularExpression>
#include <QStyleFactory>

QString ResolveFontSizes(const QString& skin, qreal basePoints) {
    const QRegularExpression em(QStringLiteral(R"(font-size:\s*([0-9]*\.?[0-9]+)em\b)"));
    QString resolved;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : em.globalMatch(skin)) {
        // With basePoints 9, "font-size: 1.5em" becomes "font-size: 13.50pt". Text between matches
        // is copied unchanged.
        const qreal points = match.captured(1).toDouble() * basePoints;
        resolved += skin.mid(done, match.capturedStart() - done) +
                    QStringLiteral("font-size: %1pt").arg(points, 0, 'f', 2);
        done = match.capturedEnd();
    }
    return resolved + skin.mid(done);
}

void LoadResources(QApplication& app) {
    // The resources sit in a static library; registering them here keeps the linker from
    // dropping them.
    Q_INIT_RESOURCE(art);
    Q_INIT_RESOURCE(celdrake);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFile skin(QStringLiteral(":/skin/celdrake.qss"));
    // If the sheet cannot be opened, the application keeps the Fusion style without any style
    // sheet.
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(ResolveFontSizes(QString::fromUtf8(skin.readAll()),
                                           QFontInfo(QApplication::font()).pointSizeF()));
}
