/*
 * Draws and drives a button with a look of its own: a border style, bitmaps per state held by a
 * TZEMBButtonBitmaps, a caption whose mnemonic is a shortcut, and grouping. Mouse and key events
 * move FState among up, down, stay-down and disabled, and each release goes through FinishPress,
 * which toggles grouped buttons and calls Click. Buttons with the same nonzero group index under
 * one parent act as a set: one going down tells its siblings through NotifyGroup, and a down
 * sibling comes up. Each paint builds the whole picture offscreen (border, down pattern, glyph,
 * caption) and copies it in one draw. CalcButtonLayout places glyph and caption for painting and
 * for the caption rect.
 */
#include "ZEMBButton.h"

#include <algorithm>

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include "TransparentDraw.h"

namespace {

constexpr QRgb WHITE = 0xFFFFFFFF;
// Shared by measuring and drawing the caption, so its measured size matches what is drawn; the &
// marker is hidden and the next letter underlined.
constexpr int CAPTION_FLAGS = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip;
/// Room a caption keeps from the face's edges where no margin is set.
constexpr int CAPTION_PADDING = 6;

/// Returns whether pixel is black, the colour that marks the drawing of a bitmap.
bool IsBlack(QRgb pixel) {
    // Only the colour channels count: alpha is masked off, so a fully transparent black pixel
    // counts as black too.
    return (pixel & RGB_MASK) == 0;
}

/// Draws the old-style panel: black frame with rounded corners, a second frame when focused,
/// then a raised bevel of width 2 or, when sunken, a shadow line at the top and left.
void PaintWin31Panel(QPainter& painter, const QRect& client, bool sunken, bool focusLook,
                     const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    painter.fillRect(client, face);
    QRect inner = client;
    Frame3D(painter, inner, Qt::black, Qt::black, 1);
    // Repaints the four corner pixels in the face colour after the black frame, rounding each
    // corner by one pixel.
    for (const QPoint corner :
         {client.topLeft(), client.topRight(), client.bottomLeft(), client.bottomRight()}) {
        painter.fillRect(QRect(corner, QSize(1, 1)), face);
    }
    // The focus frame sits just inside the black one, so the bevel or shadow drawn next moves one
    // pixel further in.
    if (focusLook) Frame3D(painter, inner, Qt::black, Qt::black, 1);
    if (!sunken) {
        Frame3D(painter, inner, palette.color(QPalette::Light), palette.color(QPalette::Dark), 2);
        return;
    }
    const QColor shadow = palette.color(QPalette::Dark);
    painter.fillRect(QRect(inner.left(), inner.top(), 1, inner.height()), shadow);
    painter.fillRect(QRect(inner.left(), inner.top(), inner.width(), 1), shadow);
}

}  // namespace

TZEMBButtonBitmaps::TZEMBButtonBitmaps(QObject* parent) : QObject(parent) {}

// OnChange reaches the owning button's BitmapsChange, which refits and repaints it.
void TZEMBButtonBitmaps::SetBitmap(TBitmapKind kind, const QImage& image) {
    FBitmaps[kind] = image;
    emit OnChange();
}

// Copies every bitmap and the transparent colour, firing OnChange once for both.
void TZEMBButtonBitmaps::Assign(const TZEMBButtonBitmaps& source) {
    FBitmaps = source.FBitmaps;
    FTransparentColor = source.FTransparentColor;
    emit OnChange();
}

void TZEMBButtonBitmaps::SetTransparentColor(QColor color) {
    if (color == FTransparentColor) return;
    FTransparentColor = color;
    emit OnChange();
}

TZEMBButton::TZEMBButton(QWidget* parent)
    : QWidget(parent), FBitmaps(new TZEMBButtonBitmaps(this)), FColor(palette().color(QPalette::Button)) {
    // Every paint covers the whole control, the parent's picture included where it shows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // 80 by 30 is also the least size sizeHint gives when the button is not fitted to a bitmap.
    resize(80, 30);
    connect(FBitmaps, &TZEMBButtonBitmaps::OnChange, this, &TZEMBButton::BitmapsChange);
}

void TZEMBButton::SetAllowAllUp(bool value) {
    if (value == FAllowAllUp) return;
    FAllowAllUp = value;
    // NotifyGroup hands this button's AllowAllUp to every other member, since GroupButtonPressed
    // copies it from the sender.
    NotifyGroup();
}

void TZEMBButton::SetCaptionDownOffset(int value) {
    if (value == FCaptionDownOffset) return;
    FCaptionDownOffset = value;
    update();
}

void TZEMBButton::SetGroupIndex(int value) {
    if (value == FGroupIndex) return;
    FGroupIndex = value;
    // Joining a group announces the button to the group's members; setting index 0 puts the
    // button's look back to up.
    NotifyGroup();
}

void TZEMBButton::SetDown(bool value) {
    // A button outside any group can never be down.
    if (FGroupIndex == 0) value = false;
    if (value == FDown) return;
    // Only another member going down releases a group's down button, unless all may be up.
    if (FDown && !FAllowAllUp) return;
    FDown = value;
    FState = value ? bsStayDown : bsUp;
    update();
    // Going down announces itself, so the group's other down member comes up; e.g. A down, then
    // SetDown(true) on B leaves B down and A up.
    if (value) NotifyGroup();
}

void TZEMBButton::SetColor(QColor value) {
    if (value == FColor) return;
    FColor = value;
    update();
}

void TZEMBButton::SetButtonBorder(TButtonBorder value) {
    if (value == FButtonBorder) return;
    FButtonBorder = value;
    // The border changes the face and sizeHint, so the button refits before layout and paint learn
    // of it.
    Fit();
    updateGeometry();
    update();
}

void TZEMBButton::SetShowDownPattern(bool value) {
    if (value == FShowDownPattern) return;
    FShowDownPattern = value;
    update();
}

void TZEMBButton::SetShowFocus(bool value) {
    if (value == FShowFocus) return;
    FShowFocus = value;
    update();
}

void TZEMBButton::SetButtonSize(TBtnSize value) {
    if (value == FButtonSize) return;
    FButtonSize = value;
    Fit();
    updateGeometry();
    update();
}

void TZEMBButton::SetButtonStyle(TButtonStyle value) {
    if (value == FButtonStyle) return;
    FButtonStyle = value;
    Fit();
    updateGeometry();
    update();
}

void TZEMBButton::SetLayout(TButtonLayout value) {
    if (value == FLayout) return;
    FLayout = value;
    updateGeometry();  // the room the caption needs changes with it
    update();
}

void TZEMBButton::SetMargin(int value) {
    // -1 asks CalcButtonLayout for automatic placement; anything below -1 is ignored.
    if (value == FMargin || value < -1) return;
    FMargin = value;
    updateGeometry();  // the room the caption needs changes with it
    update();
}

void TZEMBButton::SetSpacing(int value) {
    if (value == FSpacing) return;
    FSpacing = value;
    updateGeometry();  // the room the caption needs changes with it
    update();
}

void TZEMBButton::SetCaption(const QString& value) {
    if (value == FCaption) return;
    FCaption = value;
    // The previous shortcut is released before the new one is grabbed, so at most one stays
    // registered; a caption with no mnemonic leaves FShortcutId at 0, which event() never matches.
    if (FShortcutId != 0) releaseShortcut(FShortcutId);
    const QKeySequence accelerator = QKeySequence::mnemonic(value);
    FShortcutId = accelerator.isEmpty() ? 0 : grabShortcut(accelerator);
    updateGeometry();
    update();
}

// Width on each side that sizeHint adds around the content; the button border takes 2 or 3
// according to NewStyle.
int TZEMBButton::BorderWidth() const {
    switch (FButtonBorder) {
        case bbNone:
            return 0;
        case bbSingle:
            return 1;
        case bbButton:
            return NewStyle() ? 2 : 3;
    }
    return 0;
}

void TZEMBButton::Click() {
    // The result is set on the enclosing dialog before OnClick, so handlers see it; the QPointer
    // turns null if a handler deletes the dialog. A nonzero result left afterwards closes a
    // still-visible dialog with it, while 0 leaves the dialog open.
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(window());
    if (dialog) dialog->setResult(FModalResult);
    emit OnClick();
    // As with a dialog's own buttons, a handler may still change or clear the result.
    if (dialog && dialog->isVisible() && dialog->result() != 0) dialog->done(dialog->result());
}

QSize TZEMBButton::sizeHint() const {
    const int border = 2 * BorderWidth();
    // Fitted to the up bitmap's logical size plus the border on both sides; e.g. a 40 by 20 bitmap
    // with border 3 gives 46 by 26.
    if (FButtonSize == bszButtonToBitmap && FBitmaps->Has(bkUp))
        return FBitmaps->Up().deviceIndependentSize().toSize() + QSize(border, border);
    return QSize(80, 30).expandedTo(ContentSize() + QSize(border, border));
}

QSize TZEMBButton::ContentSize() const {
    // With no caption the content takes no room, so such a button keeps 80 by 30 whatever its
    // glyph. E.g. glyph left 16 by 16, caption 40 by 13, margin -1, spacing 4: width 6+16+4+40+6 =
    // 72, height max(16, 13)+12 = 28.
    if (FCaption.isEmpty()) return QSize(0, 0);
    const QSize glyph = GlyphSize(Glyph());
    const QSize caption = CaptionSize();
    const int lead = FMargin >= 0 ? FMargin : CAPTION_PADDING;
    const int spacing = glyph.isEmpty() ? 0 : std::max(FSpacing, 0);
    if (FLayout == blGlyphLeft || FLayout == blGlyphRight)
        return QSize(lead + glyph.width() + spacing + caption.width() + CAPTION_PADDING,
                     std::max(glyph.height(), caption.height()) + 2 * CAPTION_PADDING);
    return QSize(std::max(glyph.width(), caption.width()) + 2 * CAPTION_PADDING,
                 lead + glyph.height() + spacing + caption.height() + CAPTION_PADDING);
}

QRect TZEMBButton::FaceRect() const {
    switch (FButtonBorder) {
        case bbNone:
            return rect();
        case bbSingle:
            return rect().adjusted(1, 1, -1, -1);
        case bbButton: {
            // The face follows the press: an 80 by 30 button up gives (2,2) 75 by 25, sunken (3,3)
            // 75 by 25, so glyph and caption move with it.
            const int sunken = FState == bsDown || FState == bsStayDown ? 1 : 0;
            return QRect(1, 1, width() - 3, height() - 3).translated(sunken, sunken).adjusted(1, 1, -1, -1);
        }
    }
    return rect();
}

QRect TZEMBButton::CaptionRect() const {
    if (FCaption.isEmpty()) return QRect();
    const QRect face = FaceRect();
    const QSize glyph = GlyphSize(Glyph());
    return CalcButtonLayout(face.size(), glyph, CaptionSize(), FLayout, FMargin, FSpacing)
        .caption.translated(face.topLeft());
}

QSize TZEMBButton::CaptionSize() const {
    return FCaption.isEmpty() ? QSize(0, 0) : fontMetrics().size(CAPTION_FLAGS, FCaption);
}

QSize TZEMBButton::GlyphSize(const QImage& glyph) const {
    // Only a bitmap that keeps its own size takes room beside the caption.
    return FButtonSize == bszNeither && !glyph.isNull() ? glyph.size() : QSize(0, 0);
}

QImage TZEMBButton::Glyph() const {
    const std::optional<TBitmapKind> kind = ChooseGlyph(*FBitmaps, FState, FHot, FFocused, FShowFocus);
    // With no disabled bitmap, the disabled look is made from the up bitmap on each call, in the
    // palette's button and dark colours.
    if (kind == bkDisabled && !FBitmaps->Has(bkDisabled))
        return DeriveDisabledImage(FBitmaps->Up(), palette().color(QPalette::Button),
                                   palette().color(QPalette::Dark));
    return kind ? FBitmaps->Bitmap(*kind) : QImage();
}

bool TZEMBButton::event(QEvent* event) {
    // Only this button's own grabbed shortcut clicks it, and only while it is enabled.
    if (event->type() == QEvent::Shortcut && FShortcutId != 0 && isEnabled() &&
        static_cast<QShortcutEvent*>(event)->shortcutId() == FShortcutId) {
        Click();
        return true;
    }
    return QWidget::event(event);
}

void TZEMBButton::paintEvent(QPaintEvent*) {
    // Brought in line with the enabled flag first, so every part is drawn in the state it shows.
    SyncEnabledState();
    // Built at the screen's pixel density, so that bitmaps drawn at twice the size stay sharp.
    const qreal ratio = devicePixelRatioF();
    QImage offscreen(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    offscreen.setDevicePixelRatio(ratio);
    offscreen.fill(FColor);
    {
        QPainter painter(&offscreen);
        const QRect face = PaintBorder(painter);
        PaintDownPattern(painter, face);
        PaintCaption(painter, PaintGlyph(painter, face));
    }
    // The offscreen painter is closed by the scope above before the finished image is copied onto
    // the widget in one draw.
    QPainter(this).drawImage(0, 0, offscreen);
}

void TZEMBButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Under bszButtonToBitmap, Fit sets the size back to the bitmap's, so a resize from outside
    // does not hold.
    Fit();
}

void TZEMBButton::changeEvent(QEvent* event) {
    // Each of these can change the colours, text metrics or panel drawn, so a repaint follows.
    switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            update();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

void TZEMBButton::mousePressEvent(QMouseEvent* event) {
    if (isEnabled() && !FFocused && isVisible()) setFocus(Qt::MouseFocusReason);
    // A press first asks for focus; only a left press on an enabled button that has or awaits the
    // keyboard focus starts pressing. A down button keeps its stay-down look while pressed.
    if (event->button() != Qt::LeftButton || !isEnabled() || !HasKeyboardFocus()) return;
    if (!FDown) {
        FState = bsDown;
        repaint();
    }
    FPressing = true;
}

void TZEMBButton::mouseMoveEvent(QMouseEvent* event) {
    if (!FPressing) return;
    // While pressing, the look follows the pointer: sunken inside, up outside; a down button stays
    // down either way.
    const TButtonState next = FDown ? bsStayDown : IsInside(event->position().toPoint()) ? bsDown : bsUp;
    if (next == FState) return;
    FState = next;
    repaint();
}

void TZEMBButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!FPressing) return;
    FPressing = false;
    // Grouped buttons leave their state to FinishPress; ungrouped ones come back up here. A
    // release outside the button does not click.
    if (FGroupIndex != 0) {
        NotifyGroup();
    } else {
        FState = bsUp;
    }
    FinishPress(IsInside(event->position().toPoint()));
}

void TZEMBButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click counts as a press of its own.
    mousePressEvent(event);
    // Only grouped buttons can be down, so OnDblClick fires only for a grouped button that is down
    // after the press.
    if (event->button() == Qt::LeftButton && FDown) emit OnDblClick();
}

void TZEMBButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click at once; Space only sinks the button, and the click waits for its
    // release in keyReleaseEvent.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Click();
            return;
        case Qt::Key_Space:
            if (!FDown) {
                FState = bsDown;
                repaint();
            }
            FPressing = true;
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void TZEMBButton::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats as release and press pairs; only the real release ends the press.
    if (!FPressing || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    FPressing = false;
    FState = bsUp;
    // A key release always counts as inside, so it always clicks.
    FinishPress(true);
}

void TZEMBButton::focusInEvent(QFocusEvent* event) {
    FFocused = true;
    update();
    QWidget::focusInEvent(event);
}

void TZEMBButton::focusOutEvent(QFocusEvent* event) {
    FFocused = false;
    update();
    QWidget::focusOutEvent(event);
}

void TZEMBButton::enterEvent(QEnterEvent* event) {
    FHot = true;
    emit OnMouseEnter();
    // Repaints on hover only when a hot bitmap could be chosen.
    if (FBitmaps->Has(bkUpAndHot) || FBitmaps->Has(bkStayDownAndHot)) update();
    QWidget::enterEvent(event);
}

void TZEMBButton::leaveEvent(QEvent* event) {
    FHot = false;
    emit OnMouseLeave();
    if (FBitmaps->Has(bkUpAndHot) || FBitmaps->Has(bkStayDownAndHot)) update();
    QWidget::leaveEvent(event);
}

void TZEMBButton::BitmapsChange() {
    if (FButtonSize == bszButtonToBitmap) {
        Fit();
        updateGeometry();
    }
    update();
}

void TZEMBButton::Fit() {
    // Nothing to fit under bszNeither or without an up bitmap; only bszButtonToBitmap resizes, the
    // other modes only repaint.
    if (FButtonSize == bszNeither || !FBitmaps->Has(bkUp)) return;
    if (FButtonSize == bszButtonToBitmap && size() != sizeHint()) resize(sizeHint());
    update();
}

void TZEMBButton::NotifyGroup() {
    QWidget* parent = parentWidget();
    if (FGroupIndex == 0 || parent == nullptr) {
        FState = bsUp;
        update();
        return;
    }
    // Members are the direct children of the same parent; each checks the group index itself and
    // skips itself as sender.
    const QList<TZEMBButton*> members = parent->findChildren<TZEMBButton*>(Qt::FindDirectChildrenOnly);
    for (TZEMBButton* member : members) member->GroupButtonPressed(FGroupIndex, this);
}

void TZEMBButton::GroupButtonPressed(int groupIndex, const TZEMBButton* sender) {
    if (groupIndex != FGroupIndex || sender == this) return;
    // A down member comes up only when the sender is down too.
    if (sender->FDown && FDown) {
        FDown = false;
        FState = bsUp;
        update();
    }
    // Every member takes the sender's AllowAllUp, so the setting last announced holds for the
    // whole group.
    FAllowAllUp = sender->FAllowAllUp;
}

void TZEMBButton::FinishPress(bool releasedInside) {
    // A release inside a grouped button toggles it: up goes down, down comes up only when SetDown
    // allows it. E.g. with AllowAllUp false, clicking the down member leaves it down but still
    // clicks.
    if (FGroupIndex != 0 && releasedInside) {
        SetDown(!FDown);
        // A down button that may not come up keeps its look, by mouse and by key alike.
        if (FDown) FState = bsStayDown;
    } else if (FGroupIndex != 0 && FDown) {
        FState = bsStayDown;
    }
    update();
    if (releasedInside) Click();
}

bool TZEMBButton::IsInside(QPoint pos) const {
    // The bottom edge row counts as inside, the right edge column does not.
    return pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() <= height();
}

bool TZEMBButton::HasKeyboardFocus() const {
    // A window that is not active yet keeps the focus request as its focus widget.
    return FFocused || window()->focusWidget() == this;
}

void TZEMBButton::SyncEnabledState() {
    // Disabling drops any press in progress; enabling again restores stay-down or up from FDown.
    if (!isEnabled()) {
        FState = bsDisabled;
        FPressing = false;
    } else if (FState == bsDisabled) {
        FState = FDown ? bsStayDown : bsUp;
    }
}

// The returned face comes from FaceRect, not from the frame shrunk by the single border, so it is
// the same rect the caption layout uses.
QRect TZEMBButton::PaintBorder(QPainter& painter) {
    QRect frame = rect();
    switch (FButtonBorder) {
        case bbNone:
            PaintParentBackground(this, painter);
            break;
        case bbSingle:
            painter.fillRect(frame, FColor);
            Frame3D(painter, frame, Qt::black, Qt::black, 1);
            break;
        case bbButton:
            // The parent shows at the rounded corners some styles give their panel.
            PaintParentBackground(this, painter);
            PaintButtonPanel(painter, frame);
            break;
    }
    return FaceRect();
}

void TZEMBButton::PaintButtonPanel(QPainter& painter, const QRect& client) {
    const bool sunken = FState == bsDown || FState == bsStayDown;
    const bool focusLook = FFocused && FShowFocus;
    if (!NewStyle()) {
        PaintWin31Panel(painter, client, sunken, focusLook, palette());
        return;
    }
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = client;
    option.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    option.state.setFlag(QStyle::State_HasFocus, focusLook);
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
}

void TZEMBButton::PaintDownPattern(QPainter& painter, const QRect& face) {
    if (FState != bsStayDown || FButtonBorder == bbNone) return;
    const int bevel = NewStyle() ? 1 : 2;
    const int cut = NewStyle() ? 2 : 1;
    // Widens the face back over the bevel: e.g. bevel 2, cut 1 turn face (3,3) 75 by 25 into (1,1)
    // 78 by 28, filled with the dotted pattern or the button colour.
    const QRect area = face.adjusted(-bevel, -bevel, bevel - cut, bevel - cut);
    const QBrush brush =
        FShowDownPattern ? DownPatternBrush(palette().color(QPalette::Button)) : QBrush(FColor);
    painter.fillRect(area, brush);
}

QRect TZEMBButton::PaintGlyph(QPainter& painter, const QRect& face) {
    const QImage glyph = Glyph();
    const TButtonLayoutRects layout =
        CalcButtonLayout(face.size(), GlyphSize(glyph), CaptionSize(), FLayout, FMargin, FSpacing);
    const QColor transparent = FBitmaps->TransparentColor();
    if (!glyph.isNull()) {
        // Only bszNeither places the glyph at its own size by the layout; the other modes cover
        // the whole face with it, behind the caption, whose rect comes from the same layout.
        switch (FButtonSize) {
            case bszNeither:
                DrawBitmapTransparent(painter, glyph, layout.glyph.translated(face.topLeft()), transparent,
                                      glyph.rect());
                break;
            case bszButtonToBitmap:
            case bszStretchToButton:
                StretchBitmapTransparent(painter, glyph, face, transparent);
                break;
            case bszTileToButton:
                TileBitmapTransparent(painter, glyph, face, transparent);
                break;
        }
    }
    return layout.caption.translated(face.topLeft());
}

void TZEMBButton::PaintCaption(QPainter& painter, QRect captionRect) {
    if (FCaption.isEmpty()) return;
    painter.setFont(font());
    // Disabled text is drawn twice: white one pixel down and right, then grey over it, for an
    // engraved look.
    if (FState == bsDisabled) {
        painter.setPen(Qt::white);
        painter.drawText(captionRect.translated(1, 1), CAPTION_FLAGS, FCaption);
        painter.setPen(QColor(0x80, 0x80, 0x80));
    } else {
        // A sunken caption moves by FCaptionDownOffset both right and down.
        if (FState == bsDown || FState == bsStayDown)
            captionRect.translate(FCaptionDownOffset, FCaptionDownOffset);
        painter.setPen(palette().color(foregroundRole()));
    }
    painter.drawText(captionRect, CAPTION_FLAGS, FCaption);
    if (!FFocused || !FShowFocus) return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The focus frame lies 2 pixels outside the caption.
    option.rect = captionRect.adjusted(-2, -2, 2, 2);
    option.backgroundColor = palette().color(QPalette::Button);
    // Shown after mouse focus too, not only after keyboard navigation.
    option.state |= QStyle::State_KeyboardFocusChange;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

TButtonLayoutRects CalcButtonLayout(QSize client, QSize glyph, QSize caption,
                                    TZEMBButton::TButtonLayout layout, int margin, int spacing) {
    const bool horizontal = layout == TZEMBButton::blGlyphLeft || layout == TZEMBButton::blGlyphRight;
    const auto along = [horizontal](QSize s) { return horizontal ? s.width() : s.height(); };
    const auto across = [horizontal](QSize s) { return horizontal ? s.height() : s.width(); };
    // With no glyph or no caption there is nothing to space, so spacing becomes 0 and only margin
    // can still be automatic.
    if (caption.width() == 0 || glyph.width() == 0) spacing = 0;
    // Positions run along the layout's axis and are centred across it. With both -1 the free room
    // splits in three; e.g. client 80, glyph 16, caption 40 along: margin = spacing = (80-16-40)/3
    // = 8, glyph at 8, caption at 32. Margin -1 alone centres glyph and caption together; spacing
    // -1 alone centres the caption in the room after the glyph.
    if (margin == -1 && spacing == -1) {
        margin = (along(client) - along(glyph) - along(caption)) / 3;
        spacing = margin;
    } else if (margin == -1) {
        margin = along(client) / 2 - (along(glyph) + spacing + along(caption)) / 2;
    } else if (spacing == -1) {
        spacing = (along(client) - margin - along(glyph)) / 2 - along(caption) / 2;
    }
    int glyphAlong = margin;
    int captionAlong = glyphAlong + along(glyph) + spacing;
    // Glyph right or bottom mirrors the layout: the glyph lies margin from the far end and the
    // caption spacing before it.
    if (layout == TZEMBButton::blGlyphRight || layout == TZEMBButton::blGlyphBottom) {
        glyphAlong = along(client) - margin - along(glyph);
        captionAlong = glyphAlong - spacing - along(caption);
    }
    const auto at = [horizontal](int a, int c) { return horizontal ? QPoint(a, c) : QPoint(c, a); };
    return {QRect(at(glyphAlong, across(client) / 2 - across(glyph) / 2), glyph),
            QRect(at(captionAlong, across(client) / 2 - across(caption) / 2), caption)};
}

std::optional<TBitmapKind> ChooseGlyph(const TZEMBButtonBitmaps& bitmaps, TZEMBButton::TButtonState state,
                                       bool hot, bool focused, bool showFocus) {
    const auto has = [&bitmaps](TBitmapKind kind) { return bitmaps.Has(kind); };
    // Without an up bitmap nothing is chosen, except a disabled bitmap for a disabled button. Hot
    // wins over focused, and a missing down or stay-down bitmap falls back to down, then up.
    if (!has(bkUp) && !(state == TZEMBButton::bsDisabled && has(bkDisabled))) return std::nullopt;
    switch (state) {
        case TZEMBButton::bsUp:
            if (hot && has(bkUpAndHot)) return bkUpAndHot;
            if (focused && showFocus && has(bkUpAndFocused)) return bkUpAndFocused;
            return bkUp;
        case TZEMBButton::bsDisabled:
            return bkDisabled;
        case TZEMBButton::bsDown:
            return has(bkDown) ? bkDown : bkUp;
        case TZEMBButton::bsStayDown:
            if (hot && has(bkStayDownAndHot)) return bkStayDownAndHot;
            if (focused && showFocus && has(bkStayDownAndFocused)) return bkStayDownAndFocused;
            if (has(bkStayDown)) return bkStayDown;
            return has(bkDown) ? bkDown : bkUp;
    }
    return bkUp;
}

// Black pixels of the up bitmap become the shadow colour over a white copy one pixel down and
// right; every other pixel takes the face colour. The white pass runs first, so the shadow covers
// it where the two overlap.
QImage DeriveDisabledImage(const QImage& up, QColor face, QColor shadow) {
    const QImage source = up.convertToFormat(QImage::Format_RGB32);
    QImage image(source.size(), QImage::Format_RGB32);
    image.fill(face);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (IsBlack(source.pixel(x, y)) && image.rect().contains(x + 1, y + 1))
                image.setPixel(x + 1, y + 1, WHITE);
        }
    }
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (IsBlack(source.pixel(x, y))) image.setPixel(x, y, shadow.rgb());
        }
    }
    return image;
}

QBrush DownPatternBrush(QColor face) {
    // An 8 by 8 checkerboard of white and the face colour, which the brush tiles.
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, (x + y) % 2 == 0 ? WHITE : face.rgb());
    }
    return QBrush(pattern);
}
