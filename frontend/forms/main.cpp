// celdrake: the desktop program that repairs damaged Excel workbooks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "HugePages.h"
#include "MainFrm.h"
#include "Resources.h"
#include "Version.h"

int main(int argc, char** argv) {
    // Answered before any window or display is needed, as every program's --version is.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(VersionNotice().c_str(), stdout);
            return EXIT_SUCCESS;
        }
    }
    StartWithHugePages(argv);
    QApplication app(argc, argv);
    // Wayland docks find the desktop entry, and with it the icon, by this name.
    QApplication::setDesktopFileName(QStringLiteral(CELDRAKE_APP_ID));
    LoadResources(app);
    TMainForm form;
    form.move(form.screen()->availableGeometry().center() - form.rect().center());
    form.show();
    // Arguments are handled once the window is up and the event loop runs, as a user would
    // have started the repair.
    QTimer::singleShot(0, &form, [&form, &app] { form.StartWithArguments(app.arguments().mid(1)); });
    return app.exec();
}
