/*
 * Test helpers for the form tests. A timer-driven answerer finds each modal dialog the program
 * opens, records its class, title and message, and replies with the next queued answer. A
 * collector takes over the desktop URL handlers for chosen schemes. File helpers dump a workbook's
 * cells through an external Python script, build a large workbook with the writer model, clear the
 * user settings, and read or write whole files. The answerer must exist before the code that opens
 * dialogs runs, because it polls every 10 ms from the event loop that a modal dialog keeps
 * running.
 */
#include "FormsTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QPushButton>

#include "ZEMBButton.h"
#include "writer/model/Application.h"
#include "writer/model/Workbook.h"

// Polling starts at construction and lasts as long as the object does; the 10 ms interval keeps
// the wait for each dialog short.
TDialogAnswerer::TDialogAnswerer(QList<TAnswer> answers) : FAnswers(std::move(answers)) {
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &TDialogAnswerer::Poll);
    FTimer.start();
}

// Only the top modal widget is looked at; a dialog already marked as answered is left alone until
// it finishes, so one showing takes one answer.
void TDialogAnswerer::Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    // Marked while it is open rather than remembered: a later dialog may take the address of
    // an earlier one, and one dialog object may be shown again.
    if (dialog == nullptr || dialog->property("answered").toBool()) return;
    dialog->setProperty("answered", true);
    // Only a QDialog has finished; any other modal widget keeps its mark, so it is never answered
    // a second time.
    if (auto* modal = qobject_cast<QDialog*>(dialog))
        connect(modal, &QDialog::finished, modal, [modal] { modal->setProperty("answered", false); },
                Qt::SingleShotConnection);
    // kind is the runtime class name, so a subclass reports its own name rather than QDialog; text
    // stays empty when there is neither a message box nor a child label named labMsg.
    TSeenDialog seen{QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(), {}};
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) seen.text = box->text();
    else if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("labMsg"))) seen.text = message->text();
    FSeen.append(seen);
    // When no answers are left, the dialog is rejected as Escape would, and it is still recorded
    // in FSeen.
    const TAnswer answer = FAnswers.isEmpty() ? TAnswer([](QWidget* d) { static_cast<QDialog*>(d)->reject(); })
                                              : FAnswers.takeFirst();
    // Answered from the event loop, not from this timer: a dialog opened by the answer would
    // otherwise keep the timer from firing again.
    QTimer::singleShot(0, dialog, [answer, dialog] { answer(dialog); });
}

// Clicks the box's standard button when the box has it, so the box closes with that button's
// result; a dialog that is not a message box, or lacks the button, is rejected so the run does not
// wait on it.
TDialogAnswerer::TAnswer TDialogAnswerer::Press(QMessageBox::StandardButton button) {
    return [button](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog); box != nullptr && box->button(button) != nullptr)
            box->button(button)->click();
        else
            static_cast<QDialog*>(dialog)->reject();
    };
}

// Searches every descendant by object name, first as a Qt button and then as a bitmap button; if
// neither is found the answer does nothing and the dialog stays open.
TDialogAnswerer::TAnswer TDialogAnswerer::Click(const QString& name) {
    return [name](QWidget* dialog) {
        if (auto* button = dialog->findChild<QAbstractButton*>(name)) button->click();
        else if (auto* bitmapButton = dialog->findChild<TZEMBButton*>(name)) bitmapButton->Click();
    };
}

// inspect runs before the reject, so it sees the dialog as it was shown.
TDialogAnswerer::TAnswer TDialogAnswerer::InspectAndClose(std::function<void(QWidget*)> inspect) {
    return [inspect](QWidget* dialog) {
        inspect(dialog);
        static_cast<QDialog*>(dialog)->reject();
    };
}

// Routes QDesktopServices::openUrl for each scheme to this object's Open slot, so the addresses
// collect in FUrls instead of reaching the desktop.
TOpenedUrls::TOpenedUrls(QStringList schemes) : FSchemes(std::move(schemes)) {
    for (const QString& scheme : FSchemes) QDesktopServices::setUrlHandler(scheme, this, "Open");
}

// Unregisters the same schemes, so later code opens URLs normally again.
TOpenedUrls::~TOpenedUrls() {
    for (const QString& scheme : FSchemes) QDesktopServices::unsetUrlHandler(scheme);
}

// Keeps the order in which the URLs were opened and leaves out non-local ones such as https.
QStringList TOpenedUrls::Files() const {
    QStringList files;
    for (const QUrl& url : FUrls)
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// Parses the script's output one JSON value per line. Each JSON object starts a new sheet, which
// is why the first one brings sheet from -1 to 0. Each JSON array is one cell [row, column, type,
// value] with 0-based positions. Example: [2, 0, T, V] after the second object becomes sheet 1,
// row 3, column 1.
std::vector<TBookCell> ReadWorkbookCells(const QString& path) {
    QProcess xlrd;
    xlrd.start(QStringLiteral(CELDRAKE_PYTHON3), {QStringLiteral(CELDRAKE_TEST_TOOLS "/xlrd_dump.py"), path});
    // A run longer than 60 s or a non-zero exit gives an empty list, the same result as a workbook
    // with no cells.
    if (!xlrd.waitForFinished(60000) || xlrd.exitCode() != 0) return {};
    std::vector<TBookCell> cells;
    int sheet = -1;
    for (const QByteArray& line : xlrd.readAllStandardOutput().split('\n')) {
        const QJsonDocument json = QJsonDocument::fromJson(line);
        if (json.isObject()) ++sheet;
        if (!json.isArray()) continue;
        const QJsonArray cell = json.array();
        // Non-string values go through QVariant, so the JSON number 3 becomes "3".
        const QString value = cell[3].isString() ? cell[3].toString() : cell[3].toVariant().toString();
        cells.push_back({sheet, cell[0].toInt() + 1, cell[1].toInt() + 1, cell[2].toString(), value});
    }
    return cells;
}

QString CorpusFile(const QString& relative) {
    return QStringLiteral(CELDRAKE_CORPUS_DIR "/") + relative;
}

// Builds the workbook in its own CApplication and sets the sheet size from the output path before
// any cell. Columns 1-8 hold r*1.25+c/8, columns 9 and 10 hold texts (10 cycles through 97
// groups), and column 11 holds a formula doubling column A with cached value 0. Example: row 2,
// column 4 holds 2.5+0.5=3. rows 0 leaves the sheet without cells.
bool WriteLargeWorkbook(const QString& path, int rows) {
    CApplication app;
    CWorkbook& book = app.AddWorkbook();
    const std::string file = path.toStdString();
    book.SetSheetSize(SheetSizeForPath(file));
    CWorksheet& sheet = book.ActiveSheet();
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= 8; ++c) sheet.Cells(r, c).SetValue(CCellValue::Number(r * 1.25 + c / 8.0));
        sheet.Cells(r, 9).SetValue(CCellValue::Text("item " + std::to_string(r)));
        sheet.Cells(r, 10).SetValue(CCellValue::Text("group " + std::to_string(r % 97)));
        sheet.Cells(r, 11).SetFormula("=A" + std::to_string(r) + "*2", CCellValue::Number(0));
    }
    // Any std::exception from saving becomes false, so a test can QVERIFY the result.
    try {
        book.SaveAs(file);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Clears every key of the user-scope INI settings for this organization and application, so the
// next form starts from its defaults.
void ResetSettings() {
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("celdrake"), QStringLiteral("celdrake")).clear();
}

// True only when the file opened, truncated, and every byte was written; an empty text writes an
// empty file and returns true.
bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A missing or unreadable file gives the same empty array as an empty file.
QByteArray ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
