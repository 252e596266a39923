#include "Pictures.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

#include "ZEMBButton.h"

QPixmap Picture(const QString& name) {
    return QPixmap(QStringLiteral(":/art/%1.png").arg(name));
}

void LoadFaces(TZEMBButton* button, const QString& name) {
    static constexpr struct {
        TBitmapKind kind;
        const char* suffix;
    } FACES[] = {{bkUp, "up"}, {bkUpAndHot, "hot"}, {bkDown, "down"}, {bkStayDown, "staydown"},
                 {bkStayDownAndHot, "staydownhot"}};
    for (const auto& face : FACES) {
        const QPixmap picture = Picture(name + QLatin1Char('-') + QLatin1String(face.suffix));
        if (!picture.isNull()) button->Bitmaps()->SetBitmap(face.kind, picture.toImage());
    }
    button->SetButtonSize(TZEMBButton::bszStretchToButton);
    button->setCursor(Qt::PointingHandCursor);
}

namespace {

/// Centres the dialog it watches over its owner's window whenever the dialog is shown, by then
/// at the size its layout gave it for its texts.
class TCentreOnOwner : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && dialog->parentWidget() != nullptr)
            dialog->move(dialog->parentWidget()->window()->geometry().center() - dialog->rect().center());
        return false;
    }
};

}  // namespace

void SetUpDialog(QWidget* dialog, const QString& title, bool systemMenu) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           (systemMenu ? Qt::WindowSystemMenuHint : Qt::WindowFlags()));
    // The dialog takes the size its texts need.
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setWindowTitle(title);
    dialog->installEventFilter(new TCentreOnOwner(dialog));
}
