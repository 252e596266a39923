/*
 * Holds a log as one growing UTF-8 byte buffer plus the end offset of each line, and shows it as a
 * one-column table with a row per line. TLogLines is the model: Append reports the new rows to
 * views in one insertion, and Clear resets them. TLogBox shows the model, scrolls to the newest
 * line after each append, and puts the selected rows on the clipboard on the copy key.
 */
#include "LogBox.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>

void TLogLines::Append(const QStringList& lines) {
    // An empty list would make the range below end before it starts, which views must never be
    // told.
    if (lines.isEmpty()) return;
    // New rows begin at the current count: with 3 lines held, appending 2 reports rows 3 to 4.
    const int first = int(FEnds.size());
    beginInsertRows(QModelIndex(), first, first + int(lines.size()) - 1);
    for (const QString& line : lines) {
        FText.append(line.toUtf8());
        // Each end is one past the last byte of its line, so line i spans from the end of line i -
        // 1 (or 0) to its own end.
        FEnds.push_back(FText.size());
    }
    endInsertRows();
}

void TLogLines::Clear() {
    beginResetModel();
    FText.clear();
    FEnds.clear();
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
    return parent.isValid() ? 0 : int(FEnds.size());
}

QVariant TLogLines::data(const QModelIndex& index, int role) const {
    // Only the text role has data; every other role gets an empty value.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Line(index.row());
}

TLogBox::TLogBox(QWidget* parent) : QTableView(parent) {
    setModel(&FLines);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep one height from the font, so the view never measures each line of a long log.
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

void TLogBox::Clear() {
    FLines.Clear();
}

void TLogBox::keyPressEvent(QKeyEvent* event) {
    if (!event->matches(QKeySequence::Copy)) {
        QTableView::keyPressEvent(event);
        return;
    }
    // The selection lists rows in the order they were picked; sorting puts them in list order
    // before joining.
    QModelIndexList chosen = selectionModel()->selectedRows();
    std::sort(chosen.begin(), chosen.end());
    QStringList text;
    for (const QModelIndex& index : chosen) text << index.data().toString();
    QApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}
