#pragma once

#include <QPixmap>
#include <QWidget>

/// A plain panel filled by a picture: the background of a section, which the transparent
/// controls on it show through.
class TPicturePanel : public QWidget {
    Q_OBJECT

  public:
    explicit TPicturePanel(QWidget* parent = nullptr);

    /// Sets the picture that fills the panel.
    void SetPicture(const QPixmap& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap FPicture;
};
