// Times a single repair driven through the desktop program's main window, without a display:
//   QT_QPA_PLATFORM=offscreen window-repair SOURCE OUTPUT
// Prints the seconds from pressing Start to the result, as celdrake-cli --json reports the
// seconds of its engine call; window_vs_cli.sh compares the two.

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include "HugePages.h"
#include "MainFrm.h"
#include "Resources.h"

int main(int argc, char** argv) {
    StartWithHugePages(argv);  // as celdrake itself does
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-repair SOURCE OUTPUT\n");
        return 2;
    }
    LoadResources(app);
    TMainForm form;
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(QString::fromLocal8Bit(argv[1]));
    form.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(QString::fromLocal8Bit(argv[2]));
    QElapsedTimer clock;
    double seconds = -1;
    // The result dialog ends the timing and is closed at once.
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (seconds < 0) seconds = double(clock.nsecsElapsed()) / 1e9;
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    closer.start();
    clock.start();
    form.btnRepairClick();
    std::printf("%.3f\n", seconds);
    return seconds < 0 ? 1 : 0;
}
