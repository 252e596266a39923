#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// Small images written as rows of letters, one letter a pixel, rows separated by '/':
// r red, g green, b blue, o olive (the default transparent colour), k black, w white.
// Anything else reads back as '?'.

/// Returns the colour of letter.
inline QColor PixelColor(QChar letter) {
    switch (letter.unicode()) {
        case 'r':
            return QColor(255, 0, 0);
        case 'g':
            return QColor(0, 255, 0);
        case 'b':
            return QColor(0, 0, 255);
        case 'o':
            return QColor(128, 128, 0);
        case 'k':
            return QColor(0, 0, 0);
        case 'w':
            return QColor(255, 255, 255);
        default:
            return QColor(1, 2, 3);
    }
}

/// Returns the image drawn by rows.
inline QImage PixelArt(const QString& rows) {
    const QStringList lines = rows.split('/');
    QImage image(int(lines.first().size()), int(lines.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, PixelColor(lines[y][x]));
    }
    return image;
}

/// Returns the letter of colour, '?' when it has none.
inline QChar PixelLetter(QColor color) {
    for (const QChar letter : QStringLiteral("rgbokw")) {
        if (PixelColor(letter).rgb() == color.rgb()) return letter;
    }
    return '?';
}

/// Returns the rows of letters of rect within image.
inline QString PixelRows(const QImage& image, const QRect& rect) {
    QStringList lines;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QString line;
        for (int x = rect.left(); x <= rect.right(); ++x) line += PixelLetter(image.pixelColor(x, y));
        lines << line;
    }
    return lines.join('/');
}

/// Returns the rows of letters of the whole image.
inline QString PixelRows(const QImage& image) {
    return PixelRows(image, image.rect());
}
