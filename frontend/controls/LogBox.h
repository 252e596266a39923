#pragma once

#include <string_view>
#include <vector>

#include <QAbstractListModel>
#include <QTableView>
#include <QStringList>

/// The lines of a repair log.
class TLogLines : public QAbstractListModel {
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    /// Appends lines at the end, telling views once for all of them.
    void Append(const QStringList& lines);
    /// Appends a line given as UTF-8, which views learn of at the next Publish: an engine
    /// line goes in as it comes, without becoming a string of its own.
    void Stage(std::string_view utf8);
    /// Tells views of the lines staged since the last call; false when there were none.
    bool Publish();
    /// Removes every line.
    void Clear();
    /// Returns every line, staged ones too, first to last.
    QStringList Lines() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    /// Returns line i.
    QString Line(qsizetype i) const;

    // Kept as UTF-8 in one run of bytes: a repair adds a line per row of cells, and a list of
    // strings would cost several times the text.
    QByteArray FText;
    std::vector<qsizetype> FEnds;  // where each line ends in FText
    qsizetype FPublished = 0;      // lines views know of
};

/// The read-only repair log box. A repair adds a line for every row of cells it recovers, so
/// the box is a one-column table of lines of one height, which grows at the cost of the lines
/// alone (a text box or a list lays out every line again as it grows); the user can still
/// select lines and copy them (Ctrl+C).
class TLogBox : public QTableView {
    Q_OBJECT

  public:
    explicit TLogBox(QWidget* parent = nullptr);

    /// Appends lines and shows the last one.
    void AppendLines(const QStringList& lines);
    /// Appends a UTF-8 line that is shown at the next ShowStagedLines.
    void StageLine(std::string_view utf8) { FLines.Stage(utf8); }
    /// Shows the lines staged since the last call, and the last of them.
    void ShowStagedLines();
    /// Empties the log.
    void Clear();
    /// Returns the lines of the log.
    QStringList Lines() const { return FLines.Lines(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    TLogLines FLines;
};
