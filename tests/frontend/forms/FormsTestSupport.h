#pragma once

#include <functional>
#include <vector>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

/// What a dialog said and which kind of window it was.
struct TSeenDialog {
    QString kind;   ///< class name: QMessageBox, TMsgForm, ...
    QString title;  ///< window title
    QString text;   ///< message text (message boxes and the result message)
};

/// Answers the modal dialogs that the program opens, one answer per dialog in order, and
/// records what each said. A dialog beyond the answers given is rejected and recorded too.
class TDialogAnswerer : public QObject {
    Q_OBJECT

  public:
    /// An answer: acts on the dialog (it must close it, or open another one from it).
    using TAnswer = std::function<void(QWidget* dialog)>;

    explicit TDialogAnswerer(QList<TAnswer> answers = {});

    /// Returns every dialog seen so far.
    const QList<TSeenDialog>& Seen() const { return FSeen; }

    /// Answer that presses the standard button of a message box.
    static TAnswer Press(QMessageBox::StandardButton button);
    /// Answer that presses the push button or bitmap button named name.
    static TAnswer Click(const QString& name);
    /// Answer that calls inspect with the dialog and then presses Escape's button (reject).
    static TAnswer InspectAndClose(std::function<void(QWidget*)> inspect);

  private:
    void Poll();

    QList<TAnswer> FAnswers;
    QList<TSeenDialog> FSeen;
    QTimer FTimer;
};

/// Takes the addresses that the program hands to the desktop to open, for the schemes given,
/// for as long as it lives.
class TOpenedUrls : public QObject {
    Q_OBJECT

  public:
    explicit TOpenedUrls(QStringList schemes = {QStringLiteral("file")});
    ~TOpenedUrls() override;

    /// Returns every address opened so far.
    const QList<QUrl>& Urls() const { return FUrls; }
    /// Returns the local files among them.
    QStringList Files() const;

  public slots:
    void Open(const QUrl& url) { FUrls << url; }

  private:
    QStringList FSchemes;
    QList<QUrl> FUrls;
};

/// One cell of an output workbook as xlrd reads it.
struct TBookCell {
    int sheet;
    int row;     ///< 1-based
    int column;  ///< 1-based
    QString type;
    QString value;  ///< text as xlrd_dump writes it (texts without their quotes)
};

/// Reads a .xls file with xlrd (tests/tools/xlrd_dump.py); the cells that are not empty, sheet
/// by sheet. Fails with an empty list when xlrd refuses the file.
std::vector<TBookCell> ReadWorkbookCells(const QString& path);

/// Writes a workbook of rows rows of eleven cells each (numbers, texts, a formula) to path.
bool WriteLargeWorkbook(const QString& path, int rows);

/// The real workbook at relative path in the corpus.
QString CorpusFile(const QString& relative);

/// Removes the settings file, so that a window starts with the defaults.
void ResetSettings();

/// Writes text to path, replacing it.
bool WriteText(const QString& path, const QByteArray& text);

/// Returns the content of path; empty when it cannot be read.
QByteArray ReadText(const QString& path);
