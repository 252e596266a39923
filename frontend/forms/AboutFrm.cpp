#include "AboutFrm.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include "Pictures.h"
#include "StringTable.h"
#include "Version.h"
#include "ui_AboutFrm.h"

namespace {

/// The result the Close button gives, as a dialog cancelled.
constexpr int MR_CANCEL = 2;
}  // namespace

void CenterControl(QWidget* window, QWidget* control) {
    if (window == nullptr || control == nullptr) return;
    control->move((window->width() - control->width()) / 2, control->y());
}

void CenterControlPair(QWidget* window, QWidget* a, QWidget* b) {
    const int span = window->width() + a->x() - b->x() - b->width();
    const int v = span / 2;
    a->move(v, a->y());
    b->move(window->width() - v - b->width(), b->y());
}

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TAboutForm>()) {
    ui->setupUi(this);
    SetUpDialog(this, LoadStr(SID_ABOUT), true);
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
    ui->imgBackground->setPixmap(Picture(QStringLiteral("about")));
    ui->imgIcon->setPixmap(Picture(QStringLiteral("icon48")));
    const struct {
        QLabel* label;
        QString text;
    } LINES[] = {{ui->labTitle, LoadStr(SID_APP_TITLE)},
                 {ui->labVersion, LoadStr(SID_VERSION) + QLatin1Char(' ') + VersionText(vkFileFull)},
                 {ui->labCopyright, LoadStr(SID_COPYRIGHT)}};
    for (const auto& [label, text] : LINES) label->setText(text);
    const struct {
        QLabel* prompt;
        QLabel* link;
        TStringId promptText;
        TStringId linkText;
    } LINKS[] = {{ui->labHomepagePrompt, ui->labHomepage, SID_HOMEPAGE_PROMPT, SID_HOMEPAGE},
                 {ui->labEmailPrompt, ui->labEmail, SID_EMAIL_PROMPT, SID_EMAIL}};
    for (const auto& [prompt, link, promptText, linkText] : LINKS) {
        prompt->setText(LoadStr(promptText));
        link->setText(LoadStr(linkText));
        MakeLink(link);
    }
    ui->imgCloseBackground->setPixmap(Picture(QStringLiteral("about-close-frame")));
    ui->btnClose->SetCaption(LoadStr(SID_CLOSE));
    ui->btnClose->SetModalResult(MR_CANCEL);
    LoadFaces(ui->btnClose, QStringLiteral("about-close"));
}

void TAboutForm::MakeLink(QLabel* label) {
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ui->labHomepage) labHomepageClick();
        if (watched == ui->labEmail) labEmailClick();
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::labHomepageClick() {
    QDesktopServices::openUrl(QUrl(ui->labHomepage->text()));
}

void TAboutForm::labEmailClick() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + ui->labEmail->text()));
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    // Escape closes the box whichever control has the focus.
    if (event->key() == Qt::Key_Escape) {
        done(MR_CANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}
