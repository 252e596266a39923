/*
 * Keeps a log as one run of UTF-8 bytes plus an end offset per line, and shows it through a
 * one-column table view. Lines enter by Append, which announces them at once, or by Stage, which
 * only stores them until Publish announces every line added since the last announcement. rowCount
 * counts announced lines only, so staged lines stay hidden from views until then.
 */
#include "LogBox.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>

void TLogLines::Append(const QStringList& lines) {
    for (const QString& line : lines) {
        FText.append(line.toUtf8());
        // Line i spans from FEnds[i-1] (or 0 for the first) to FEnds[i], so no separators are
        // stored.
        FEnds.push_back(FText.size());
    }
    Publish();
}

void TLogLines::Stage(std::string_view utf8) {
    FText.append(utf8.data(), qsizetype(utf8.size()));
    FEnds.push_back(FText.size());
}

bool TLogLines::Publish() {
    const qsizetype count = qsizetype(FEnds.size());
    if (FPublished == count) return false;
    // Announces rows FPublished to count-1 in one insertion; e.g. 3 announced and 5 stored
    // announces rows 3 and 4.
    beginInsertRows(QModelIndex(), int(FPublished), int(count - 1));
    FPublished = count;
    endInsertRows();
    return true;
}

void TLogLines::Clear() {
    beginResetModel();
    FText.clear();
    FEnds.clear();
    FPublished = 0;
    endResetModel();
}

QStringList TLogLines::Lines() const {
    QStringList lines;
    lines.reserve(qsizetype(FEnds.size()));
    for (qsizetype i = 0; i < qsizetype(FEnds.size()); ++i) lines << Line(i);
    return lines;
}

QString TLogLines::Line(qsizetype i) const {
    const qsizetype start = i == 0 ? 0 : FEnds[size_t(i - 1)];
    return QString::fromUtf8(FText.constData() + start, FEnds[size_t(i)] - start);
}

int TLogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FPublished);
}

QVariant TLogLines::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Line(index.row());
}

TLogBox::TLogBox(QWidget* parent) : QTableView(parent) {
    setModel(&FLines);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows of one height let the view place rows without measuring each line.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TLogBox::AppendLines(const QStringList& lines) {
    FLines.Append(lines);
    scrollToBottom();
}

void TLogBox::ShowStagedLines() {
    if (FLines.Publish()) scrollToBottom();
}

void TLogBox::Clear() {
    FLines.Clear();
}

void TLogBox::keyPressEvent(QKeyEvent* event) {
    if (!event->matches(QKeySequence::Copy)) {
        QTableView::keyPressEvent(event);
        return;
    }
    QModelIndexList chosen = selectionModel()->selectedRows();
    // selectedRows comes back in selection order; sorting copies the lines in log order.
    std::sort(chosen.begin(), chosen.end());
    QStringList text;
    for (const QModelIndex& index : chosen) text << index.data().toString();
    QApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}
