#pragma once

#include <memory>

#include <QDialog>

class QLabel;

namespace Ui {
class TAboutForm;
}

/// The about box: the program's title, version, notice, home page and support address.
class TAboutForm : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;

  public slots:
    /// Opens the home page in the desktop's browser.
    void labHomepageClick();
    /// Starts a message to the support address in the desktop's mail program.
    void labEmailClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    /// Fills the texts and pictures; the design centres them.
    void FormCreate();
    /// Makes label look and act like a link (its colour comes from the skin).
    void MakeLink(QLabel* label);

    std::unique_ptr<Ui::TAboutForm> ui;
};

/// Centres control horizontally in its parent's client area.
void CenterControl(QWidget* window, QWidget* control);

/// Centres the pair a (left) and b (right) as one group in window, keeping the gap between them.
void CenterControlPair(QWidget* window, QWidget* a, QWidget* b);
