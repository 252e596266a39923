#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class TAboutForm;
}

/// The about box: the program's title, version, copyright and licence.
class TAboutForm : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    /// Fills and centres the texts.
    void FormCreate();

    std::unique_ptr<Ui::TAboutForm> ui;
};

/// Centres control horizontally in its parent's client area.
void CenterControl(QWidget* window, QWidget* control);
