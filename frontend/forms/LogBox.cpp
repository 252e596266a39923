#include "LogBox.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>

void TLogLines::Append(const QStringList& lines) {
    if (lines.isEmpty()) return;
    beginInsertRows(QModelIndex(), int(FLines.size()), int(FLines.size() + lines.size() - 1));
    FLines.append(lines);
    endInsertRows();
}

void TLogLines::Clear() {
    beginResetModel();
    FLines.clear();
    endResetModel();
}

int TLogLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FLines.size());
}

QVariant TLogLines::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return FLines.at(index.row());
}

TLogBox::TLogBox(QWidget* parent) : QTableView(parent) {
    setModel(&FLines);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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
    QModelIndexList chosen = selectionModel()->selectedRows();
    std::sort(chosen.begin(), chosen.end());
    QStringList text;
    for (const QModelIndex& index : chosen) text << index.data().toString();
    QApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}
