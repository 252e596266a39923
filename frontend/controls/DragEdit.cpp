#include "DragEdit.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

TDragEdit::TDragEdit(QWidget* parent) : QLineEdit(parent) {
    // The line edit would take dropped text; files come in only once the owner asks for them.
    setAcceptDrops(false);
}

void TDragEdit::AcceptFiles(bool accept) {
    setAcceptDrops(accept);
}

void TDragEdit::dragEnterEvent(QDragEnterEvent* event) {
    AcceptFileDrag(event);
}

void TDragEdit::dragMoveEvent(QDragMoveEvent* event) {
    AcceptFileDrag(event);
}

void TDragEdit::dropEvent(QDropEvent* event) {
    if (AcceptFileDrag(event)) emit OnDropFile(FirstDroppedFile(event->mimeData()));
}

bool TDragEdit::AcceptFileDrag(QDropEvent* event) const {
    // A copy only: accepting a move could make the source delete the original file.
    if (!acceptDrops() || !(event->possibleActions() & Qt::CopyAction) ||
        FirstDroppedFile(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

QString FirstDroppedFile(const QMimeData* mimeData) {
    if (mimeData == nullptr) return {};
    for (const QUrl& url : mimeData->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}
