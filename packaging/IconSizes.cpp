// celdrake-icon-sizes SOURCE.png FOLDER NAME SIZE...
// Writes FOLDER/SIZExSIZE/apps/NAME.png for each SIZE, the icon theme's layout, each scaled
// smoothly from one large square picture. Exits 1 when a picture cannot be read or written.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: celdrake-icon-sizes SOURCE.png FOLDER NAME SIZE...\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "celdrake-icon-sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QImage icon = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size <= 0 || !QDir().mkpath(folder) || !icon.save(folder + QLatin1Char('/') + argv[3] + ".png")) {
            std::fprintf(stderr, "celdrake-icon-sizes: cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
