/*
 * Runs the main window: three sections (single repair, batch repair, preferences) share one place,
 * with the progress display and options moved into whichever repair section shows. A single repair
 * goes btnRepairClick, RunSingleRepair, RepairFile, RunEngine and JudgeRun; the engine call blocks
 * and sends its messages through EngineCallback, and the progress handler lets window events run,
 * so the stop button and closing the window act during a run by clearing FRunning. Engine log
 * lines are staged and shown at most every LOG_INTERVAL_MS. Settings are loaded into the widgets
 * at construction and read back and saved at destruction.
 */
#include "MainFrm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "AboutFrm.h"
#include "CommandLine.h"
#include "FileNames.h"
#include "MsgFrm.h"
#include "OutputWatch.h"
#include "PasswordDlg.h"
#include "Pictures.h"
#include "RepairLog.h"
#include "StagingFile.h"
#include "ReportModel.h"
#include "StringTable.h"
#include "SysInfo.h"
#include "Version.h"
#include "ZEMBButton.h"
#include "logdlg.h"
#include "ui_MainFrm.h"

namespace {

/// How many unchanged progress messages pass between two looks at the clock: the engine sends
/// one per byte offset, and reading the clock each time would cost more than the rest.
constexpr int EVENT_CHECK_EVERY = 512;
/// The limits of the buffer size.
constexpr int BUF_SIZE_MIN = 1;
constexpr int BUF_SIZE_MAX = 32767;
/// The gauge's range is 0 to this.
constexpr int GAUGE_MAX = 100;
/// The longest time between two rounds of window events during a run.
constexpr qint64 EVENT_INTERVAL_MS = 15;
/// The shortest time between two updates of the log during a run. The log gains a line per
/// row of cells, and a view of a long log costs in proportion to its length at each update;
/// a few updates a second read as live.
constexpr qint64 LOG_INTERVAL_MS = 200;

/// Width of the batch list's status column at 96 pixels per inch.
constexpr int STATUS_COLUMN_WIDTH = 81;
/// Room beside a header's text, on each side.
constexpr int FONT_PADDING = 9;

/// a * b / c, rounded to the nearest whole number.
int MulDiv(int a, int b, int c) {
    // Adds half the divisor before dividing, in 64 bits so the product cannot overflow: 81 * 144 /
    // 96 is 121.5, and (11664 + 48) / 96 gives 122.
    return int((int64_t(a) * b + c / 2) / c);
}

/// The colour of a report page's frame.
const QColor REPORT_FRAME_COLOR(0x7E, 0x66, 0x66);

/// Lets widget keep its room in its layout while hidden: the sections share one place, which
/// is as large as the largest of them, so that changing sections never resizes the window.
void KeepRoomWhenHidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

/// Moves widget out of every layout of places into place, at index (-1: the end).
void MoveInto(QBoxLayout* place, QWidget* widget, int index, const std::initializer_list<QBoxLayout*>& places,
              Qt::Alignment alignment = {}) {
    // The widget is first taken out of every listed layout, so it is never held by two of them at
    // once.
    for (QBoxLayout* old : places) old->removeWidget(widget);
    place->insertWidget(index, widget, 0, alignment);
}

/// Returns text without its "&" access-key marks.
QString WithoutAccessKeys(QString text) {
    // "&Repair" becomes "Repair".
    return text.remove(QLatin1Char('&'));
}

/// Makes folder the engine's place for work files (it reads TMPDIR) for as long as it lives,
/// when the folder exists and can be written to; otherwise the system's place stays.
class TTemporaryFolder {
  public:
    explicit TTemporaryFolder(const QString& folder) {
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.isDir() || !info.isWritable()) return;
        // Whether the variable was set is kept apart from its value, so that an unset variable is
        // unset again rather than left set to empty.
        FHadOld = qEnvironmentVariableIsSet("TMPDIR");
        FOld = qgetenv("TMPDIR");
        // FSet is true only when the variable was actually changed; the destructor restores
        // nothing otherwise.
        FSet = qputenv("TMPDIR", QFile::encodeName(info.absoluteFilePath()));
    }
    ~TTemporaryFolder() {
        if (!FSet) return;
        if (FHadOld) qputenv("TMPDIR", FOld);
        else qunsetenv("TMPDIR");
    }
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

  private:
    bool FSet = false;
    bool FHadOld = false;
    QByteArray FOld;
};

/// Says that the repaired workbook could not be saved as destination, and why.
QString NotSavedBecause(const QString& destination, int error) {
    // The reason is the system's text for the error number, read in the local 8-bit encoding.
    return LoadStr(SID_NOT_SAVED_BECAUSE).arg(destination, QString::fromLocal8Bit(std::strerror(error)));
}

/// Says that the repaired workbook could not be saved as destination, with the reason when its
/// folder shows one (gone, or not writable).
QString NotSavedText(const QString& destination) {
    const int error = OutputFolderError(QFile::encodeName(destination).toStdString());
    // A folder error of 0 means the folder shows no reason, and the plain message is used.
    if (error == 0) return LoadStr(SID_NOT_SAVED).arg(destination);
    return NotSavedBecause(destination, error);
}

/// Fails a run whose source changed size while it ran (a copy still being written, a file
/// cut by another program): cells past its new end may be missing, or stale.
void FailOnSourceChange(TRunOutcome& run, const QString& source, qint64 sizeBefore) {
    const qint64 sizeAfter = GetFileSizeByName(source);
    if (sizeAfter == sizeBefore) return;
    run.saved = false;
    const QLocale locale = QLocale::system();
    // Both sizes are written in the system locale's number format.
    run.notes << LoadStr(SID_SOURCE_CHANGED_SIZE).arg(source, locale.toString(sizeBefore), locale.toString(sizeAfter));
}

/// Puts the workbook a run saved into staged in place of destination in one step; what a
/// run that saved nothing left there is deleted, and the output stays as it was.
void PutStagedInPlace(TRunOutcome& run, const std::string& staged, const QString& destination) {
    // The staged file sits beside the output, so the rename replaces an existing output in one
    // step.
    if (run.saved && std::rename(staged.c_str(), QFile::encodeName(destination).constData()) == 0) return;
    if (run.saved) {
        run.saved = false;
        // errno still holds the rename's error here; it is read before the unlink below can change
        // it.
        run.notes << NotSavedBecause(destination, errno);
    }
    ::unlink(staged.c_str());
}

/// A file dialog that picks one file to open or any file name to save, with the filters of
/// the string filters.
QFileDialog* NewFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, TStringId filters) {
    // The dialog is owned by parent; the callers keep and reuse it.
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setAcceptMode(mode);
    // The filter string holds its filters separated by ";;".
    dialog->setNameFilters(LoadStr(filters).split(QStringLiteral(";;")));
    return dialog;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()) {
    ui->setupUi(this);
    // No maximise button: the layout's fixed size constraint below sets the window's size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The window takes the size its sections' texts need, the design's size at the least.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* section : {ui->palRepair, ui->palBatchRepair, ui->palPreferences})
        KeepRoomWhenHidden(section);
    setWindowTitle(LoadStr(SID_APP_TITLE) + QStringLiteral(" v") + VersionText(vkFileMajorMinor));
    setWindowIcon(QIcon(Picture(QStringLiteral("celdrake"))));
    SetUpTexts();
    FSeparatorUtf8 = LoadStr(SID_SEPARATOR).toStdString();
    SetUpPictures();
    SetUpActions();
    ConnectHandlers();
    ui->Animate->SetClip(QStringLiteral(":/art/busy.gif"), 2);
    // Starts on the repair section, which also puts the shared progress and option controls into
    // it.
    SectionChange(secRepair);
    // With the options button down, btnOptionsClick hides the options card, so the options start
    // collapsed.
    ui->btnOptions->SetDown(true);
    btnOptionsClick();
    // Settings are loaded before they are shown; ShowSetting copies them into the widgets.
    LoadSetting(FSetting);
    ShowSetting();
    SizeFileListColumns();
    ui->txtSrcFile->AcceptFiles(true);
    // A single 100 ms shot, started by each show, repaints the menu bar and icon once the window
    // is up.
    Timer.setInterval(100);
    Timer.setSingleShot(true);
}

TMainForm::~TMainForm() {
    // The widgets are read back into the settings first, so what is saved is what the window last
    // showed.
    KeepSetting();
    if (const QString error = SaveSetting(FSetting); !error.isEmpty())
        QMessageBox(QMessageBox::Critical, LoadStr(SID_ERROR), error, QMessageBox::Ok).exec();
}

void TMainForm::SetUpTexts() {
    ui->labAppTitle->setText(LoadStr(SID_APP_TITLE));
    ui->labAppTagline->setText(LoadStr(SID_APP_TAGLINE));
    ui->labSelSrcFile->setText(LoadStr(SID_SEL_SRC_FILE));
    // The buddies let each label's access key move the focus to its field.
    ui->labSelSrcFile->setBuddy(ui->txtSrcFile);
    ui->labSelDstFile->setText(LoadStr(SID_SEL_DST_FILE));
    ui->labSelDstFile->setBuddy(ui->txtDstFile);
    ui->labRepairLog->setText(LoadStr(SID_REPAIR_LOG));
    ui->btnSaveLog->setText(LoadStr(SID_SAVE_LOG));
    ui->labFileList->setText(LoadStr(SID_FILE_LIST));
    ui->FileList->setHeaderLabels({LoadStr(SID_COL_SOURCE), LoadStr(SID_COL_TARGET), LoadStr(SID_COL_STATUS)});
    ui->btnAddFiles->setText(LoadStr(SID_ADD_FILES));
    ui->btnRemoveFiles->setText(LoadStr(SID_REMOVE_FILES));
    ui->btnRemoveAll->setText(LoadStr(SID_REMOVE_ALL));
    ui->labOptions->setText(LoadStr(SID_REPAIR_OPTIONS));
    ui->chkOpenFixed->setText(LoadStr(SID_OPEN_FIXED));
    ui->chkBlankCell->setText(LoadStr(SID_BLANK_CELL));
    ui->chkArrayFormula->setText(LoadStr(SID_ARRAY_FORMULA));
    ui->chkSharedFormula->setText(LoadStr(SID_SHARED_FORMULA));
    ui->chkFormatting->setText(LoadStr(SID_RECOVER_FORMATTING));
    ui->labTempDir->setText(LoadStr(SID_TEMP_DIR));
    ui->labTempDir->setBuddy(ui->txtTempDir);
    ui->labBufSize->setText(LoadStr(SID_BUF_SIZE));
    ui->labBufSize->setBuddy(ui->txtBufSize);
    ui->labBytes->setText(LoadStr(SID_BYTES));
    ui->labProgress->setText(LoadStr(SID_PERCENT).arg(0));
    ui->btnStartRepair->SetCaption(LoadStr(SID_START_REPAIR));
    ui->btnStopRepair->SetCaption(LoadStr(SID_STOP_REPAIR));
    ui->btnStartRepairFiles->SetCaption(LoadStr(SID_START_REPAIR));
    ui->btnStopRepairFiles->SetCaption(LoadStr(SID_STOP_REPAIR));
    ui->btnHelp->SetCaption(LoadStr(SID_HELP_BUTTON));
    // The action captions carry access keys; the section buttons show the same captions without
    // the marks.
    ui->btnRepairSection->SetCaption(WithoutAccessKeys(LoadStr(SID_ACT_REPAIR)));
    ui->btnBatchRepairSection->SetCaption(WithoutAccessKeys(LoadStr(SID_ACT_BATCH_REPAIR)));
    ui->btnPreferencesSection->SetCaption(WithoutAccessKeys(LoadStr(SID_ACT_PREFERENCES)));
}

void TMainForm::SetUpPictures() {
    ui->imgTitleBar->SetPicture(Picture(QStringLiteral("titlebar")));
    ui->imgIcon->setPixmap(Picture(QStringLiteral("icon48")));
    for (TPicturePanel* section : {ui->palRepair, ui->palBatchRepair, ui->palPreferences})
        section->SetPicture(Picture(QStringLiteral("section")));
    ui->imgOptionsHead->SetPicture(Picture(QStringLiteral("options-head")));
    ui->imgOptions->SetPicture(Picture(QStringLiteral("options-card")));
    const struct {
        TZEMBButton* button;
        const char* faces;
    } BUTTONS[] = {{ui->btnRepairSection, "section-repair"},
                   {ui->btnBatchRepairSection, "section-batch"},
                   {ui->btnPreferencesSection, "section-preferences"},
                   {ui->btnStartRepair, "start"},
                   {ui->btnStopRepair, "stop"},
                   {ui->btnStartRepairFiles, "start"},
                   {ui->btnStopRepairFiles, "stop"},
                   {ui->btnSrcMore, "browse"},
                   {ui->btnDstMore, "browse"},
                   {ui->btnMoreDir, "browse"},
                   {ui->btnHelp, "help"},
                   {ui->btnOptions, "options"}};
    for (const auto& [button, faces] : BUTTONS) LoadFaces(button, QLatin1String(faces));
    for (TZEMBButton* section : {ui->btnRepairSection, ui->btnBatchRepairSection, ui->btnPreferencesSection}) {
        section->SetGroupIndex(1);
        section->SetLayout(TZEMBButton::blGlyphTop);
        section->SetMargin(56);
        section->setFocusPolicy(Qt::NoFocus);
    }
    for (TZEMBButton* start : {ui->btnStartRepair, ui->btnStopRepair, ui->btnStartRepairFiles, ui->btnStopRepairFiles})
        start->SetMargin(54);
    ui->btnHelp->SetMargin(36);
    ui->btnOptions->SetGroupIndex(2);
    ui->btnOptions->SetAllowAllUp(true);
    ui->btnOptions->setFocusPolicy(Qt::NoFocus);
    // Only the start buttons show until a run; btnRepairClick swaps start and stop while one runs.
    ui->btnStopRepair->hide();
    ui->btnStopRepairFiles->hide();
    ui->Gauge->setRange(0, GAUGE_MAX);
    ui->Gauge->setTextVisible(false);
    ui->palOptions->SetBevelOuter(TZEMBPanel::bvNone);
    ui->palOptions->SetTransparent(true);
}

void TMainForm::SetUpActions() {
    const struct {
        QAction* action;
        TStringId caption;
        TStringId hint;
    } ACTIONS[] = {{ui->actFileRepair, SID_ACT_REPAIR, SID_HINT_REPAIR},
                   {ui->actFileBatchRepair, SID_ACT_BATCH_REPAIR, SID_HINT_BATCH_REPAIR},
                   {ui->actFilePreferences, SID_ACT_PREFERENCES, SID_HINT_PREFERENCES},
                   {ui->actFileExit, SID_ACT_EXIT, SID_HINT_EXIT},
                   {ui->actHelpContents, SID_ACT_CONTENTS, TStringId(0)},
                   {ui->actHelpIndex, SID_ACT_INDEX, TStringId(0)},
                   {ui->actHelpContact, SID_ACT_CONTACT, TStringId(0)},
                   {ui->actHelpAbout, SID_ACT_ABOUT, TStringId(0)}};
    for (const auto& [action, caption, hint] : ACTIONS) {
        action->setText(LoadStr(caption));
        action->setStatusTip(LoadStr(hint));
    }
    // Checkable so that SectionChange can tick the menu entry of the shown section.
    for (QAction* section : {ui->actFileRepair, ui->actFileBatchRepair, ui->actFilePreferences})
        section->setCheckable(true);
    // The platform's standard help key opens the help contents.
    ui->actHelpContents->setShortcut(QKeySequence::HelpContents);
    ui->mnuFile->setTitle(LoadStr(SID_MENU_FILE));
    ui->mnuHelp->setTitle(LoadStr(SID_MENU_HELP));
}

QFileDialog* TMainForm::OpenFileDialog() {
    // Made on first use and kept, so the chosen filter and folder carry over from one use to the
    // next.
    if (OpenDialog == nullptr) OpenDialog = NewFileDialog(this, QFileDialog::AcceptOpen, SID_OPEN_FILTER);
    return OpenDialog;
}

QFileDialog* TMainForm::SaveFileDialog() {
    if (SaveDialog == nullptr) {
        SaveDialog = NewFileDialog(this, QFileDialog::AcceptSave, SID_SAVE_FILTER);
        // Connected once, on creation, so the default suffix follows every filter the user picks.
        connect(SaveDialog, &QFileDialog::filterSelected, this, &TMainForm::SaveDialogTypeChange);
    }
    return SaveDialog;
}

TSaveLogDialog* TMainForm::SaveLogFileDialog() {
    if (SaveLogDialog == nullptr) SaveLogDialog = new TSaveLogDialog(this);
    return SaveLogDialog;
}

void TMainForm::ConnectHandlers() {
    const struct {
        TZEMBButton* button;
        QAction* action;
        TSection section;
    } SECTIONS[] = {{ui->btnRepairSection, ui->actFileRepair, secRepair},
                    {ui->btnBatchRepairSection, ui->actFileBatchRepair, secBatchRepair},
                    {ui->btnPreferencesSection, ui->actFilePreferences, secPreferences}};
    for (const auto& [button, action, section] : SECTIONS) {
        // Each lambda keeps its own section, so the button and the menu entry of a section lead to
        // the same change.
        connect(button, &TZEMBButton::OnClick, this, [this, tag = section] { SectionChange(tag); });
        connect(action, &QAction::triggered, this, [this, tag = section] { SectionChange(tag); });
    }
    connect(ui->btnOptions, &TZEMBButton::OnClick, this, &TMainForm::btnOptionsClick);
    connect(ui->btnStartRepair, &TZEMBButton::OnClick, this, &TMainForm::btnRepairClick);
    // Start and stop share one handler, which stops a running repair and starts one otherwise.
    connect(ui->btnStopRepair, &TZEMBButton::OnClick, this, &TMainForm::btnRepairClick);
    connect(ui->btnStartRepairFiles, &TZEMBButton::OnClick, this, &TMainForm::btnRepairFilesClick);
    connect(ui->btnStopRepairFiles, &TZEMBButton::OnClick, this, &TMainForm::btnRepairFilesClick);
    connect(ui->btnSrcMore, &TZEMBButton::OnClick, this, &TMainForm::btnSrcMoreClick);
    connect(ui->btnDstMore, &TZEMBButton::OnClick, this, &TMainForm::btnDstMoreClick);
    connect(ui->txtSrcFile, &QLineEdit::textChanged, this, &TMainForm::txtSrcFileChange);
    connect(ui->txtSrcFile, &TDragEdit::OnDropFile, this, &TMainForm::txtSrcFileDropFile);
    connect(ui->btnHelp, &TZEMBButton::OnClick, this, &TMainForm::actHelpContentsExecute);
    connect(ui->btnSaveLog, &QPushButton::clicked, this, &TMainForm::btnSaveLogClick);
    connect(ui->btnAddFiles, &QPushButton::clicked, this, &TMainForm::btnAddFilesClick);
    connect(ui->btnRemoveFiles, &QPushButton::clicked, this, &TMainForm::btnRemoveFilesClick);
    connect(ui->btnRemoveAll, &QPushButton::clicked, this, &TMainForm::btnRemoveAllClick);
    connect(ui->btnMoreDir, &TZEMBButton::OnClick, this, &TMainForm::btnMoreDirClick);
    connect(ui->txtBufSize, &QLineEdit::textChanged, this, &TMainForm::txtBufSizeChange);
    connect(ui->udBufSize, &TUpDown::OnChange, this, &TMainForm::udBufSizeChange);
    ui->txtBufSize->installEventFilter(this);
    ui->FileList->installEventFilter(this);
    // Drags over an item view arrive at its viewport, so the viewport is filtered as well as the
    // list.
    ui->FileList->viewport()->installEventFilter(this);
    ui->FileList->setAcceptDrops(true);
    connect(ui->actFileExit, &QAction::triggered, this, &TMainForm::actFileExitExecute);
    connect(ui->actHelpContents, &QAction::triggered, this, &TMainForm::actHelpContentsExecute);
    connect(ui->actHelpIndex, &QAction::triggered, this, &TMainForm::actHelpIndexExecute);
    connect(ui->actHelpContact, &QAction::triggered, this, &TMainForm::actHelpContactExecute);
    connect(ui->actHelpAbout, &QAction::triggered, this, &TMainForm::actHelpAboutExecute);
    connect(&Timer, &QTimer::timeout, this, [this] {
        ui->bsSkinMainMenuBar->repaint();
        ui->imgIcon->repaint();
    });
}

void TMainForm::SizeFileListColumns() {
    QHeaderView* header = ui->FileList->header();
    QFont headingFont = header->font();
    headingFont.setBold(true);  // as the skin draws the headings
    // The status heading's width in the bold font, plus the padding on both sides.
    const int heading = QFontMetrics(headingFont).horizontalAdvance(LoadStr(SID_COL_STATUS)) + 2 * FONT_PADDING;
    // The list is laid out later; its least width is the one it starts with.
    const int listWidth = ui->FileList->minimumWidth() - 2 * ui->FileList->frameWidth();
    // The list's width inside its frame is shared among the columns.
    const TListColumnWidths widths = FileListColumnWidths(logicalDpiX(), heading, listWidth);
    header->setStretchLastSection(true);
    ui->FileList->setRootIsDecorated(false);
    // Source and target get half of what is left each; the status column is last and stretches
    // over the rest.
    ui->FileList->setColumnWidth(0, widths.name);
    ui->FileList->setColumnWidth(1, widths.name);
}

TListColumnWidths FileListColumnWidths(int pixelsPerInch, int statusAtLeast, int listWidth) {
    // The status column scales with the screen but never gets narrower than its heading: at 96
    // pixels per inch with a 60-pixel heading it is 81, at 192 it is 162.
    const int status = std::max(MulDiv(STATUS_COLUMN_WIDTH, pixelsPerInch, 96), statusAtLeast);
    // With a 400-pixel list and an 81-pixel status column, each name column gets (400 - 81) / 2 =
    // 159; the odd pixel falls to the stretched last column.
    return {(listWidth - status) / 2, status};
}

void TMainForm::ShowSetting() {
    ui->chkOpenFixed->setChecked(FSetting.OpenFixed);
    ui->chkBlankCell->setChecked(FSetting.BlankCell);
    ui->chkArrayFormula->setChecked(FSetting.ArrayFormula);
    ui->chkSharedFormula->setChecked(FSetting.SharedFormula);
    ui->chkFormatting->setChecked(FSetting.Formatting);
    ui->txtTempDir->setText(FSetting.TempDir);
    // A stored size outside the limits is passed over: the field keeps its first value.
    ui->udBufSize->SetRange(BUF_SIZE_MIN, BUF_SIZE_MAX);
    // The field shows the up-down's current position before the stored size is applied, so it
    // holds a number even when that size is refused.
    ui->txtBufSize->setText(QString::number(ui->udBufSize->Position()));
    ui->udBufSize->SetPosition(FSetting.BufSize);
}

void TMainForm::KeepSetting() {
    // The buffer size is taken from the up-down's position, not from the field's text.
    FSetting.OpenFixed = ui->chkOpenFixed->isChecked();
    FSetting.BlankCell = ui->chkBlankCell->isChecked();
    FSetting.ArrayFormula = ui->chkArrayFormula->isChecked();
    FSetting.SharedFormula = ui->chkSharedFormula->isChecked();
    FSetting.Formatting = ui->chkFormatting->isChecked();
    FSetting.TempDir = ui->txtTempDir->text();
    FSetting.BufSize = ui->udBufSize->Position();
}

void TMainForm::StartWithArguments(const QStringList& args) {
    // With no arguments nothing happens here.
    if (args.isEmpty()) return;
    // Shown before any message, so the error box or the run opens over a visible window.
    show();
    const TCommandLine line = ParseCommandLine(args);
    // A missing name or a name that is not a regular file ends here; the message names whatever
    // was given, empty when no file was named.
    if (line.file.isEmpty() || !QFileInfo(line.file).isFile()) {
        ShowMessage(LoadStr(SID_CANNOT_OPEN_FILE).arg(line.file), LoadStr(SID_ERROR), QMessageBox::Critical,
                    QMessageBox::Ok);
        return;
    }
    ui->txtSrcFile->setText(line.file);
    ui->chkOpenFixed->setChecked(line.openFixed);
    // The whole repair runs inside this call; it returns once the run and its outcome dialog are
    // done.
    btnRepairClick();
    // Queued, so the quit takes effect once the event loop handles it, after the repair.
    if (line.exitAfter) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TMainForm::SectionChange(int tag) {
    for (QAction* action : {ui->actFileRepair, ui->actFileBatchRepair, ui->actFilePreferences})
        action->setChecked(false);
    // Everything is hidden first; an out-of-range tag therefore leaves no section shown and no
    // menu entry ticked.
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->palRepair, ui->palBatchRepair, ui->palPreferences,
                                                           ui->Gauge, ui->labProgress, ui->Animate, ui->palOptions})
        widget->hide();
    const struct {
        QAction* action;
        TZEMBButton* button;
        QWidget* panel;
        QBoxLayout* progressRow;
        QBoxLayout* optionsPlace;
    } SECTIONS[] = {
        {ui->actFileRepair, ui->btnRepairSection, ui->palRepair, ui->layRepairProgress, ui->layRepairOptions},
        {ui->actFileBatchRepair, ui->btnBatchRepairSection, ui->palBatchRepair, ui->layBatchProgress,
         ui->layBatchOptions},
        {ui->actFilePreferences, ui->btnPreferencesSection, ui->palPreferences, nullptr, nullptr}};
    // The table is indexed by the tag, so the section values count up from secRepair at index 0 in
    // the table's order.
    if (tag < secRepair || tag > secPreferences) return;
    const auto& section = SECTIONS[tag];
    section.action->setChecked(true);
    section.button->SetDown(true);
    section.panel->show();
    MarkSectionButtons();
    // The preferences section has no progress display or options, so those stay hidden.
    if (tag == secPreferences) return;
    PlaceSharedControls(section.progressRow, section.optionsPlace);
}

void TMainForm::PlaceSharedControls(QBoxLayout* progressRow, QBoxLayout* optionsPlace) {
    // The progress display and the options take the same places inside the shown section: the
    // gauge and percentage before the row's stretch, the animation after it.
    const std::initializer_list<QBoxLayout*> rows{ui->layRepairProgress, ui->layBatchProgress};
    // Gauge at 0 and percentage at 1 come before the row's stretch; the animation goes to the end,
    // after it.
    MoveInto(progressRow, ui->Gauge, 0, rows, Qt::AlignVCenter);
    MoveInto(progressRow, ui->labProgress, 1, rows, Qt::AlignVCenter);
    MoveInto(progressRow, ui->Animate, -1, rows, Qt::AlignVCenter);
    MoveInto(optionsPlace, ui->palOptions, -1, {ui->layRepairOptions, ui->layBatchOptions});
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->labProgress, ui->Gauge, ui->Animate, ui->palOptions})
        widget->show();
    // Laid out at once, so that the section shows its controls in place from the start.
    centralWidget()->layout()->activate();
    progressRow->parentWidget()->layout()->activate();
}

void TMainForm::MarkSectionButtons() {
    // The skin colours a chosen section's caption by the button's Down property.
    for (TZEMBButton* button : {ui->btnRepairSection, ui->btnBatchRepairSection, ui->btnPreferencesSection}) {
        // Style sheets are not applied again on their own when a property changes; unpolishing and
        // polishing makes the skin read each button's Down state anew.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void TMainForm::btnOptionsClick() {
    // The button being down means the options are collapsed: only the card picture is hidden, the
    // head stays.
    const bool collapsed = ui->btnOptions->Down();
    ui->imgOptions->setVisible(!collapsed);
    // The section gives the panel the height of what it shows, at once.
    ui->palOptions->updateGeometry();
    // Without this the panel would keep its old height until the next layout pass.
    ui->palOptions->parentWidget()->layout()->activate();
}

uint32_t TMainForm::GetRepairOptions() const {
    // One flag per ticked box: with only blank cells and formatting ticked the result is
    // OPT_EMPTY_CELLS | OPT_FORMATTING. Opening the fixed file is not an engine option.
    return (ui->chkBlankCell->isChecked() ? OPT_EMPTY_CELLS : 0) |
           (ui->chkArrayFormula->isChecked() ? OPT_ARRAY_FORMULAS : 0) |
           (ui->chkSharedFormula->isChecked() ? OPT_SHARED_FORMULAS : 0) |
           (ui->chkFormatting->isChecked() ? OPT_FORMATTING : 0);
}

void TMainForm::btnSrcMoreClick() {
    QFileDialog* dialog = OpenFileDialog();
    const QStringList filters = dialog->nameFilters();
    // Filter indices are stored counting from 1; 0 or an index past the list yields an empty name
    // from value().
    dialog->selectNameFilter(filters.value(FSetting.OpenFilterIndex - 1));
    if (dialog->exec() != QDialog::Accepted) return;
    // A filter not in the list gives -1 from indexOf, stored as 0.
    FSetting.OpenFilterIndex = int(filters.indexOf(dialog->selectedNameFilter())) + 1;
    ui->txtSrcFile->setText(QDir::toNativeSeparators(dialog->selectedFiles().value(0)));
}

void TMainForm::btnDstMoreClick() {
    QFileDialog* dialog = SaveFileDialog();
    const QStringList filters = dialog->nameFilters();
    // A name chosen in an earlier use is cleared, so the dialog opens without one.
    dialog->selectFile(QString());
    dialog->selectNameFilter(filters.value(FSetting.SaveFilterIndex - 1));
    // Called directly so the default suffix fits the filter selected in code before the dialog
    // opens.
    SaveDialogTypeChange();
    if (dialog->exec() != QDialog::Accepted) return;
    FSetting.SaveFilterIndex = int(filters.indexOf(dialog->selectedNameFilter())) + 1;
    ui->txtDstFile->setText(QDir::toNativeSeparators(dialog->selectedFiles().value(0)));
}

void TMainForm::SaveDialogTypeChange() {
    // The selected filter's position, counting from 1, as GetFilterExt takes it.
    const int index = int(SaveDialog->nameFilters().indexOf(SaveDialog->selectedNameFilter())) + 1;
    const QString extension = GetFilterExt(LoadStr(SID_SAVE_FILTER), index);
    // A filter for any file ("*") sets no default suffix.
    SaveDialog->setDefaultSuffix(extension == QLatin1String("*") ? QString() : extension);
}

void TMainForm::txtSrcFileChange() {
    // The output name is only filled in while empty, so a name already there is never replaced.
    if (!ui->txtDstFile->text().isEmpty()) return;
    ui->txtDstFile->setText(QString::fromStdString(GetFixedFileName(ui->txtSrcFile->text().toStdString())));
}

void TMainForm::txtSrcFileDropFile(const QString& file) {
    ui->txtSrcFile->setText(file);
}

void TMainForm::btnRepairClick() {
    // A click while a run is going on (through the window events the run lets through) only clears
    // FRunning, which stops the run.
    if (FRunning) {
        FRunning = false;
        return;
    }
    const QString source = ui->txtSrcFile->text();
    const QString destination = ui->txtDstFile->text();
    // A name of only spaces counts as none; the file dialog opens so one can be picked.
    if (source.trimmed().isEmpty()) {
        ShowMessage(LoadStr(SID_SELECT_SOURCE), LoadStr(SID_ERROR), QMessageBox::Critical, QMessageBox::Ok);
        btnSrcMoreClick();
        return;
    }
    if (destination.trimmed().isEmpty()) {
        ShowMessage(LoadStr(SID_SPECIFY_OUTPUT), LoadStr(SID_ERROR), QMessageBox::Critical, QMessageBox::Ok);
        ui->txtDstFile->setFocus();
        return;
    }
    FRunning = true;
    ui->btnStartRepair->hide();
    ui->btnStopRepair->show();
    ui->txtRepairLog->Clear();
    // Painted at once, as the run holds the event loop until its first progress message.
    ui->txtRepairLog->repaint();
    ui->Animate->SetActive(true);
    // A new set of report pages collects the sheets the run reports, for the outcome dialog.
    FReportPages = std::make_unique<QTabWidget>();
    // Runs on every way out of this method: the buttons and animation return to rest, and the
    // report grid is dropped before the pages that own it.
    const auto cleanup = qScopeGuard([this] {
        FRunning = false;
        ui->btnStartRepair->show();
        ui->btnStopRepair->hide();
        ui->Animate->SetActive(false);
        FReportGrid = nullptr;
        FReportPages.reset();
        // Queued, so a close asked for during the run happens after this handler has returned.
        if (FCloseWhenStopped) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    RunSingleRepair(source, destination);
}

void TMainForm::RunSingleRepair(const QString& source, const QString& destination) {
    AppendLogLines(StartLogLines());
    // When the output exists and the user does not confirm overwriting it, the abort is logged and
    // no run starts.
    if (QFileInfo::exists(destination) &&
        ShowMessage(LoadStr(SID_ASK_OVERWRITE).arg(destination), LoadStr(SID_CONFIRM), QMessageBox::Warning,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        AppendLog(LoadStr(SID_PROCESS_ABORTED));
        return;
    }
    const QString sizeText = QLocale::system().toString(GetFileSizeByName(source));
    AppendLogLines(FileLogLines(source.toStdString(), sizeText.toStdString(), destination.toStdString()));
    QElapsedTimer elapsed;
    elapsed.start();
    const TRunOutcome run = RepairFile(source, destination);
    AppendLogLines(ClosingLogLines(uint64_t(elapsed.elapsed())));
    ui->Animate->SetActive(false);
    QString outcome = LoadStr(SID_REPAIR_FAILED).arg(source);
    // A stop by the user outranks a saved result.
    if (!FRunning) outcome = LoadStr(SID_USER_ABORTS);
    else if (run.saved) outcome = LoadStr(SID_REPAIR_SUCCEEDED).arg(source);
    for (const QString& note : run.notes) AppendLog(note);
    AppendLog(outcome);
    // Only a run that was neither stopped nor failed opens the success dialog.
    ShowOutcome(outcome, run.notes, FRunning && run.saved, source, destination);
}

TRunOutcome TMainForm::RepairFile(const QString& source, const QString& destination) {
    const std::string destinationPath = QFile::encodeName(destination).toStdString();
    // The run saves beside the output, and its workbook replaces the output only once it is
    // whole, so that a failed run keeps an old output. An output that is the source itself
    // goes to the engine as it is, and the engine refuses it.
    const bool staged = !IsSameExistingFile(QFile::encodeName(source).toStdString(), destinationPath);
    const std::string runOutput = staged ? CreateStagingFile(destinationPath) : destinationPath;
    // An empty staged name means the staging file could not be made; errno holds the reason.
    if (runOutput.empty()) return {false, {NotSavedBecause(destination, errno)}};
    const qint64 sourceSize = GetFileSizeByName(source);
    TRunOutcome run = RunEngine(source, runOutput, destination);
    // Checked before the staged file is put in place, so a run over a changing source never
    // replaces the output.
    FailOnSourceChange(run, source, sourceSize);
    if (staged) PutStagedInPlace(run, runOutput, destination);
    return run;
}

TRunOutcome TMainForm::RunEngine(const QString& source, const std::string& runOutput, const QString& destination) {
    const QByteArray sourcePath = QFile::encodeName(source);
    // The engine gets the address of this local pointer as its context, which EngineCallback reads
    // back; it lives until the call returns.
    TMainForm* host = this;
    // The work folder and the output watch last until this method returns, so TMPDIR is restored
    // after the engine call.
    const TTemporaryFolder workFolder(ui->txtTempDir->text());
    const COutputWatch output(runOutput);
    // Per-run state starts fresh: -1 is no percentage, so the first progress message always
    // updates the gauge.
    FShownPercent = -1;
    FEventCountdown = EVENT_CHECK_EVERY;
    FEventClock.start();
    // An invalid log clock makes the first round of window events show the staged log at once.
    FLogClock.invalidate();
    FEngineError = false;
    FWrongPassword = false;
    FCellsWritten = 0;
    const QByteArray runOutputPath = QByteArray::fromStdString(runOutput);
    FRunSource = source;
    const int32_t result =
        CallRepairEngine(sourcePath, 0, GetRepairOptions(), runOutputPath, &EngineCallback, &host);
    // Lines staged since the last update are shown before the outcome is judged.
    FlushEngineLog();
    return JudgeRun(result, output, destination);
}

TRunOutcome TMainForm::JudgeRun(int32_t result, const COutputWatch& output, const QString& destination) const {
    TRunOutcome run;
    // The watch judges from the engine's result and whether it reported an exception.
    run.saved = output.Saved(result, FEngineError);
    // A saved run carries no notes.
    if (run.saved) return run;
    if (FWrongPassword) run.notes << LoadStr(SID_WRONG_PASSWORD).arg(FRunSource);
    // The engine counts the cells before it saves; cells and no workbook mean the save failed.
    if (result != 0 || FCellsWritten != 0) run.notes << NotSavedText(destination);
    // The engine writes an empty workbook when it recovers nothing; left there, it would pass
    // for a repaired file.
    if (output.RemoveWrittenFile()) run.notes << LoadStr(SID_FAILED_OUTPUT_DISCARDED).arg(destination);
    return run;
}

void TMainForm::ShowOutcome(const QString& text, const QStringList& notes, bool succeeded, const QString& source,
                            const QString& destination) {
    if (!succeeded) {
        // Failure shows the outcome line and each note, one per line, in a single box.
        ShowMessage((QStringList{text} << notes).join(QLatin1Char('\n')), LoadStr(SID_INFORMATION),
                    QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    {
        TMsgForm dialog(this, text, source, FReportPages.get());
        dialog.exec();
    }
    if (ui->chkOpenFixed->isChecked()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(destination).absoluteFilePath()));
}

int32_t EngineCallback(int32_t code, const void* payload, void* context) {
    // context points to a pointer to the window, as RunEngine passes it.
    TMainForm* form = *static_cast<TMainForm* const*>(context);
    // OnMessage's true becomes -1 for the engine, false becomes 0.
    return form->OnMessage(code, payload) ? -1 : 0;
}

bool TMainForm::OnOtherMessage(int32_t code, const void* payload) {
    switch (code) {
        case MSG_LOG_LINE: {
            const char* line = static_cast<const char*>(payload);
            // A line of just "-" is replaced by the separator text.
            ui->txtRepairLog->StageLine(qstrcmp(line, "-") == 0 ? std::string_view(FSeparatorUtf8) : line);
            return false;
        }
        case MSG_SHEET_STARTED: AddReportPage(static_cast<const char*>(payload)); return false;
        // Every cell report is counted, whether or not a report page takes it.
        case MSG_CELL_WRITTEN: AddReportCell(*static_cast<const RuvexCellReport*>(payload)); return false;
        case MSG_FRAMEWORK_EXCEPTION:
        case MSG_UNKNOWN_EXCEPTION: FEngineError = true; return false;
        // True only when a password was written into the engine's buffer.
        case MSG_QUERY_PASSWORD: return AnswerPassword(*static_cast<const RuvexPasswordRequest*>(payload));
        case MSG_WRONG_PASSWORD: FWrongPassword = true; return false;
        default: return false;
    }
}

bool TMainForm::AnswerPassword(const RuvexPasswordRequest& request) {
    QString password;
    // A password kept for the remaining files is given without asking.
    if (FBatchPassword) {
        password = *FBatchPassword;
    } else {
        TPasswordDialog dialog(this, FRunSource, FInBatch);
        // Cancelling gives the engine no password.
        if (dialog.exec() != QDialog::Accepted) return false;
        password = dialog.Password();
        if (dialog.UseForRemaining()) FBatchPassword = password;
    }
    QByteArray utf8 = password.toUtf8();
    // The comparison is strict to leave room for the terminating zero: with a capacity of 8, a
    // 7-byte password fits and an 8-byte one does not.
    const bool fits = uint32_t(utf8.size()) < request.capacity;
    // The copy takes one byte more than the size: the zero that ends the byte array's data.
    if (fits) std::memcpy(request.buffer, utf8.constData(), size_t(utf8.size()) + 1);
    // The local UTF-8 copy of the password is wiped before it is freed.
    utf8.fill('\0');
    return fits;
}

void TMainForm::UpdateProgress(uint8_t percent) {
    // A new percentage updates the gauge and label and always lets window events run.
    if (percent != FShownPercent) {
        FShownPercent = percent;
        // Values above the gauge's maximum show as 100.
        const int value = std::min<int>(percent, GAUGE_MAX);
        ui->Gauge->setValue(value);
        ui->labProgress->setText(LoadStr(SID_PERCENT).arg(ui->Gauge->value()));
        ProcessWindowEvents();
        return;
    }
    // An unchanged percentage restarts the countdown and lets window events run only once
    // EVENT_INTERVAL_MS has passed since the last round.
    FEventCountdown = EVENT_CHECK_EVERY;
    if (FEventClock.hasExpired(EVENT_INTERVAL_MS)) ProcessWindowEvents();
}

void TMainForm::ProcessWindowEvents() {
    // The log is shown at most every LOG_INTERVAL_MS, and at the first round of a run.
    if (!FLogClock.isValid() || FLogClock.hasExpired(LOG_INTERVAL_MS)) {
        FlushEngineLog();
        FLogClock.start();
    }
    // This is where a stop click or a close request reaches the window during a run.
    QCoreApplication::processEvents();
    FEventClock.start();
}

void TMainForm::AppendLog(const QString& line) {
    // The engine lines staged before it are shown with it, in one update.
    ui->txtRepairLog->AppendLines({line});
}

void TMainForm::AppendLogLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) AppendLog(QString::fromStdString(line));
}

void TMainForm::FlushEngineLog() {
    // Views are told once for all the lines of a window update, not once per line.
    ui->txtRepairLog->ShowStagedLines();
}

void TMainForm::AddReportPage(const char* sheetName) {
    // Sheets reported with no set of pages are ignored.
    if (!FReportPages) return;
    auto* page = new QWidget;
    auto* frame = new QFrame(page);
    frame->setObjectName(QStringLiteral("palReportGrid"));
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    frame->setStyleSheet(QStringLiteral("#palReportGrid { border: 1px solid %1; }").arg(REPORT_FRAME_COLOR.name()));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->addWidget(frame);
    auto* grid = new QTableView(frame);
    // The model belongs to the grid, which belongs to the page, so dropping the pages frees the
    // model too.
    auto* model = new TReportSheetModel(grid);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setDefaultSectionSize(50);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setMinimumWidth(40);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(20);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(grid);
    const int index = FReportPages->addTab(page, QString::fromUtf8(sheetName));
    // Each page's tab starts hidden.
    FReportPages->setTabVisible(index, false);
    // Cells that follow go to the newest sheet's grid.
    FReportGrid = model;
}

void TMainForm::AddReportCell(const RuvexCellReport& cell) {
    ++FCellsWritten;
    if (FReportGrid == nullptr) return;
    // A missing preview is passed as an empty text.
    FReportGrid->PutCell(cell.row, cell.column, cell.preview == nullptr ? std::string_view() : cell.preview);
}

int TMainForm::ShowMessage(const QString& text, const QString& title, int icon, int buttons) {
    // The icon and buttons come as integers and are taken as the message box's enums.
    QMessageBox box(QMessageBox::Icon(icon), title, text, QMessageBox::StandardButtons(buttons), this);
    return box.exec();
}

void TMainForm::btnMoreDirClick() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, LoadStr(SID_SELECT_TEMP_DIR), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // Cancelling returns an empty name, which leaves the field unchanged.
    if (!folder.isEmpty()) ui->txtTempDir->setText(folder);
}

void TMainForm::txtBufSizeChange() {
    bool isNumber = false;
    const int typed = ui->txtBufSize->text().toInt(&isNumber);
    const QSignalBlocker quiet(ui->udBufSize);
    // Text that is not a number counts as the minimum, and numbers are clamped: "40000" sets
    // 32767. The up-down's signals are blocked so it does not rewrite the field while it is typed
    // in.
    ui->udBufSize->SetPosition(std::clamp(isNumber ? typed : BUF_SIZE_MIN, BUF_SIZE_MIN, BUF_SIZE_MAX));
}

void TMainForm::udBufSizeChange() {
    const QSignalBlocker quiet(ui->txtBufSize);
    // The field's signals are blocked so the new text does not set the position a second time.
    ui->txtBufSize->setText(QString::number(ui->udBufSize->Position()));
}

QString CheckBoxSettingText(const QCheckBox* box) {
    // Each line is the box's caption followed by Yes or No.
    return box->text() + QStringLiteral(": ") + LoadStr(box->isChecked() ? SID_YES : SID_NO);
}

void TMainForm::AddSettingInfo(QStringList& list) const {
    list << LoadStr(SID_SETTING_INFORMATION);
    for (const QCheckBox* box : {ui->chkOpenFixed, ui->chkBlankCell, ui->chkArrayFormula, ui->chkSharedFormula,
                                 ui->chkFormatting})
        list << CheckBoxSettingText(box);
    // The folder and buffer size lines use their labels' captions; the size is the up-down's
    // position.
    list << ui->labTempDir->text() + QLatin1Char(' ') + ui->txtTempDir->text()
         << ui->labBufSize->text() + QLatin1Char(' ') + QString::number(ui->udBufSize->Position())
         << LoadStr(SID_SEPARATOR) << LoadStr(SID_END_OF_SETTING_INFORMATION) << LoadStr(SID_SEPARATOR);
}

void TMainForm::btnSaveLogClick() {
    TSaveLogDialog* dialog = SaveLogFileDialog();
    if (!dialog->Execute()) return;
    const QString file = dialog->selectedFiles().value(0);
    QStringList lines;
    // The system and settings information, when asked for, comes before the log.
    if (dialog->IncludeSysInfo()) {
        lines << LoadStr(SID_SEPARATOR);
        BuildSystemInfo(lines);
        AddSettingInfo(lines);
    }
    lines << ui->txtRepairLog->Lines();
    if (!SaveLines(lines, file))
        ShowMessage(LoadStr(SID_CANNOT_CREATE_FILE).arg(file), LoadStr(SID_ERROR), QMessageBox::Critical, QMessageBox::Ok);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->txtBufSize && event->type() == QEvent::KeyPress) {
        // Digits and control characters only; anything else beeps and is dropped.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys with no text (arrows) and control characters such as backspace pass; any other
        // non-digit is dropped.
        if (!text.isEmpty() && text[0] >= QLatin1Char(' ') && !text[0].isDigit()) {
            QApplication::beep();
            return true;
        }
    }
    if (watched == ui->FileList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        FileListKeyDown(key->key(), key->modifiers());
        // Delete is handled here and consumed so the list does not act on it; other keys reach the
        // list after FileListKeyDown.
        if (key->key() == Qt::Key_Delete) return true;
    }
    if (watched == ui->FileList->viewport()) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
                // A drag carrying no files is passed on unaccepted.
                if (DroppedFiles(event).isEmpty()) return false;
                static_cast<QDropEvent*>(event)->acceptProposedAction();
                return true;
            case QEvent::Drop:
                AddFiles(DroppedFiles(event));
                static_cast<QDropEvent*>(event)->acceptProposedAction();
                return true;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The single-shot repaint runs after each show.
    Timer.start();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Destroying the window under a running engine call would pull its host away: a running
    // repair is stopped first, and the window closes once the run has cleaned up.
    if (!FRunning) {
        event->accept();
        return;
    }
    event->ignore();
    if (ShowMessage(LoadStr(SID_ASK_STOP_BEFORE_CLOSE), LoadStr(SID_CONFIRM), QMessageBox::Question,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The scope guard of btnRepairClick sees this and queues the close once the run has ended.
    FCloseWhenStopped = true;
    // Clearing the flag stops the run at its next round of window events.
    FRunning = false;
}

void TMainForm::actFileExitExecute() {
    close();
}

QString TMainForm::HelpFile() const {
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(QStringLiteral("celdrake.html"));
    // A help file beside the program comes first; otherwise the shared data folder's path is
    // returned, whether or not the file is there.
    if (QFileInfo::exists(beside)) return beside;
    return programDir.filePath(QStringLiteral("../share/celdrake/celdrake.html"));
}

void TMainForm::OpenHelp(const QString& anchor) {
    QUrl url = QUrl::fromLocalFile(QFileInfo(HelpFile()).absoluteFilePath());
    // The anchor becomes the URL's fragment, so the help opens at that place.
    if (!anchor.isEmpty()) url.setFragment(anchor);
    QDesktopServices::openUrl(url);
}

void TMainForm::actHelpContentsExecute() {
    OpenHelp(QString());
}

void TMainForm::actHelpIndexExecute() {
    OpenHelp(QStringLiteral("index"));
}

void TMainForm::actHelpContactExecute() {
    OpenHelp(QStringLiteral("reporting"));
}

void TMainForm::actHelpAboutExecute() {
    TAboutForm dialog(this);
    dialog.exec();
}
