// Every text of every form shows whole: each label, button, check box and bitmap button is
// measured against its font at the screen's pixels per inch this run was started with (the
// build registers one run per density) and with the desktop's font at its size and one and two
// points larger.
#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

#include "AboutFrm.h"
#include "FormsTestSupport.h"
#include "MainFrm.h"
#include "MsgFrm.h"
#include "ReportFrm.h"
#include "Resources.h"
#include "StringTable.h"
#include "ZEMBButton.h"
#include "logdlg.h"

namespace {

/// A form as the user sees it: the window, and what it needs to stay alive.
struct TShownForm {
    std::unique_ptr<QTabWidget> pages;  // the report's pages outlive the dialog that borrows them
    std::unique_ptr<QWidget> window;
};

/// Returns report pages like those a run leaves: one page per sheet, tabs hidden.
std::unique_ptr<QTabWidget> SomeReportPages() {
    auto pages = std::make_unique<QTabWidget>();
    for (const char* sheet : {"Sheet1", "Sales 2019"})
        pages->setTabVisible(pages->addTab(new QWidget, sheet), false);
    return pages;
}

/// The main window in section tag, its options panel open so that its check boxes show.
TShownForm MainWindowAt(int tag) {
    auto form = std::make_unique<TMainForm>();
    form->SectionChange(tag);
    auto* toggle = form->findChild<TZEMBButton*>(QStringLiteral("btnOptions"));
    form->show();
    if (toggle->Down()) QTest::mouseClick(toggle, Qt::LeftButton);
    return {nullptr, std::move(form)};
}

TShownForm ResultMessage() {
    const QString message = LoadStr(SID_REPAIR_SUCCEEDED).arg(QStringLiteral("/home/user/book.xls"));
    return {nullptr,
            std::make_unique<TMsgForm>(nullptr, message, QStringLiteral("/home/user/book.xls"), nullptr)};
}

TShownForm Report() {
    TShownForm shown{SomeReportPages(), nullptr};
    shown.window =
        std::make_unique<TReportForm>(nullptr, shown.pages.get(), QStringLiteral("/home/user/book.xls"));
    return shown;
}

const struct {
    const char* name;
    std::function<TShownForm()> make;
} FORMS[] = {
    {"repair section", [] { return MainWindowAt(TMainForm::secRepair); }},
    {"batch repair section", [] { return MainWindowAt(TMainForm::secBatchRepair); }},
    {"preferences section", [] { return MainWindowAt(TMainForm::secPreferences); }},
    {"result message", ResultMessage},
    {"report", Report},
    {"about box",
     [] {
         return TShownForm{nullptr, std::make_unique<TAboutForm>(nullptr)};
     }},
    {"log save dialog",
     [] {
         return TShownForm{nullptr, std::make_unique<TSaveLogDialog>()};
     }},
};

/// Says why text in font does not fit into room, or nothing when it does; wrapped text may take
/// several lines of room's width.
QString Misfit(const QFontMetrics& font, const QString& text, int flags, const QRect& room) {
    const QSize need = font.boundingRect(QRect(0, 0, room.width(), QWIDGETSIZE_MAX), flags, text).size();
    if (need.width() <= room.width() && need.height() <= room.height()) return {};
    return QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
        .arg(text)
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

/// Returns the part of widget's rectangle that its parents leave visible, in its coordinates.
QRect VisiblePart(const QWidget& widget) {
    QRect part = widget.rect();
    for (const QWidget* ancestor = widget.parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        part &= QRect(widget.mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow()) break;
    }
    return part;
}

QString LabelMisfit(const QLabel& label) {
    if (label.text().isEmpty()) return {};  // a picture
    const int margin = label.margin() + std::max(label.indent(), 0);
    const QRect room =
        label.contentsRect().adjusted(margin, label.margin(), -margin, -label.margin()) & VisiblePart(label);
    // An access key is shown as such only where the label has a buddy; otherwise "&" is text.
    const int flags =
        (label.buddy() != nullptr ? Qt::TextShowMnemonic : 0) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    return Misfit(label.fontMetrics(), label.text(), flags, room);
}

/// The style's room for the text of a push button or check box.
QRect ButtonTextRoom(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
        QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
        if (!option.icon.isNull()) room.adjust(option.iconSize.width() + 4, 0, 0, 0);
        return room;
    }
    return button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
}

QString ButtonMisfit(const QAbstractButton& button) {
    if (button.text().isEmpty()) return {};
    return Misfit(button.fontMetrics(), button.text(), Qt::TextShowMnemonic,
                  ButtonTextRoom(button) & VisiblePart(button));
}

QString BitmapButtonMisfit(const TZEMBButton& button) {
    if (button.Caption().isEmpty()) return {};
    // The caption takes its font's size at the button's margin; it must lie within the face.
    const QRect caption = button.CaptionRect();
    const QRect face = button.FaceRect() & VisiblePart(button);
    if (face.contains(caption)) return {};
    return QStringLiteral("\"%1\" drawn at (%2, %3) %4 x %5 on a face of %6 x %7")
        .arg(button.Caption())
        .arg(caption.x())
        .arg(caption.y())
        .arg(caption.width())
        .arg(caption.height())
        .arg(face.width())
        .arg(face.height());
}

/// Lets window's layouts settle: a font that a style sheet sets when a widget is first shown
/// changes its size, which lays out its parent again, and so on up to the window.
void Settle(const QWidget& window) {
    constexpr int MOST_ROUNDS = 20;
    QSize before;
    for (int round = 0; round < MOST_ROUNDS && window.size() != before; ++round) {
        before = window.size();
        for (int level = 0; level < MOST_ROUNDS; ++level) QCoreApplication::processEvents();
    }
}

/// Returns one line for every shown text widget of window whose text does not show whole.
QStringList ClippedTexts(const QWidget& window) {
    QStringList clipped;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        QString misfit;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            misfit = LabelMisfit(*label);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            misfit = ButtonMisfit(*button);
        else if (const auto* bitmapButton = qobject_cast<const TZEMBButton*>(widget))
            misfit = BitmapButtonMisfit(*bitmapButton);
        if (!misfit.isEmpty()) clipped << widget->objectName() + QStringLiteral(": ") + misfit;
    }
    return clipped;
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();
    void EveryTextShowsWhole_data();
    void EveryTextShowsWhole();
    void SkinSizesTextsFromTheDesktopFont_data();
    void SkinSizesTextsFromTheDesktopFont();

  private:
    QFont FDesktopFont;
};

void TextFitTest::initTestCase() {
    ResetSettings();
    FDesktopFont = QApplication::font();
}

void TextFitTest::cleanup() {
    QApplication::setFont(FDesktopFont);
}

void TextFitTest::EveryTextShowsWhole_data() {
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("largerBy");
    for (int form = 0; form < int(std::size(FORMS)); ++form)
        for (int points : {0, 1, 2})
            QTest::addRow("%s, font +%d pt", FORMS[form].name, points) << form << points;
}

void TextFitTest::EveryTextShowsWhole() {
    QFETCH(int, form);
    QFETCH(int, largerBy);
    QFont font = FDesktopFont;
    font.setPointSizeF(FDesktopFont.pointSizeF() + largerBy);
    QApplication::setFont(font);
    LoadResources(*qApp);  // the skin follows the desktop's font
    const TShownForm shown = FORMS[form].make();
    shown.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    Settle(*shown.window);
    const QStringList clipped = ClippedTexts(*shown.window);
    QVERIFY2(clipped.isEmpty(), qPrintable(QStringLiteral("at %1 dpi:\n").arg(shown.window->logicalDpiX()) +
                                           clipped.join(QLatin1Char('\n'))));
}

void TextFitTest::SkinSizesTextsFromTheDesktopFont_data() {
    QTest::addColumn<QString>("skin");
    QTest::addColumn<qreal>("desktopPoints");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("multiple") << "QLabel { font-size: 1.5em; }" << 10.0 << "QLabel { font-size: 15.00pt; }";
    QTest::newRow("fraction without a digit before the point")
        << "QLabel { font-size: .9em; }" << 10.0 << "QLabel { font-size: 9.00pt; }";
    QTest::newRow("several, and a larger desktop font")
        << "a { font-size:1em } b { font-size: 2em }" << 11.0
        << "a { font-size: 11.00pt } b { font-size: 22.00pt }";
    QTest::newRow("pixels and points stay") << "a { font-size: 12px } b { font-size: 9pt }" << 10.0
                                            << "a { font-size: 12px } b { font-size: 9pt }";
    QTest::newRow("em of other properties stays") << "a { padding: 2em }" << 10.0 << "a { padding: 2em }";
}

void TextFitTest::SkinSizesTextsFromTheDesktopFont() {
    QFETCH(QString, skin);
    QFETCH(qreal, desktopPoints);
    QTEST(ResolveFontSizes(skin, desktopPoints), "resolved");
}

QTEST_MAIN(TextFitTest)
#include "TextFitTest.moc"
