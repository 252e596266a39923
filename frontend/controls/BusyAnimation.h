#pragma once

#include <QMovie>
#include <QWidget>

/// The busy animation: plays an animated image while active and shows its first frame at
/// rest. Frames drawn at twice the size stay sharp on high-density screens.
class TBusyAnimation : public QWidget {
    Q_OBJECT

  public:
    explicit TBusyAnimation(QWidget* parent = nullptr);

    /// Sets the animated image (a resource path) and the scale its frames were drawn at.
    void SetClip(const QString& fileName, qreal framesScale);
    /// Starts (true) or stops (false) the animation; a stopped one rewinds to its first frame.
    void SetActive(bool active);
    /// Returns whether the animation is playing.
    bool Active() const { return FMovie.state() == QMovie::Running; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QMovie FMovie;
    qreal FFramesScale = 1;
};
