#pragma once

#include <array>
#include <optional>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

/// The eight bitmaps of a button's set, one for each look of the button.
enum TBitmapKind {
    bkUp,
    bkUpAndHot,
    bkUpAndFocused,
    bkDisabled,
    bkDown,
    bkStayDown,
    bkStayDownAndHot,
    bkStayDownAndFocused,
    bkCount
};

/// The bitmaps of one button and the colour that stays undrawn in all of them.
class TZEMBButtonBitmaps : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage Up READ Up WRITE SetUp)
    Q_PROPERTY(QImage UpAndHot READ UpAndHot WRITE SetUpAndHot)
    Q_PROPERTY(QImage UpAndFocused READ UpAndFocused WRITE SetUpAndFocused)
    Q_PROPERTY(QImage Disabled READ Disabled WRITE SetDisabled)
    Q_PROPERTY(QImage Down READ Down WRITE SetDown)
    Q_PROPERTY(QImage StayDown READ StayDown WRITE SetStayDown)
    Q_PROPERTY(QImage StayDownAndHot READ StayDownAndHot WRITE SetStayDownAndHot)
    Q_PROPERTY(QImage StayDownAndFocused READ StayDownAndFocused WRITE SetStayDownAndFocused)
    Q_PROPERTY(QColor TransparentColor READ TransparentColor WRITE SetTransparentColor)

  public:
    explicit TZEMBButtonBitmaps(QObject* parent = nullptr);

    /// Returns the bitmap of kind; a null image when none is held.
    const QImage& Bitmap(TBitmapKind kind) const { return FBitmaps[kind]; }
    /// Stores a copy of image as the bitmap of kind and fires OnChange.
    void SetBitmap(TBitmapKind kind, const QImage& image);
    /// Returns whether the bitmap of kind holds an image.
    bool Has(TBitmapKind kind) const { return !FBitmaps[kind].isNull(); }
    /// Copies every bitmap and the transparent colour of source, firing OnChange.
    void Assign(const TZEMBButtonBitmaps& source);

    QImage Up() const { return Bitmap(bkUp); }
    void SetUp(const QImage& image) { SetBitmap(bkUp, image); }
    QImage UpAndHot() const { return Bitmap(bkUpAndHot); }
    void SetUpAndHot(const QImage& image) { SetBitmap(bkUpAndHot, image); }
    QImage UpAndFocused() const { return Bitmap(bkUpAndFocused); }
    void SetUpAndFocused(const QImage& image) { SetBitmap(bkUpAndFocused, image); }
    QImage Disabled() const { return Bitmap(bkDisabled); }
    void SetDisabled(const QImage& image) { SetBitmap(bkDisabled, image); }
    QImage Down() const { return Bitmap(bkDown); }
    void SetDown(const QImage& image) { SetBitmap(bkDown, image); }
    QImage StayDown() const { return Bitmap(bkStayDown); }
    void SetStayDown(const QImage& image) { SetBitmap(bkStayDown, image); }
    QImage StayDownAndHot() const { return Bitmap(bkStayDownAndHot); }
    void SetStayDownAndHot(const QImage& image) { SetBitmap(bkStayDownAndHot, image); }
    QImage StayDownAndFocused() const { return Bitmap(bkStayDownAndFocused); }
    void SetStayDownAndFocused(const QImage& image) { SetBitmap(bkStayDownAndFocused, image); }

    /// Returns the colour whose pixels are not drawn (olive unless set).
    QColor TransparentColor() const { return FTransparentColor; }
    /// Sets the colour whose pixels are not drawn; fires OnChange when it differs.
    void SetTransparentColor(QColor color);

  signals:
    /// Fired when any bitmap is assigned and when the transparent colour changes.
    void OnChange();

  private:
    std::array<QImage, bkCount> FBitmaps;
    QColor FTransparentColor{0x80, 0x80, 0x00};
};

/// The program's push button: a face drawn from bitmaps, one per look, with an optional
/// caption and border; buttons of one group under one parent keep at most one of them down.
class TZEMBButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(int CaptionDownOffset READ CaptionDownOffset WRITE SetCaptionDownOffset)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TButtonBorder ButtonBorder READ ButtonBorder WRITE SetButtonBorder)
    Q_PROPERTY(bool ShowDownPattern READ ShowDownPattern WRITE SetShowDownPattern)
    Q_PROPERTY(bool ShowFocus READ ShowFocus WRITE SetShowFocus)
    Q_PROPERTY(TBtnSize ButtonSize READ ButtonSize WRITE SetButtonSize)
    Q_PROPERTY(TButtonStyle ButtonStyle READ ButtonStyle WRITE SetButtonStyle)
    Q_PROPERTY(TButtonLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

  public:
    /// No border, a one-pixel black frame, or the style's button panel.
    enum TButtonBorder { bbNone, bbSingle, bbButton };
    Q_ENUM(TButtonBorder)
    /// How the bitmap and the control's size relate.
    enum TBtnSize { bszNeither, bszButtonToBitmap, bszStretchToButton, bszTileToButton };
    Q_ENUM(TBtnSize)
    /// Which look the button panel takes; automatic means the new, flat-bevelled one.
    enum TButtonStyle { bsAutoDetect, bsWin31, bsNew };
    Q_ENUM(TButtonStyle)
    /// Where the bitmap sits relative to the caption (only when the bitmap keeps its size).
    enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
    Q_ENUM(TButtonLayout)
    /// The visual state; stay-down is the look of a button whose Down is set.
    enum TButtonState { bsUp, bsDisabled, bsDown, bsStayDown };
    Q_ENUM(TButtonState)

    explicit TZEMBButton(QWidget* parent = nullptr);

    bool AllowAllUp() const { return FAllowAllUp; }
    /// Lets a group's down button be released by pressing it again; shared with the group.
    void SetAllowAllUp(bool value);
    int CaptionDownOffset() const { return FCaptionDownOffset; }
    /// Sets how far the caption moves right and down while the button is down.
    void SetCaptionDownOffset(int value);
    int ModalResult() const { return FModalResult; }
    /// Sets the result a click gives the dialog the button is on.
    void SetModalResult(int value) { FModalResult = value; }
    int GroupIndex() const { return FGroupIndex; }
    /// Puts the button into group value (0: no group) and tells the group.
    void SetGroupIndex(int value);
    bool Down() const { return FDown; }
    /// Sets or clears Down by the group rules; going down releases the group's other button.
    void SetDown(bool value);
    TZEMBButtonBitmaps* Bitmaps() const { return FBitmaps; }
    QColor Color() const { return FColor; }
    /// Sets the colour of the face behind the bitmap.
    void SetColor(QColor value);
    TButtonBorder ButtonBorder() const { return FButtonBorder; }
    /// Sets the border and refits the control to its bitmap.
    void SetButtonBorder(TButtonBorder value);
    bool ShowDownPattern() const { return FShowDownPattern; }
    /// Sets whether a stay-down button with a border shows the checked pattern.
    void SetShowDownPattern(bool value);
    bool ShowFocus() const { return FShowFocus; }
    /// Sets whether keyboard focus shows (focused bitmaps, focus rectangle).
    void SetShowFocus(bool value);
    TBtnSize ButtonSize() const { return FButtonSize; }
    /// Sets how bitmap and control size relate and refits.
    void SetButtonSize(TBtnSize value);
    TButtonStyle ButtonStyle() const { return FButtonStyle; }
    /// Sets the look of the button panel and refits.
    void SetButtonStyle(TButtonStyle value);
    TButtonLayout Layout() const { return FLayout; }
    /// Sets where the bitmap sits relative to the caption.
    void SetLayout(TButtonLayout value);
    int Margin() const { return FMargin; }
    /// Sets the gap between the face's edge and the content (-1: centred); below -1 is ignored.
    void SetMargin(int value);
    int Spacing() const { return FSpacing; }
    /// Sets the gap between bitmap and caption (-1: shared out evenly).
    void SetSpacing(int value);
    QString Caption() const { return FCaption; }
    /// Sets the caption; "&" marks the accelerator character.
    void SetCaption(const QString& value);

    /// Returns the visual state as of the last paint or input.
    TButtonState State() const { return FState; }
    /// Returns whether the new, flat-bevelled panel look is in effect.
    bool NewStyle() const { return FButtonStyle != bsWin31; }
    /// Returns the border width on each side: 0, 1, or 2 (new style) / 3 for the button panel.
    int BorderWidth() const;
    /// Sets the dialog's result to ModalResult and fires OnClick; a dialog whose result is
    /// then non-zero closes with it.
    void Click();

    /// Returns the fitted size while the control sizes itself to its bitmap; else 80 x 30, or
    /// more where the caption needs it at the margin set.
    QSize sizeHint() const override;
    /// Returns the face: the area within the border that the bitmap and caption share.
    QRect FaceRect() const;
    /// Returns where the caption is drawn while the button is up; empty without a caption.
    QRect CaptionRect() const;

  signals:
    void OnClick();
    /// Fired by a left double click while the button is Down.
    void OnDblClick();
    void OnMouseEnter();
    void OnMouseLeave();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    /// Refits the control when it sizes itself to its bitmap, and repaints.
    void BitmapsChange();
    /// Sizes the control to Up plus its border when it sizes itself to its bitmap; repaints
    /// unless the bitmap keeps its own size or Up is empty.
    void Fit();
    /// Tells the other buttons of the group about this one (Down, AllowAllUp); outside a
    /// group the state becomes up.
    void NotifyGroup();
    /// Handles sender's notification: releases this button when both are Down, and takes
    /// over the sender's AllowAllUp.
    void GroupButtonPressed(int groupIndex, const TZEMBButton* sender);
    /// Ends a press: a group member toggles Down when released inside; a release inside clicks.
    void FinishPress(bool releasedInside);
    /// Returns whether pos counts as over the button for a press.
    bool IsInside(QPoint pos) const;
    /// Returns whether the button holds, or is about to hold, the keyboard focus.
    bool HasKeyboardFocus() const;
    /// Makes the state disabled while the control is disabled, and ends the disabled state after.
    void SyncEnabledState();
    /// Draws the background and border and returns the face rectangle within them.
    QRect PaintBorder(QPainter& painter);
    /// Draws the style's button panel over client, sunken while down and marked while focused.
    void PaintButtonPanel(QPainter& painter, const QRect& client);
    /// Fills a stay-down face with a border with the checked pattern (or Color).
    void PaintDownPattern(QPainter& painter, const QRect& face);
    /// Returns the room that glyph and caption need on the face, margins included.
    QSize ContentSize() const;
    /// Returns the size of the caption in the control's font.
    QSize CaptionSize() const;
    /// Returns the room glyph takes beside the caption (none unless it keeps its own size).
    QSize GlyphSize(const QImage& glyph) const;
    /// Returns the bitmap shown in the current state (derived from Up when disabled); may be null.
    QImage Glyph() const;
    /// Lays out glyph and caption on face, draws the glyph and returns the caption rectangle.
    QRect PaintGlyph(QPainter& painter, const QRect& face);
    /// Draws the caption in captionRect for the current state, with the focus rectangle.
    void PaintCaption(QPainter& painter, QRect captionRect);

    bool FAllowAllUp = false;
    int FCaptionDownOffset = 1;
    int FModalResult = 0;
    int FGroupIndex = 0;
    bool FDown = false;
    TZEMBButtonBitmaps* FBitmaps;
    QColor FColor;
    TButtonBorder FButtonBorder = bbNone;
    bool FShowDownPattern = true;
    bool FShowFocus = true;
    TBtnSize FButtonSize = bszButtonToBitmap;
    TButtonStyle FButtonStyle = bsAutoDetect;
    TButtonLayout FLayout = blGlyphLeft;
    int FMargin = -1;
    int FSpacing = 4;
    QString FCaption;
    int FShortcutId = 0;

    TButtonState FState = bsUp;
    bool FFocused = false;
    bool FHot = false;
    bool FPressing = false;
};

/// Where the glyph and the caption go within a face, relative to its top-left corner.
struct TButtonLayoutRects {
    QRect glyph;
    QRect caption;
};

/// Lays out a glyph and a caption of the given sizes within a face of size client; margin -1
/// centres the content, spacing -1 shares the free space out. Divisions truncate toward zero.
TButtonLayoutRects CalcButtonLayout(QSize client, QSize glyph, QSize caption,
                                    TZEMBButton::TButtonLayout layout, int margin, int spacing);

/// Returns the bitmap a button shows in state, or nothing when no glyph is drawn. bkDisabled
/// comes back for a disabled button even when that bitmap is empty: the image is then derived
/// from Up (DeriveDisabledImage).
std::optional<TBitmapKind> ChooseGlyph(const TZEMBButtonBitmaps& bitmaps, TZEMBButton::TButtonState state,
                                       bool hot, bool focused, bool showFocus);

/// Returns the embossed grey image of a disabled button made from up: face everywhere, up's
/// black pixels in shadow, and a white highlight one pixel below and right of them.
QImage DeriveDisabledImage(const QImage& up, QColor face, QColor shadow);

/// Returns the 8 x 8 checked brush of a stay-down face: white where column and row are both
/// even or both odd, face elsewhere.
QBrush DownPatternBrush(QColor face);
