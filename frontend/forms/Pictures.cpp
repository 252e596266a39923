#include "Pictures.h"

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

void SetUpDialog(QWidget* dialog, const QString& title, bool systemMenu) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           (systemMenu ? Qt::WindowSystemMenuHint : Qt::WindowFlags()));
    // The dialog takes the size its texts need; shown, it centres itself on its owner.
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setWindowTitle(title);
}
