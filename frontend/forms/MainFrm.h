#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include "Setting.h"
#include "TOLQN.h"

class COutputWatch;
class QBoxLayout;
class QCheckBox;
class QFileDialog;
class QTabWidget;
class QTreeWidgetItem;
class TSaveLogDialog;
class TReportSheetModel;
class TZEMBButton;

namespace Ui {
class TMainForm;
}

/// Widths of the batch list's columns: each name column and the status column.
struct TListColumnWidths {
    int name;
    int status;
};

/// Returns the widths of the batch list's columns at pixelsPerInch: the status column 81 pixels
/// at 96 per inch, scaled, but at least statusAtLeast (its heading's width); the two name
/// columns share the rest of listWidth.
TListColumnWidths FileListColumnWidths(int pixelsPerInch, int statusAtLeast, int listWidth);

/// What one engine run gave, as the user is to be told.
struct TRunOutcome {
    bool saved = false;  ///< a workbook of this run stands at the output
    QStringList notes;   ///< log lines on a failure: why nothing was saved, what was removed
};

/// The host callback of a repair: context is the address of a variable holding the main
/// window. Returns all bits set when the window answers true, else 0.
int32_t EngineCallback(int32_t code, const void* payload, void* context);

/// The main window: the Repair, Batch Repair and Preferences sections, the menu and its
/// commands, and the host of the engine during a repair.
class TMainForm final : public QMainWindow {
    Q_OBJECT

  public:
    /// Section tags, as the section buttons and the first three File commands carry them.
    enum TSection { secRepair = 0, secBatchRepair = 1, secPreferences = 2 };

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    /// Handles the program's arguments: repairs a named workbook at once, with the "O" and "E"
    /// switches; reports a named file that does not exist.
    void StartWithArguments(const QStringList& args);

    /// Turns one engine message into a change of the window; answers MSG_QUERY_ABORT with
    /// whether the run should stop. The engine sends the stop question and the progress for
    /// every byte it tries, so those two are answered here, where the callback can take them in.
    bool OnMessage(int32_t code, const void* payload) {
        if (code == MSG_QUERY_ABORT) return !FRunning;
        if (code != MSG_PROGRESS) return OnOtherMessage(code, payload);
        ShowProgress(*static_cast<const uint8_t*>(payload));
        return false;
    }

    /// Returns whether a repair is running (the one flag of single and batch runs).
    bool Running() const { return FRunning; }
    /// Returns the report pages of the current single repair, or nullptr between runs.
    QTabWidget* ReportPages() const { return FReportPages.get(); }
    /// Returns the option bits of the three recovery check boxes.
    uint32_t GetRepairOptions() const;
    /// Adds each of files to the batch list unless a file of that name, letter case aside, is
    /// listed already.
    void AddFiles(const QStringList& files);
    /// Asks whether target may be overwritten in a batch; see the answers' rules at the body.
    bool ConfirmOverwrite(const QString& target, bool& yesToAll, bool& noToAll, bool& cancel);
    /// Appends the block of settings that a saved log with system information carries.
    void AddSettingInfo(QStringList& list) const;

  public slots:
    /// Shows the section of tag; the progress display and options move into it.
    void SectionChange(int tag);
    void btnOptionsClick();
    /// Starts a single repair, or asks the running one to stop.
    void btnRepairClick();
    void btnSrcMoreClick();
    void btnDstMoreClick();
    void SaveDialogTypeChange();
    void txtSrcFileChange();
    void txtSrcFileDropFile(const QString& file);
    /// Repairs every listed file into its default output name, or asks the running run to stop.
    void btnRepairFilesClick();
    /// Adds files chosen in the open dialog to the batch list.
    void btnAddFilesClick();
    /// Removes the selected files from the batch list.
    void btnRemoveFilesClick();
    /// Empties the batch list once the user agrees.
    void btnRemoveAllClick();
    /// Picks the folder for temporary files.
    void btnMoreDirClick();
    /// Moves the up-down to the number typed, within its limits.
    void txtBufSizeChange();
    /// Shows the up-down's position in the edit box.
    void udBufSizeChange();
    /// Saves the repair log, with the system information report when asked.
    void btnSaveLogClick();
    void actFileExitExecute();
    void actHelpContentsExecute();
    void actHelpIndexExecute();
    void actHelpContactExecute();
    void actHelpAboutExecute();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetUpActions();
    void SetUpPictures();
    void SetUpTexts();
    /// The file dialogs, made when first opened: a dialog watches its folder from the moment it
    /// exists, and a run that writes there would keep it busy in every window update.
    QFileDialog* OpenFileDialog();
    QFileDialog* SaveFileDialog();
    TSaveLogDialog* SaveLogFileDialog();
    void ConnectHandlers();
    /// Sizes the batch list's columns for the screen and the heading font.
    void SizeFileListColumns();
    /// Copies the settings into the controls.
    void ShowSetting();
    /// Copies the controls into the settings.
    void KeepSetting();
    /// Puts the progress display into progressRow and the options into optionsPlace, the places
    /// a section keeps for them, and lays the section out.
    void PlaceSharedControls(QBoxLayout* progressRow, QBoxLayout* optionsPlace);
    /// Repaints the section captions after the chosen section changed.
    void MarkSectionButtons();
    /// Returns the help file that lies beside the program (or in its share folder).
    QString HelpFile() const;
    /// Opens the help file at the given anchor (none: its start).
    void OpenHelp(const QString& anchor);

    /// The single repair from the overwrite question to the outcome, after the running state
    /// has been entered.
    void RunSingleRepair(const QString& source, const QString& destination);
    /// Shows the outcome of a single repair: a message box with text and notes, or the result
    /// dialog on success.
    void ShowOutcome(const QString& text, const QStringList& notes, bool succeeded, const QString& source,
                     const QString& destination);
    /// Runs the engine on source into destination with the current options, its work files in
    /// the chosen folder for temporary files when that folder can take them, and judges the run.
    TRunOutcome RepairFile(const QString& source, const QString& destination);
    /// Runs the engine on source into runOutput, the file the workbook is saved into first,
    /// and judges the run as one for destination.
    TRunOutcome RunEngine(const QString& source, const std::string& runOutput, const QString& destination);
    /// Judges a finished run by its result, the engine's messages and what stands at the
    /// output; removes what a failed run wrote there.
    TRunOutcome JudgeRun(int32_t result, const COutputWatch& output, const QString& destination) const;
    /// Answers the engine's question for a password: the batch's, else the one the user types
    /// in the password dialog. False when the user gives none.
    bool AnswerPassword(const RuvexPasswordRequest& request);
    /// Handles Delete (the selected files) and Shift+Delete (all files) in the batch list.
    void FileListKeyDown(int key, Qt::KeyboardModifiers shift);
    /// Returns the ids of the listed files, in list order.
    QList<quint64> FileListIds() const;
    /// Returns the list item of id, or nullptr when it has been removed.
    QTreeWidgetItem* FindFileItem(quint64 id) const;
    /// Removes items from the batch list.
    void RemoveFileItems(const QList<QTreeWidgetItem*>& items);
    /// Returns the local files that a drag or drop event carries.
    static QStringList DroppedFiles(const QEvent* event);
    /// Appends line to the repair log at once.
    void AppendLog(const QString& line);
    /// Appends lines, given as UTF-8, to the repair log at once.
    void AppendLogLines(const std::vector<std::string>& lines);
    /// Shows the engine's log lines gathered since the last window update.
    void FlushEngineLog();
    /// Moves the gauge and percentage; lets the window handle its events when the value
    /// changes, and otherwise at most about every 15 ms. The engine sends a progress message
    /// for every byte it tries, so the usual case, nothing to do, must cost next to nothing.
    void ShowProgress(uint8_t percent) {
        if (percent == FShownPercent && --FEventCountdown > 0) return;
        UpdateProgress(percent);
    }
    /// The rest of ShowProgress: a new value, or time to look at the clock.
    void UpdateProgress(uint8_t percent);
    /// Handles the messages other than progress and the stop question.
    bool OnOtherMessage(int32_t code, const void* payload);
    /// Handles waiting window events (Stop, menus, repaints) in the middle of a run, and shows
    /// the engine's log lines when the log has not been updated for a while.
    void ProcessWindowEvents();
    /// Starts a report page for a new output sheet.
    void AddReportPage(const char* sheetName);
    /// Puts a reported cell into the current report page.
    void AddReportCell(const RuvexCellReport& cell);

    /// Shows a modal message box; returns the button pressed.
    int ShowMessage(const QString& text, const QString& title, int icon, int buttons);

    std::unique_ptr<Ui::TMainForm> ui;
    QFileDialog* OpenDialog = nullptr;     // see OpenFileDialog()
    QFileDialog* SaveDialog = nullptr;     // see SaveFileDialog()
    TSaveLogDialog* SaveLogDialog = nullptr;  // see SaveLogFileDialog(); kept for its check box
    QTimer Timer;

    bool FRunning = false;
    bool FCloseWhenStopped = false;
    bool FEngineError = false;  // the engine reported an exception during the current run
    bool FWrongPassword = false;  // no password opened the current run's encrypted workbook
    QString FRunSource;           // the source of the current run, as the password dialog names it
    bool FInBatch = false;        // a batch runs: the password dialog offers its password for the rest
    std::optional<QString> FBatchPassword;  // the password the user gave for the batch's remaining files
    quint64 FCellsWritten = 0;  // cells the engine reported during the current run
    TSetting FSetting;
    std::unique_ptr<QTabWidget> FReportPages;
    TReportSheetModel* FReportGrid = nullptr;

    int FShownPercent = -1;
    int FEventCountdown = 0;
    QElapsedTimer FEventClock;
    QElapsedTimer FLogClock;  // since the log was last updated in a run; invalid: not yet
    std::string FSeparatorUtf8;  // the log's separator line, as engine lines arrive
    quint64 FNextFileId = 1;
};

/// The caption of box (with its "&") followed by ": Yes" or ": No".
QString CheckBoxSettingText(const QCheckBox* box);
