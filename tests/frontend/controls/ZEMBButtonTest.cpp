/*
 * Exercises TZEMBButton through Qt Test data tables covering properties read by name, a state
 * machine driven by synthetic mouse and key events, button groups, the glyph bitmap on show,
 * CalcButtonLayout's arithmetic, sizing and the painted face. Most tests put the button on a
 * TWindow, whose red and blue picture makes transparent pixels and offsets visible. They show the
 * window, then compare state, QSignalSpy counts or grabbed pixels written as colour letters. TUser
 * turns step names into events at a remembered pointer position. Solid per-kind colours let one
 * grabbed pixel name the bitmap on show.
 */
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "PixelArt.h"
#include "ZEMBButton.h"

namespace {

using TState = TZEMBButton::TButtonState;

/// Returns a solid image of size in colour.
QImage Solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

/// Returns the colour a glyph-choice bitmap of kind is filled with.
QColor KindColor(TBitmapKind kind) {
    // Hue steps of 40 give kinds 0 to 7 the hues 0 to 280, each distinct and below 360, so
    // KindOfColor can tell them apart by exact RGB.
    return QColor::fromHsv(int(kind) * 40, 255, 220);
}

/// Returns the name of the glyph-choice bitmap whose colour is color, "none" for any other.
QString KindOfColor(QColor color) {
    // NAMES is indexed by the kind's value, so its order has to follow TBitmapKind. A pixel that
    // matches no kind, such as the window showing through, gives "none".
    static constexpr const char* NAMES[] = {"Up",   "UpAndHot", "UpAndFocused",   "Disabled",
                                            "Down", "StayDown", "StayDownAndHot", "StayDownAndFocused"};
    for (int kind = 0; kind < bkCount; ++kind) {
        if (KindColor(TBitmapKind(kind)).rgb() == color.rgb()) return NAMES[kind];
    }
    return "none";
}

/// Returns the kind named name.
TBitmapKind KindNamed(const QString& name) {
    // The order is the same as NAMES in KindOfColor. indexOf gives -1 for a name not in the list,
    // and that -1 is cast to the kind type unchecked.
    const QStringList names{"Up",   "UpAndHot", "UpAndFocused",   "Disabled",
                            "Down", "StayDown", "StayDownAndHot", "StayDownAndFocused"};
    return TBitmapKind(names.indexOf(name));
}

/// Returns the short name of a visual state: up, disabled, down or staydown.
QString StateName(TState state) {
    // valueToKey gives the enumerator's name, and mid(2) drops its two-letter prefix, so bsDown
    // becomes "down". The stateMachine scripts compare against these short names.
    return QString(QMetaEnum::fromType<TState>().valueToKey(state)).mid(2).toLower();
}

/// Sends a mouse event of type with button at pos to widget.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
    // A release reports no buttons held, since the button it releases is no longer down. A press
    // or double-click holds the button it changes.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // A move changes no button but still reports the given button as held. TUser's moves therefore
    // act as drags with the left button down, even when no press came first.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), changed, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

/// Sends a key event of type for key to widget.
void SendKey(QWidget* widget, QEvent::Type type, int key, bool autoRepeat = false) {
    // Space carries the text " " as a typed key would; other keys carry no text.
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "", autoRepeat);
    QApplication::sendEvent(widget, &event);
}

/// Plays named steps of user input on a button: press, rpress (right button), release,
/// rrelease, in, out, bottomedge, rightedge (mouse moves), dblclick, spacedown, spaceup,
/// spacerepeat, enter, hover, leave, focus.
class TUser {
  public:
    // The pointer starts at (2, 2), inside any button of at least 3 x 3, so a press or release
    // before any move lands inside.
    explicit TUser(TZEMBButton* button) : FButton(button), FPos(2, 2) {}

    /// Plays step.
    void Play(const QString& step) {
        // Each step is checked on its own, and a name that matches none sends nothing. glyphChoice
        // relies on this when it passes its own steps through. Press and release go to FPos, the
        // last position moved to.
        const QSize size = FButton->size();
        if (step == "press") SendMouse(FButton, QEvent::MouseButtonPress, FPos, Qt::LeftButton);
        if (step == "rpress") SendMouse(FButton, QEvent::MouseButtonPress, FPos, Qt::RightButton);
        if (step == "release") SendMouse(FButton, QEvent::MouseButtonRelease, FPos, Qt::LeftButton);
        if (step == "rrelease") SendMouse(FButton, QEvent::MouseButtonRelease, FPos, Qt::RightButton);
        if (step == "dblclick") SendMouse(FButton, QEvent::MouseButtonDblClick, FPos, Qt::LeftButton);
        if (step == "in") Move(QPoint(2, 2));
        // Five pixels past the right edge, so the pointer is clearly outside.
        if (step == "out") Move(QPoint(size.width() + 5, 2));
        // y equals the height, one row below the last pixel row. The stateMachine rows expect this
        // to count as inside, while the same offset on the right, rightedge, counts as outside.
        if (step == "bottomedge") Move(QPoint(2, size.height()));
        if (step == "rightedge") Move(QPoint(size.width(), 2));
        if (step == "spacedown") SendKey(FButton, QEvent::KeyPress, Qt::Key_Space);
        if (step == "spaceup") SendKey(FButton, QEvent::KeyRelease, Qt::Key_Space);
        // A held space is modelled as a release and press pair, both flagged as auto-repeat. The
        // rows that use it expect neither event to change the state or add a click.
        if (step == "spacerepeat") {
            SendKey(FButton, QEvent::KeyRelease, Qt::Key_Space, true);
            SendKey(FButton, QEvent::KeyPress, Qt::Key_Space, true);
        }
        if (step == "enter") SendKey(FButton, QEvent::KeyPress, Qt::Key_Return);
        // Hover sends only an enter event, with no mouse move, so hot-tracking is checked apart
        // from pressing.
        if (step == "hover") {
            const QPointF pos(FPos);
            QEnterEvent event(pos, pos, FButton->mapToGlobal(pos));
            QApplication::sendEvent(FButton, &event);
        }
        if (step == "leave") {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(FButton, &event);
        }
        if (step == "focus") {
            QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(FButton, &event);
        }
    }

  private:
    // Moving also records the position, so a later press or release lands where the pointer was
    // left.
    void Move(QPoint pos) {
        FPos = pos;
        SendMouse(FButton, QEvent::MouseMove, pos, Qt::LeftButton);
    }

    TZEMBButton* FButton;
    QPoint FPos;
};

/// A top-level window painted red, and blue from (11, 11) on: a control at (10, 10) sees its
/// parent's picture with the right offset when its top row and left column show red.
class TWindow : public QWidget {
  public:
    TWindow() { resize(200, 100); }

  protected:
    // Painted, not a palette colour, so that the controls on it do not inherit it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), PixelColor('r'));
        painter.fillRect(rect().adjusted(11, 11, 0, 0), PixelColor('b'));
    }
};

/// Returns the rows of letters of the button's grabbed face.
QString Face(TZEMBButton& button) {
    return PixelRows(button.grab().toImage());
}

}  // namespace

class TZEMBButtonTest : public QObject {
    Q_OBJECT

  private slots:
    void defaults_data();
    void defaults();
    void setters_data();
    void setters();
    void stateMachine_data();
    void stateMachine();
    void groups_data();
    void groups();
    void glyphChoice_data();
    void glyphChoice();
    void layout_data();
    void layout();
    void fitSize_data();
    void fitSize();
    void fitOnResize();
    void captionRoom_data();
    void captionRoom();
    void face_data();
    void face();
    void downPattern_data();
    void downPattern();
    void derivedDisabledImage_data();
    void derivedDisabledImage();
    void captionColours_data();
    void captionColours();
    void captionDownOffset_data();
    void captionDownOffset();
    void modalResult_data();
    void modalResult();
    void accelerator_data();
    void accelerator();
    void doubleClick_data();
    void doubleClick();
};

// Each row names one property read through the meta-object, so QObject::property returns an
// invalid QVariant unless the property is declared. Enum values are wrapped with fromValue so they
// compare against the registered enum type.
void TZEMBButtonTest::defaults_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("AllowAllUp") << "AllowAllUp" << QVariant(false);
    QTest::newRow("CaptionDownOffset") << "CaptionDownOffset" << QVariant(1);
    QTest::newRow("ModalResult") << "ModalResult" << QVariant(0);
    QTest::newRow("GroupIndex") << "GroupIndex" << QVariant(0);
    QTest::newRow("Down") << "Down" << QVariant(false);
    QTest::newRow("ButtonBorder") << "ButtonBorder" << QVariant::fromValue(TZEMBButton::bbNone);
    QTest::newRow("ShowDownPattern") << "ShowDownPattern" << QVariant(true);
    QTest::newRow("ShowFocus") << "ShowFocus" << QVariant(true);
    QTest::newRow("ButtonSize") << "ButtonSize" << QVariant::fromValue(TZEMBButton::bszButtonToBitmap);
    QTest::newRow("ButtonStyle") << "ButtonStyle" << QVariant::fromValue(TZEMBButton::bsAutoDetect);
    QTest::newRow("Layout") << "Layout" << QVariant::fromValue(TZEMBButton::blGlyphLeft);
    QTest::newRow("Margin") << "Margin" << QVariant(-1);
    QTest::newRow("Spacing") << "Spacing" << QVariant(4);
    QTest::newRow("size") << "size" << QVariant(QSize(80, 30));
}

void TZEMBButtonTest::defaults() {
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    TZEMBButton button;
    // The Color and transparent-colour checks do not depend on the row and are repeated for each
    // row.
    QCOMPARE(button.property(property.toLatin1()), expected);
    QCOMPARE(button.Color(), button.palette().color(QPalette::Button));
    QCOMPARE(button.Bitmaps()->TransparentColor(), QColor(0x80, 0x80, 0x00));
}

// Each row sets one property by name after the group index is set, then reads it back. A margin of
// -2 is expected to be refused, leaving the default -1, while a spacing of -1 is kept.
void TZEMBButtonTest::setters_data() {
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("Margin -2 is ignored") << 0 << "Margin" << QVariant(-2) << QVariant(-1);
    QTest::newRow("Margin 0") << 0 << "Margin" << QVariant(0) << QVariant(0);
    QTest::newRow("Spacing -1 shares out") << 0 << "Spacing" << QVariant(-1) << QVariant(-1);
    QTest::newRow("Down without a group stays up") << 0 << "Down" << QVariant(true) << QVariant(false);
    QTest::newRow("Down within a group") << 1 << "Down" << QVariant(true) << QVariant(true);
}

void TZEMBButtonTest::setters() {
    QFETCH(int, groupIndex);
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    QWidget parent;
    // The button gets a parent because group membership is per parent, as the groups test shows
    // with a group 1 button under another widget.
    TZEMBButton button(&parent);
    button.SetGroupIndex(groupIndex);
    button.setProperty(property.toLatin1(), value);
    QCOMPARE(button.property(property.toLatin1()), expected);
}

// Each script step is written step=state, where state is the StateName expected right after the
// step. The last two columns are Down and the OnClick count once the script has run.
void TZEMBButtonTest::stateMachine_data() {
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("script");  // step=state after the step
    QTest::addColumn<bool>("expectedDown");
    QTest::addColumn<int>("expectedClicks");

    QTest::newRow("click") << 0 << false << false << "press=down release=up" << false << 1;
    // A click needs both the press and the release inside. A release after moving out gives no
    // click, but moving back in before releasing does.
    QTest::newRow("released outside") << 0 << false << false << "press=down out=up release=up" << false << 0;
    QTest::newRow("out and back in") << 0 << false << false << "press=down out=up in=down release=up" << false
                                     << 1;
    QTest::newRow("bottom edge row is inside")
        << 0 << false << false << "press=down bottomedge=down release=up" << false << 1;
    QTest::newRow("right edge column is outside")
        << 0 << false << false << "press=down rightedge=up release=up" << false << 0;
    // The right button is expected to leave the state up and send no click.
    QTest::newRow("right button only focuses")
        << 0 << false << false << "rpress=up rrelease=up" << false << 0;
    QTest::newRow("moving without a press") << 0 << false << false << "out=up in=up release=up" << false << 0;

    // In a group, a released click leaves the button in staydown. A down button that is pressed
    // again stays down unless AllowAllUp is set.
    QTest::newRow("group: goes down") << 1 << false << false << "press=down release=staydown" << true << 1;
    QTest::newRow("group: released outside")
        << 1 << false << false << "press=down out=up release=up" << false << 0;
    QTest::newRow("group: down stays down")
        << 1 << false << true << "press=staydown release=staydown" << true << 1;
    QTest::newRow("group: down, moved out")
        << 1 << false << true << "press=staydown out=staydown release=staydown" << true << 0;
    QTest::newRow("group: AllowAllUp lets it up")
        << 1 << true << true << "press=staydown release=up" << false << 1;

    // Space behaves like the left button: down on press, a click on release, and auto-repeats in
    // between add nothing.
    QTest::newRow("space") << 0 << false << false << "spacedown=down spaceup=up" << false << 1;
    QTest::newRow("space held: one click")
        << 0 << false << false << "spacedown=down spacerepeat=down spacerepeat=down spaceup=up" << false << 1;
    QTest::newRow("group: space") << 1 << false << false << "spacedown=down spaceup=staydown" << true << 1;
    QTest::newRow("group: space on a down button")
        << 1 << false << true << "spacedown=staydown spaceup=staydown" << true << 1;
    QTest::newRow("group: space, AllowAllUp")
        << 1 << true << true << "spacedown=staydown spaceup=up" << false << 1;
    // Return is expected to click and leave the state up, and in a group it does not make the
    // button stay down.
    QTest::newRow("enter clicks") << 0 << false << false << "enter=up" << false << 1;
    QTest::newRow("group: enter only clicks") << 1 << false << false << "enter=up" << false << 1;
}

void TZEMBButtonTest::stateMachine() {
    QFETCH(int, groupIndex);
    QFETCH(bool, allowAllUp);
    QFETCH(bool, down);
    QFETCH(QString, script);
    QFETCH(bool, expectedDown);
    QFETCH(int, expectedClicks);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    button->SetGroupIndex(groupIndex);
    button->SetAllowAllUp(allowAllUp);
    // Group index and AllowAllUp are set before Down, since Down on a button outside a group is
    // expected to stay false.
    button->SetDown(down);
    window.show();
    QSignalSpy clicks(button, &TZEMBButton::OnClick);
    TUser user(button);
    for (const QString& step : script.split(' ')) {
        const QStringList parts = step.split('=');
        user.Play(parts[0]);
        // Checking after every step names the first step whose state differs, and the state it
        // gave.
        QVERIFY2(StateName(button->State()) == parts[1],
                 qPrintable(step + " gave " + StateName(button->State())));
    }
    QCOMPARE(button->Down(), expectedDown);
    QCOMPARE(clicks.count(), expectedClicks);
}

// Each step is an action name followed by one digit, the button it acts on. The expected strings
// hold one 0 or 1 per button, 0 to 4 in order. AllowAllUp set on one member is expected on every
// button of its group under the same parent, so all0 gives 11100.
void TZEMBButtonTest::groups_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expectedDown");        // buttons 0 to 4
    QTest::addColumn<QString>("expectedAllowAllUp");  // buttons 0 to 4
    // Buttons 0, 1 and 2 form group 1; 3 is in group 2 beside them; 4 is in group 1 under
    // another parent.
    QTest::newRow("pressing the second releases the first") << "click0 click1"
                                                            << "01000"
                                                            << "00000";
    QTest::newRow("pressing it again leaves it down") << "click1 click1"
                                                      << "01000"
                                                      << "00000";
    // all0 lets the group go all up, so button 1, clicked down, comes up on the second click.
    QTest::newRow("AllowAllUp: pressing again releases it") << "all0 click1 click1"
                                                            << "00000"
                                                            << "11100";
    QTest::newRow("setting Down releases the others") << "down0 down2"
                                                      << "00100"
                                                      << "00000";
    // Without AllowAllUp, SetDown(false) on the only down member is expected to leave it down.
    QTest::newRow("setting a down button up is refused") << "down0 up0"
                                                         << "10000"
                                                         << "00000";
    QTest::newRow("AllowAllUp: setting it up") << "all0 down0 up0"
                                               << "00000"
                                               << "11100";
    QTest::newRow("AllowAllUp cleared for the group") << "all0 none1"
                                                      << "00000"
                                                      << "00000";
    QTest::newRow("other groups and parents left alone") << "down3 down4 click0"
                                                         << "10011"
                                                         << "00000";
    QTest::newRow("space within the group") << "click0 space1"
                                            << "01000"
                                            << "00000";
    // Button 3 is down in group 2. Joining group 1 keeps it down and releases button 0.
    QTest::newRow("a down button joining releases the down member") << "down0 down3 join3"
                                                                    << "00010"
                                                                    << "00000";
    // Button 3's AllowAllUp is false when it joins, and the group's true values are expected to
    // give way to it.
    QTest::newRow("a joining button hands over its AllowAllUp") << "all0 join3"
                                                                << "00000"
                                                                << "00000";
    // After leaving, button 1 is expected to stay down, and clicking button 0 leaves it alone.
    QTest::newRow("leaving the group") << "down1 leave1 click0"
                                       << "11000"
                                       << "00000";
    QTest::newRow("released outside: the down member stays down") << "click0 outside1"
                                                                  << "10000"
                                                                  << "00000";
    // Turning AllowAllUp on spreads it to the group but does not lift the down member.
    QTest::newRow("AllowAllUp set by another member: still down") << "down0 all1"
                                                                  << "10000"
                                                                  << "11100";
}

void TZEMBButtonTest::groups() {
    QFETCH(QString, script);
    QFETCH(QString, expectedDown);
    QFETCH(QString, expectedAllowAllUp);
    TWindow window;
    auto* other = new QWidget(&window);
    QList<TZEMBButton*> buttons;
    for (int i = 0; i < 5; ++i) {
        buttons << new TZEMBButton(i == 4 ? other : &window);
        buttons.last()->SetGroupIndex(i == 3 ? 2 : 1);
    }
    window.show();
    for (const QString& step : script.split(' ')) {
        // step.back() is the last character, the button's index, and chopped(1) leaves the action,
        // so indexes are single digits.
        TZEMBButton* button = buttons[step.back().digitValue()];
        const QString action = step.chopped(1);
        TUser user(button);
        if (action == "click") {
            user.Play("press");
            user.Play("release");
        }
        if (action == "outside") {
            // A press, a move out past the right edge and a release there is expected to give no
            // click.
            for (const char* move : {"press", "out", "release"}) user.Play(move);
        }
        if (action == "space") {
            user.Play("spacedown");
            user.Play("spaceup");
        }
        if (action == "down") button->SetDown(true);
        if (action == "up") button->SetDown(false);
        if (action == "all") button->SetAllowAllUp(true);
        if (action == "none") button->SetAllowAllUp(false);
        if (action == "join") button->SetGroupIndex(1);
        if (action == "leave") button->SetGroupIndex(0);
    }
    QString down, allowAllUp;
    for (const TZEMBButton* button : buttons) {
        down += button->Down() ? '1' : '0';
        allowAllUp += button->AllowAllUp() ? '1' : '0';
    }
    QCOMPARE(down, expectedDown);
    QCOMPARE(allowAllUp, expectedAllowAllUp);
}

// Each row names the kinds of bitmap that are set and the steps to play. Expected is the kind
// whose colour is at the face's centre, or none. The rows cover the order of choice: hot before
// focused, StayDown falling back to Down and then Up, Disabled used on its own, and nothing drawn
// without Up.
void TZEMBButtonTest::glyphChoice_data() {
    QTest::addColumn<QString>("bitmaps");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");  // the bitmap on show
    QTest::newRow("up") << "Up UpAndHot UpAndFocused"
                        << ""
                        << "Up";
    QTest::newRow("hot") << "Up UpAndHot UpAndFocused"
                         << "hover"
                         << "UpAndHot";
    QTest::newRow("hot no more") << "Up UpAndHot"
                                 << "hover leave"
                                 << "Up";
    QTest::newRow("hot wins over focused") << "Up UpAndHot UpAndFocused"
                                           << "focus hover"
                                           << "UpAndHot";
    QTest::newRow("focused") << "Up UpAndFocused"
                             << "focus"
                             << "UpAndFocused";
    QTest::newRow("focused, ShowFocus off") << "Up UpAndFocused"
                                            << "nofocuslook focus"
                                            << "Up";
    QTest::newRow("Up and Down only: hot") << "Up Down"
                                           << "hover"
                                           << "Up";
    QTest::newRow("Up and Down only: focused") << "Up Down"
                                               << "focus"
                                               << "Up";
    QTest::newRow("Up and Down only: pressed") << "Up Down"
                                               << "press"
                                               << "Down";
    QTest::newRow("Up and Down only: pressed, moved out") << "Up Down"
                                                          << "press out"
                                                          << "Up";
    QTest::newRow("pressed without Down") << "Up"
                                          << "press"
                                          << "Up";
    QTest::newRow("stay-down") << "Up Down StayDown"
                               << "groupdown"
                               << "StayDown";
    QTest::newRow("stay-down without StayDown") << "Up Down"
                                                << "groupdown"
                                                << "Down";
    QTest::newRow("stay-down with Up only") << "Up"
                                            << "groupdown"
                                            << "Up";
    QTest::newRow("stay-down hot") << "Up StayDown StayDownAndHot StayDownAndFocused"
                                   << "groupdown focus hover"
                                   << "StayDownAndHot";
    QTest::newRow("stay-down focused") << "Up StayDown StayDownAndFocused"
                                       << "groupdown focus"
                                       << "StayDownAndFocused";
    QTest::newRow("stay-down focused, ShowFocus off") << "Up StayDown StayDownAndFocused"
                                                      << "nofocuslook groupdown focus"
                                                      << "StayDown";
    QTest::newRow("disabled") << "Up Disabled"
                              << "disable"
                              << "Disabled";
    QTest::newRow("disabled with Disabled only") << "Disabled"
                                                 << "disable"
                                                 << "Disabled";
    QTest::newRow("no Up: nothing drawn") << "UpAndHot Down"
                                          << "hover"
                                          << "none";
    QTest::newRow("enabled again while down") << "Up StayDown"
                                              << "groupdown disable enable"
                                              << "StayDown";
}

void TZEMBButtonTest::glyphChoice() {
    QFETCH(QString, bitmaps);
    QFETCH(QString, script);
    QFETCH(QString, expected);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    // Stretching the 4 x 4 bitmaps over a 20 x 10 face puts the sampled pixel (10, 5) inside
    // whatever bitmap is drawn.
    button->SetButtonSize(TZEMBButton::bszStretchToButton);
    button->resize(20, 10);
    for (const QString& name : bitmaps.split(' ')) {
        button->Bitmaps()->SetBitmap(KindNamed(name), Solid(QSize(4, 4), KindColor(KindNamed(name))));
    }
    window.show();
    TUser user(button);
    // SkipEmptyParts turns an empty script into no steps rather than one empty step. Steps handled
    // here are also passed to Play, which ignores names it does not know, while focus, hover and
    // press are left to Play.
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        if (step == "nofocuslook") button->SetShowFocus(false);
        if (step == "groupdown") {
            // Down sticks only for a grouped button, so the group is set first.
            button->SetGroupIndex(1);
            button->SetDown(true);
        }
        if (step == "disable" || step == "enable") {
            button->setEnabled(step == "enable");
            button->grab();  // the state follows Enabled when painted
        }
        user.Play(step);
    }
    QCOMPARE(KindOfColor(button->grab().toImage().pixelColor(10, 5)), expected);
}

// CalcButtonLayout is checked on its own: sizes, layout, margin and spacing go in, and the
// top-left corners of glyph and caption come out. With margin -1 the content is centred. In the
// left row, 20 + 4 + 30 = 54 wide in 100 gives x 23 for the glyph and 23 + 20 + 4 = 47 for the
// caption. Heights of 10 and 12 in 40 give y 15 and 14.
void TZEMBButtonTest::layout_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("glyph");
    QTest::addColumn<QSize>("caption");
    QTest::addColumn<TZEMBButton::TButtonLayout>("layout");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QPoint>("expectedGlyph");
    QTest::addColumn<QPoint>("expectedCaption");
    const QSize client(100, 40), glyph(20, 10), caption(30, 12);
    QTest::newRow("left") << client << glyph << caption << TZEMBButton::blGlyphLeft << -1 << 4
                          << QPoint(23, 15) << QPoint(47, 14);
    QTest::newRow("right") << client << glyph << caption << TZEMBButton::blGlyphRight << -1 << 4
                           << QPoint(57, 15) << QPoint(23, 14);
    // Top and bottom stack along y the same way: 10 + 4 + 12 = 26 in 60 gives y 17, and the
    // caption sits at 17 + 10 + 4 = 31.
    QTest::newRow("top") << QSize(100, 60) << glyph << caption << TZEMBButton::blGlyphTop << -1 << 4
                         << QPoint(40, 17) << QPoint(35, 31);
    QTest::newRow("bottom") << QSize(100, 60) << glyph << caption << TZEMBButton::blGlyphBottom << -1 << 4
                            << QPoint(40, 33) << QPoint(35, 17);
    // With margin and spacing both -1, the free width 100 - 50 = 50 is split in three, 16 each
    // after truncation. The glyph is at 16 and the caption at 16 + 20 + 16 = 52.
    QTest::newRow("margin and spacing shared in thirds")
        << client << glyph << caption << TZEMBButton::blGlyphLeft << -1 << -1 << QPoint(16, 15)
        << QPoint(52, 14);
    // A fixed margin of 5 puts the glyph at 5, and spacing takes half of what is left, (100 - 5 -
    // 50) / 2 = 22. The caption is then at 5 + 20 + 22 = 47.
    QTest::newRow("spacing shares what the margin leaves")
        << client << glyph << caption << TZEMBButton::blGlyphLeft << 5 << -1 << QPoint(5, 15)
        << QPoint(47, 14);
    // With the glyph on the right and margin 5, the glyph is at 100 - 5 - 20 = 75 and the caption
    // 4 before it, at 75 - 4 - 30 = 41.
    QTest::newRow("fixed margin and spacing") << client << glyph << caption << TZEMBButton::blGlyphRight << 5
                                              << 4 << QPoint(75, 15) << QPoint(41, 14);
    // A zero-sized glyph takes no spacing, so the caption is centred alone at (100 - 30) / 2 = 35.
    // The empty glyph gets the caption's x and the vertical middle, 20.
    QTest::newRow("no glyph: no spacing") << client << QSize(0, 0) << caption << TZEMBButton::blGlyphLeft
                                          << -1 << 4 << QPoint(35, 20) << QPoint(35, 14);
    // Without a caption the glyph is centred at (100 - 20) / 2 = 40 rather than split into thirds,
    // and the empty caption follows at x 60, y 20.
    QTest::newRow("no caption: centred, not in thirds")
        << client << glyph << QSize(0, 0) << TZEMBButton::blGlyphLeft << -1 << -1 << QPoint(40, 15)
        << QPoint(60, 20);
    QTest::newRow("odd sizes truncate")
        << QSize(21, 11) << QSize(0, 0) << QSize(7, 5) << TZEMBButton::blGlyphLeft << -1 << 4 << QPoint(7, 5)
        << QPoint(7, 3);
    // The free width 10 - 23 = -13 divided by 3 truncates toward zero to -4, not -5. The glyph is
    // at -4 and the caption at -4 + 20 - 4 = 12.
    QTest::newRow("negative thirds truncate toward zero")
        << QSize(10, 10) << QSize(20, 4) << QSize(3, 4) << TZEMBButton::blGlyphLeft << -1 << -1
        << QPoint(-4, 3) << QPoint(12, 3);
    // Content larger than the face goes negative: (20 - 31) / 2 truncates to -5, and (10 - 12) / 2
    // to -1.
    QTest::newRow("caption wider than the face")
        << QSize(20, 10) << QSize(0, 0) << QSize(31, 12) << TZEMBButton::blGlyphLeft << -1 << 4
        << QPoint(-5, 5) << QPoint(-5, -1);
}

void TZEMBButtonTest::layout() {
    QFETCH(QSize, client);
    QFETCH(QSize, glyph);
    QFETCH(QSize, caption);
    QFETCH(TZEMBButton::TButtonLayout, layout);
    QFETCH(int, margin);
    QFETCH(int, spacing);
    QFETCH(QPoint, expectedGlyph);
    QFETCH(QPoint, expectedCaption);
    const TButtonLayoutRects rects = CalcButtonLayout(client, glyph, caption, layout, margin, spacing);
    QCOMPARE(rects.glyph, QRect(expectedGlyph, glyph));
    QCOMPARE(rects.caption, QRect(expectedCaption, caption));
}

// With bszButtonToBitmap, a 100 x 40 Up bitmap sizes the button to the bitmap plus the border on
// each side. The border is 1 for single, 2 for the button border in the new or automatic style,
// and 3 in the old style, so 100 + 2 × 3 = 106. The other size modes keep 80 x 30.
void TZEMBButtonTest::fitSize_data() {
    QTest::addColumn<TZEMBButton::TBtnSize>("sizeMode");
    QTest::addColumn<TZEMBButton::TButtonBorder>("border");
    QTest::addColumn<TZEMBButton::TButtonStyle>("style");
    QTest::addColumn<bool>("bitmapFirst");
    QTest::addColumn<QSize>("expected");
    const auto fit = TZEMBButton::bszButtonToBitmap;
    QTest::newRow("no border") << fit << TZEMBButton::bbNone << TZEMBButton::bsAutoDetect << false
                               << QSize(100, 40);
    QTest::newRow("single") << fit << TZEMBButton::bbSingle << TZEMBButton::bsAutoDetect << false
                            << QSize(102, 42);
    QTest::newRow("button, automatic style")
        << fit << TZEMBButton::bbButton << TZEMBButton::bsAutoDetect << false << QSize(104, 44);
    QTest::newRow("button, new style")
        << fit << TZEMBButton::bbButton << TZEMBButton::bsNew << false << QSize(104, 44);
    QTest::newRow("button, old style")
        << fit << TZEMBButton::bbButton << TZEMBButton::bsWin31 << false << QSize(106, 46);
    QTest::newRow("border set after the bitmap")
        << fit << TZEMBButton::bbButton << TZEMBButton::bsWin31 << true << QSize(106, 46);
    QTest::newRow("stretched keeps its size") << TZEMBButton::bszStretchToButton << TZEMBButton::bbSingle
                                              << TZEMBButton::bsAutoDetect << false << QSize(80, 30);
    QTest::newRow("neither keeps its size") << TZEMBButton::bszNeither << TZEMBButton::bbSingle
                                            << TZEMBButton::bsAutoDetect << true << QSize(80, 30);
}

void TZEMBButtonTest::fitSize() {
    QFETCH(TZEMBButton::TBtnSize, sizeMode);
    QFETCH(TZEMBButton::TButtonBorder, border);
    QFETCH(TZEMBButton::TButtonStyle, style);
    QFETCH(bool, bitmapFirst);
    QFETCH(QSize, expected);
    TZEMBButton button;
    button.SetButtonSize(sizeMode);
    // bitmapFirst sets the bitmap before or after the style and border, and the same fitted size
    // is expected either way.
    if (bitmapFirst) button.Bitmaps()->SetUp(Solid(QSize(100, 40), Qt::blue));
    button.SetButtonStyle(style);
    button.SetButtonBorder(border);
    if (!bitmapFirst) button.Bitmaps()->SetUp(Solid(QSize(100, 40), Qt::blue));
    QCOMPARE(button.size(), expected);
    // sizeHint follows the fitted size only when fitting to the bitmap; otherwise it stays at the
    // default.
    QCOMPARE(button.sizeHint(), sizeMode == TZEMBButton::bszButtonToBitmap ? expected : QSize(80, 30));
}

// beyondCaption is the room the hint adds to the caption's text size, and the hint is never below
// 80 x 30. With margin -1 the caption is centred and 12 is added each way, while a left margin of
// 54 raises the width term to 60.
void TZEMBButtonTest::captionRoom_data() {
    QTest::addColumn<TZEMBButton::TButtonLayout>("layout");
    QTest::addColumn<int>("margin");
    QTest::addColumn<TZEMBButton::TButtonBorder>("border");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("beyondCaption");  // room the hint keeps beside and above the caption
    const QString longCaption = QStringLiteral("A caption much longer than the button");
    QTest::newRow("no caption keeps the default")
        << TZEMBButton::blGlyphLeft << 54 << TZEMBButton::bbNone << QString() << QSize(0, 0);
    QTest::newRow("centred") << TZEMBButton::blGlyphLeft << -1 << TZEMBButton::bbNone << longCaption << QSize(12, 12);
    QTest::newRow("after a left margin") << TZEMBButton::blGlyphLeft << 54 << TZEMBButton::bbNone << longCaption
                                         << QSize(60, 12);
    QTest::newRow("below a top margin, framed")
        << TZEMBButton::blGlyphTop << 56 << TZEMBButton::bbSingle << QStringLiteral("Batch &Repair and more text")
        << QSize(14, 64);
}

void TZEMBButtonTest::captionRoom() {
    QFETCH(TZEMBButton::TButtonLayout, layout);
    QFETCH(int, margin);
    QFETCH(TZEMBButton::TButtonBorder, border);
    QFETCH(QString, caption);
    QFETCH(QSize, beyondCaption);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    button->SetButtonSize(TZEMBButton::bszStretchToButton);
    button->SetButtonBorder(border);
    button->SetLayout(layout);
    button->SetMargin(margin);
    button->SetCaption(caption);
    // TextShowMnemonic measures the caption as drawn, with & marking an accelerator instead of
    // taking space.
    const QSize captionSize = button->fontMetrics().size(Qt::TextShowMnemonic, caption);
    // Never smaller than the default size.
    QCOMPARE(button->sizeHint(), QSize(80, 30).expandedTo(captionSize + beyondCaption));
    if (caption.isEmpty()) return;
    // Given the room it asks for, the button draws its whole caption on its face; not otherwise.
    button->resize(button->sizeHint());
    QVERIFY(button->FaceRect().contains(button->CaptionRect()));
    button->resize(80, 30);
    QVERIFY(!button->FaceRect().contains(button->CaptionRect()));
}

// With an Up bitmap and the default bszButtonToBitmap, a resize is expected to snap back to the
// bitmap plus the single border, 102 x 42. Once the Up bitmap is cleared, the same resize is kept.
void TZEMBButtonTest::fitOnResize() {
    TWindow window;
    auto* button = new TZEMBButton(&window);
    button->SetButtonBorder(TZEMBButton::bbSingle);
    button->Bitmaps()->SetUp(Solid(QSize(100, 40), Qt::blue));
    window.show();
    button->resize(300, 300);
    QCOMPARE(button->size(), QSize(102, 42));
    button->Bitmaps()->SetUp(QImage());
    button->resize(300, 300);
    QCOMPARE(button->size(), QSize(300, 300));
}

// Each row builds the face from an Up bitmap in letters, with olive transparent. With no border,
// olive shows the window: the button's (0, 0) is window (10, 10), which is red, and (1, 1) is
// window (11, 11), the first blue pixel.
void TZEMBButtonTest::face_data() {
    QTest::addColumn<TZEMBButton::TButtonBorder>("border");
    QTest::addColumn<TZEMBButton::TBtnSize>("sizeMode");
    QTest::addColumn<QSize>("size");  // when not fitted to the bitmap
    QTest::addColumn<int>("margin");
    QTest::addColumn<QString>("up");
    QTest::addColumn<bool>("grabParent");
    QTest::addColumn<QString>("expected");
    // The button lies at (10, 10) on the red and blue window; its Color is green.
    const auto none = TZEMBButton::bbNone;
    const auto fit = TZEMBButton::bszButtonToBitmap;
    QTest::newRow("olive shows the parent")
        << none << fit << QSize() << -1 << "ooww/ooww" << false << "rrww/rbww";
    QTest::newRow("olive shows the parent in the parent's grab")
        << none << fit << QSize() << -1 << "ooww/ooww" << true << "rrww/rbww";
    // With a frame, the olive pixels show Color instead of the window. A black frame surrounds the
    // 4 x 2 bitmap, making the button 6 x 4.
    QTest::newRow("single border: Color behind the bitmap")
        << TZEMBButton::bbSingle << fit << QSize() << -1 << "ooww/ooww" << false
        << "kkkkkk/kggwwk/kggwwk/kkkkkk";
    // Two columns stretched over 8 give each bitmap pixel 4 columns, and the olive half shows the
    // window.
    QTest::newRow("stretched over the face") << none << TZEMBButton::bszStretchToButton << QSize(8, 2) << -1
                                             << "ow/ow" << false << "rrrrwwww/rbbbwwww";
    // Tiled over a width of 5, the pattern repeats from the left, so the last column shows the
    // bitmap's first column again.
    QTest::newRow("tiled over the face")
        << none << TZEMBButton::bszTileToButton << QSize(5, 2) << -1 << "ow/wo" << false << "rwrwr/wbwbw";
    // The bitmap is centred at ((8 - 2) / 2, (4 - 2) / 2) = (3, 1), and the rest of the face shows
    // the window.
    QTest::newRow("own size, centred") << none << TZEMBButton::bszNeither << QSize(8, 4) << -1 << "ww/ww"
                                       << false << "rrrrrrrr/rbbwwbbb/rbbwwbbb/rbbbbbbb";
    // Margin 1 moves the bitmap to x 1, while it stays centred vertically at y 1.
    QTest::newRow("own size, margin 1") << none << TZEMBButton::bszNeither << QSize(8, 4) << 1 << "kw/wk"
                                        << false << "rrrrrrrr/rkwbbbbb/rwkbbbbb/rbbbbbbb";
}

void TZEMBButtonTest::face() {
    QFETCH(TZEMBButton::TButtonBorder, border);
    QFETCH(TZEMBButton::TBtnSize, sizeMode);
    QFETCH(QSize, size);
    QFETCH(int, margin);
    QFETCH(QString, up);
    QFETCH(bool, grabParent);
    QFETCH(QString, expected);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    button->move(10, 10);
    button->SetColor(PixelColor('g'));
    button->SetButtonBorder(border);
    button->SetButtonSize(sizeMode);
    button->SetMargin(margin);
    button->Bitmaps()->SetUp(PixelArt(up));
    if (size.isValid()) button->resize(size);
    window.show();
    // grabParent reads the same area from the window's render instead of the button's own, and
    // both paths are expected to show the parent behind olive pixels.
    const QImage image = grabParent ? window.grab(button->geometry()).toImage() : button->grab().toImage();
    QCOMPARE(PixelRows(image), expected);
}

// Up, the inside of the frame is Color. In stay-down, a white and green check covers the top-left
// 6 x 4, the top and left frame lines included, with Color below and to the right of it. Without
// the pattern that area takes Color, and in the old style the check fills the whole button.
void TZEMBButtonTest::downPattern_data() {
    QTest::addColumn<TZEMBButton::TButtonStyle>("style");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("showPattern");
    QTest::addColumn<QString>("expected");
    // An 8 x 6 button with a single border and no bitmap; button face green, Color blue.
    QTest::newRow("up: Color inside the frame")
        << TZEMBButton::bsNew << false << true << "kkkkkkkk/kbbbbbbk/kbbbbbbk/kbbbbbbk/kbbbbbbk/kkkkkkkk";
    QTest::newRow("stay-down: checked pattern")
        << TZEMBButton::bsNew << true << true << "wgwgwgkk/gwgwgwbk/wgwgwgbk/gwgwgwbk/kbbbbbbk/kkkkkkkk";
    QTest::newRow("stay-down without the pattern: Color")
        << TZEMBButton::bsNew << true << false << "bbbbbbkk/bbbbbbbk/bbbbbbbk/bbbbbbbk/kbbbbbbk/kkkkkkkk";
    QTest::newRow("stay-down, old style: wider bevel")
        << TZEMBButton::bsWin31 << true << true << "wgwgwgwg/gwgwgwgw/wgwgwgwg/gwgwgwgw/wgwgwgwg/gwgwgwgw";
}

void TZEMBButtonTest::downPattern() {
    QFETCH(TZEMBButton::TButtonStyle, style);
    QFETCH(bool, down);
    QFETCH(bool, showPattern);
    QFETCH(QString, expected);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, PixelColor('g'));
    button->setPalette(palette);
    button->SetColor(PixelColor('b'));
    button->SetButtonBorder(TZEMBButton::bbSingle);
    button->SetButtonStyle(style);
    button->SetShowDownPattern(showPattern);
    // The group makes SetDown stick, which gives the staydown state that the pattern belongs to.
    button->SetGroupIndex(1);
    button->SetDown(down);
    button->resize(8, 6);
    window.show();
    QCOMPARE(Face(*button), expected);
}

// With no Disabled bitmap, a disabled button is expected to derive one from Up. Each black pixel
// becomes the Dark colour, and a white copy shifted by (1, 1) shows where it is not covered; other
// pixels show the button face. Black at (1, 1) to (2, 2) leaves white at (3, 2), (2, 3) and (3,
// 3).
void TZEMBButtonTest::derivedDisabledImage_data() {
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("disabled");
    QTest::addColumn<QString>("expected");
    // Button face green, shadow blue.
    QTest::newRow("embossed from Up's black pixels") << "rrrrr/rkkrr/rkkrr/rrrrr/rrrrr"
                                                     << ""
                                                     << "ggggg/gbbgg/gbbwg/ggwwg/ggggg";
    // Highlights shifted past the bitmap's edge are dropped, so black at (4, 0), (0, 4) and (1, 4)
    // gets no white.
    QTest::newRow("highlight cut at the edge") << "rrrrk/rrrrr/rrrrr/rrrrr/kkrrr"
                                               << ""
                                               << "ggggb/ggggg/ggggg/ggggg/bbggg";
    // A Disabled bitmap is drawn as it is, with its olive showing the window's red, and Up is not
    // used.
    QTest::newRow("Disabled bitmap wins") << "rrrrr/rkkrr/rkkrr/rrrrr/rrrrr"
                                          << "ooooo/ooooo/kkkkk/kkkkk/kkkkk"
                                          << "rrrrr/rrrrr/kkkkk/kkkkk/kkkkk";
}

void TZEMBButtonTest::derivedDisabledImage() {
    QFETCH(QString, up);
    QFETCH(QString, disabled);
    QFETCH(QString, expected);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, PixelColor('g'));
    palette.setColor(QPalette::Dark, PixelColor('b'));
    button->setPalette(palette);
    button->Bitmaps()->SetUp(PixelArt(up));
    if (!disabled.isEmpty()) button->Bitmaps()->SetDisabled(PixelArt(disabled));
    button->setEnabled(false);
    window.show();
    QCOMPARE(Face(*button), expected);
}

// An enabled caption is expected in the palette's text colour alone, and a disabled one in white
// and grey with no black.
void TZEMBButtonTest::captionColours_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QList<QColor>>("present");
    QTest::addColumn<QList<QColor>>("absent");
    const QColor text(0, 0, 0), white(255, 255, 255), grey(0x80, 0x80, 0x80);
    QTest::newRow("enabled: text colour") << true << QList<QColor>{text} << QList<QColor>{white, grey};
    QTest::newRow("disabled: white and grey") << false << QList<QColor>{white, grey} << QList<QColor>{text};
}

void TZEMBButtonTest::captionColours() {
    QFETCH(bool, enabled);
    QFETCH(QList<QColor>, present);
    QFETCH(QList<QColor>, absent);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    QFont font = button->font();
    // Without antialiasing, glyphs use only exact colours, so the set of colours can be checked
    // for both presence and absence.
    font.setStyleStrategy(QFont::NoAntialias);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    button->setPalette(palette);
    // A blue Color keeps the background distinct from black, white and grey.
    button->SetColor(PixelColor('b'));
    button->SetButtonBorder(TZEMBButton::bbSingle);
    button->SetShowFocus(false);
    button->SetCaption("MMMM");
    button->setEnabled(enabled);
    window.show();
    const QImage image = button->grab().toImage();
    QSet<QRgb> colours;
    // The scan starts at 1 and stops one short of each edge to skip the single border. RGB_MASK
    // drops alpha, so colours compare by RGB alone.
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < image.width() - 1; ++x) colours.insert(image.pixel(x, y) & RGB_MASK);
    }
    for (const QColor& colour : present)
        QVERIFY2(colours.contains(colour.rgb() & RGB_MASK), qPrintable(colour.name()));
    for (const QColor& colour : absent)
        QVERIFY2(!colours.contains(colour.rgb() & RGB_MASK), qPrintable(colour.name()));
}

void TZEMBButtonTest::captionDownOffset_data() {
    QTest::addColumn<int>("offset");
    QTest::newRow("default 1") << 1;
    QTest::newRow("3") << 3;
    QTest::newRow("0") << 0;
}

// The ink box is the bounding rectangle of dark pixels (gray below 128) inside the border. Black
// text on a white Color makes only the caption dark. Pressing must shift the box by the offset on
// both axes, and an offset of 0 leaves it in place.
void TZEMBButtonTest::captionDownOffset() {
    QFETCH(int, offset);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    QPalette palette = button->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    button->setPalette(palette);
    button->SetColor(Qt::white);
    button->SetButtonBorder(TZEMBButton::bbSingle);
    button->SetShowFocus(false);
    button->SetCaption("Go");
    button->SetCaptionDownOffset(offset);
    window.show();
    const auto inkBox = [button] {
        const QImage image = button->grab().toImage();
        QRect box;
        for (int y = 1; y < image.height() - 1; ++y) {
            for (int x = 1; x < image.width() - 1; ++x) {
                if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    const QRect up = inkBox();
    // A press at (2, 2) with no release keeps the button in bsDown for the second grab.
    TUser(button).Play("press");
    QCOMPARE(button->State(), TZEMBButton::bsDown);
    QCOMPARE(inkBox(), up.translated(offset, offset));
}

// The dialog's result is set to 7 first, so the rows show whether the button or the handler
// changed it. The rows expect ModalResult to reach the dialog before OnClick and to be acted on
// after it. A handler that clears it keeps the dialog open, and one that accepts closes it once,
// with result 1.
void TZEMBButtonTest::modalResult_data() {
    QTest::addColumn<int>("modalResult");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<bool>("expectedVisible");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<int>("expectedFinished");
    QTest::newRow("0 leaves the dialog open") << 0 << "" << true << 0 << 0;
    QTest::newRow("non-zero closes it with that result") << 2 << "" << false << 2 << 1;
    QTest::newRow("the handler clears the result") << 2 << "clear" << true << 0 << 0;
    QTest::newRow("the handler closes it itself") << 0 << "accept" << false << 1 << 1;
    QTest::newRow("the handler's own result wins") << 2 << "accept" << false << 1 << 1;
}

void TZEMBButtonTest::modalResult() {
    QFETCH(int, modalResult);
    QFETCH(QString, handler);
    QFETCH(bool, expectedVisible);
    QFETCH(int, expectedResult);
    QFETCH(int, expectedFinished);
    QDialog dialog;
    auto* button = new TZEMBButton(&dialog);
    button->SetModalResult(modalResult);
    connect(button, &TZEMBButton::OnClick, &dialog, [&dialog, handler] {
        if (handler == "clear") dialog.setResult(0);
        if (handler == "accept") dialog.accept();
    });
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.setResult(7);
    dialog.show();
    TUser user(button);
    user.Play("press");
    user.Play("release");
    QCOMPARE(dialog.isVisible(), expectedVisible);
    QCOMPARE(dialog.result(), expectedResult);
    QCOMPARE(finished.count(), expectedFinished);
}

// Alt plus the letter after & is expected to click an enabled button. The caption is set to &Go
// before each row's caption, so the &Run rows check that Alt+G no longer clicks after the change.
void TZEMBButtonTest::accelerator_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectedClicks");
    QTest::newRow("accelerator clicks") << "&Go" << true << int(Qt::Key_G) << 1;
    QTest::newRow("another letter does not") << "&Go" << true << int(Qt::Key_O) << 0;
    QTest::newRow("disabled") << "&Go" << false << int(Qt::Key_G) << 0;
    QTest::newRow("after the caption changed") << "&Run" << true << int(Qt::Key_R) << 1;
    QTest::newRow("the old accelerator is gone") << "&Run" << true << int(Qt::Key_G) << 0;
    QTest::newRow("no accelerator") << "Go" << true << int(Qt::Key_G) << 0;
}

void TZEMBButtonTest::accelerator() {
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(int, key);
    QFETCH(int, expectedClicks);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    button->SetCaption("&Go");
    button->SetCaption(caption);
    button->setEnabled(enabled);
    QSignalSpy clicks(button, &TZEMBButton::OnClick);
    window.show();
    // Alt shortcuts reach only the active window, so the test waits for activation before sending
    // the key.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(clicks.count(), expectedClicks);
}

// The steps press, release, dblclick, release follow the order of a real double click. OnDblClick
// is expected only when the button is down by the double-click: already down in a group, or put
// down by the first click. An ungrouped button gives none.
void TZEMBButtonTest::doubleClick_data() {
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("expectedDblClicks");
    QTest::newRow("down button") << 1 << true << 1;
    QTest::newRow("group button going down with the first click") << 1 << false << 1;
    QTest::newRow("button that is not down") << 0 << false << 0;
}

void TZEMBButtonTest::doubleClick() {
    QFETCH(int, groupIndex);
    QFETCH(bool, down);
    QFETCH(int, expectedDblClicks);
    TWindow window;
    auto* button = new TZEMBButton(&window);
    button->SetGroupIndex(groupIndex);
    button->SetDown(down);
    window.show();
    QSignalSpy dblClicks(button, &TZEMBButton::OnDblClick);
    TUser user(button);
    for (const char* step : {"press", "release", "dblclick", "release"}) user.Play(step);
    QCOMPARE(dblClicks.count(), expectedDblClicks);
}

QTEST_MAIN(TZEMBButtonTest)
#include "ZEMBButtonTest.moc"
