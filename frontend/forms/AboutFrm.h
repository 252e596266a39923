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
    /// Fills the texts and pictures; the design centres them.
    void FormCreate();

    std::unique_ptr<Ui::TAboutForm> ui;
};

