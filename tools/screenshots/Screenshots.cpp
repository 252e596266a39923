// Takes the README's pictures of the desktop program on a real display (scripts/screenshots.sh
// runs it under Xvfb): celdrake-screenshots OUTPUT-FOLDER WORKBOOK [SMALL-WORKBOOK...]
// WORKBOOK should be large enough that a repair is still running when it is pictured; the
// batch repairs the small workbooks first and is pictured on WORKBOOK. Repairs are written
// beside their workbooks.

#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "MainFrm.h"
#include "MsgFrm.h"
#include "ReportFrm.h"
#include "Resources.h"

namespace {

/// Saves the part of the screen that window covers, dialogs above it included.
void Shoot(QWidget* window, const QString& file) {
    QApplication::processEvents();
    const QRect area = window->frameGeometry();
    window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
}

/// Waits until condition holds, letting the program work meanwhile; false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(timeoutMs)) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

/// Pictures a batch on the large workbook after the small ones, then stops it.
bool ShootBatch(TMainForm& form, const QDir& out, int argc, char** argv) {
    QStringList files;
    for (int i = 3; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
    files << QString::fromLocal8Bit(argv[2]);
    form.SectionChange(TMainForm::secBatchRepair);
    form.AddFiles(files);
    bool shot = false, lastStarted = false;
    QTimer watcher;
    watcher.setInterval(30);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* list = form.findChild<QTreeWidget*>(QStringLiteral("FileList"));
        const bool onLast = list->topLevelItem(list->topLevelItemCount() - 1)->text(1).endsWith(QLatin1String(".xls"));
        const int percent = form.findChild<QProgressBar*>(QStringLiteral("Gauge"))->value();
        lastStarted = lastStarted || (onLast && percent < 40);
        if (!shot && form.Running() && lastStarted && percent >= 40) {
            shot = true;
            list->topLevelItem(1)->setSelected(true);
            Shoot(&form, out.filePath(QStringLiteral("batch-running.png")));
            form.btnRepairFilesClick();  // stop
        }
        // Yes to the overwrite question (the single repair made the same output), OK to the summary.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QAbstractButton* answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
            QMetaObject::invokeMethod(answer, &QAbstractButton::click, Qt::QueuedConnection);
        }
    });
    watcher.start();
    form.btnRepairFilesClick();
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        qWarning("usage: celdrake-screenshots OUTPUT-FOLDER WORKBOOK [SMALL-WORKBOOK...]");
        return 2;
    }
    LoadResources(app);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    TMainForm form;
    form.move(40, 40);
    form.show();
    WaitFor([&] { return form.isVisible(); });
    const struct {
        int section;
        const char* file;
    } SECTIONS[] = {{TMainForm::secBatchRepair, "batch-repair.png"},
                    {TMainForm::secPreferences, "preferences.png"},
                    {TMainForm::secRepair, "repair.png"}};
    for (const auto& [section, file] : SECTIONS) {
        form.SectionChange(section);
        Shoot(&form, out.filePath(QLatin1String(file)));
    }
    form.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(QString::fromLocal8Bit(argv[2]));
    bool shotRunning = false, shotReport = false;
    // The pictures during the run and of the report are taken from a timer, which fires while
    // the window handles its events in the middle of the repair and under the dialogs.
    QTimer watcher;
    watcher.setInterval(30);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* gauge = form.findChild<QProgressBar*>(QStringLiteral("Gauge"));
        if (!shotRunning && form.Running() && gauge->value() >= 40) {
            shotRunning = true;
            Shoot(&form, out.filePath(QStringLiteral("repair-running.png")));
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* message = qobject_cast<TMsgForm*>(modal)) {
            // Clicked later: a dialog opened from this handler would keep the timer from firing.
            auto* button = message->findChild<QPushButton*>(QLatin1String(shotReport ? "btnClose" : "btnReport"));
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        } else if (auto* report = qobject_cast<TReportForm*>(modal); report != nullptr && !shotReport) {
            shotReport = true;
            Shoot(&form, out.filePath(QStringLiteral("report.png")));
            QMetaObject::invokeMethod(report, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    watcher.start();
    form.btnRepairClick();
    watcher.stop();
    return shotRunning && shotReport && ShootBatch(form, out, argc, argv) ? 0 : 1;
}
