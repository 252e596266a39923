#pragma once

#include <QWidget>

class QToolButton;

/// A pair of arrow buttons that step a whole-number position within limits, without a text of
/// its own: it is placed beside the edit box that shows the number.
class TUpDown : public QWidget {
    Q_OBJECT

  public:
    explicit TUpDown(QWidget* parent = nullptr);

    /// Sets the limits of the position (1 to 32767 unless set).
    void SetRange(int minimum, int maximum);
    /// Returns the position.
    int Position() const { return FPosition; }
    /// Sets the position; a value outside the limits is ignored. Fires OnChange when it changes.
    void SetPosition(int value);

  signals:
    /// Fired whenever the position changes, by the arrows or by SetPosition.
    void OnChange(int position);

  private:
    QToolButton* FUp;
    QToolButton* FDown;
    int FMinimum = 1;
    int FMaximum = 32767;
    int FPosition = 1;
};
