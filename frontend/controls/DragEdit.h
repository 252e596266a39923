#pragma once

#include <QLineEdit>
#include <QString>

class QMimeData;

/// A single-line edit box onto which local files can be dropped; it hands the first file's
/// path to its owner and leaves its own text to the owner.
class TDragEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit TDragEdit(QWidget* parent = nullptr);

    /// Starts (true) or stops (false) accepting files dropped onto the edit; off at first.
    void AcceptFiles(bool accept);

  signals:
    /// Fired once per drop with the full path of the first dropped file.
    void OnDropFile(const QString& AFile);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    /// Accepts event as a copy when files are accepted, copying is offered and it carries a
    /// local file; otherwise ignores it. Returns whether it accepted.
    bool AcceptFileDrag(QDropEvent* event) const;
};

/// Returns the path of the first local file a drag carries; empty when it carries none.
QString FirstDroppedFile(const QMimeData* mimeData);
