#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

/// A panel with bevels, a border and a one-line caption that can let its parent's picture show
/// through instead of filling itself with its colour.
class TZEMBPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(TPanelBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(TPanelBevel BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)

  public:
    enum TPanelBevel { bvNone, bvLowered, bvRaised };
    Q_ENUM(TPanelBevel)
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    explicit TZEMBPanel(QWidget* parent = nullptr);

    bool Transparent() const { return FTransparent; }
    /// Shows the parent's picture (true) or the panel's colour (false) behind the content, and
    /// repaints the panel and everything on it.
    void SetTransparent(bool value);
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    /// Sets the bevel drawn at the panel's edge.
    void SetBevelOuter(TPanelBevel value);
    TPanelBevel BevelInner() const { return FBevelInner; }
    /// Sets the bevel drawn inside the border.
    void SetBevelInner(TPanelBevel value);
    int BevelWidth() const { return FBevelWidth; }
    /// Sets the width of each bevel.
    void SetBevelWidth(int value);
    int BorderWidth() const { return FBorderWidth; }
    /// Sets the width of the plain border between the bevels.
    void SetBorderWidth(int value);
    QColor Color() const { return FColor; }
    /// Sets the colour of the border and of the face of an opaque panel.
    void SetColor(QColor value);
    QString Caption() const { return FCaption; }
    /// Sets the caption, drawn on one line through the middle of the panel.
    void SetCaption(const QString& value);
    TAlignment Alignment() const { return FAlignment; }
    /// Sets where the caption sits along the line; mirrored for right-to-left layouts.
    void SetAlignment(TAlignment value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    /// Keeps the contents margins clear of the bevels and border, and repaints.
    void FrameChange();
    /// Draws bevel just inside rect and shrinks rect by it; nothing for bvNone.
    void PaintBevel(QPainter& painter, QRect& rect, TPanelBevel bevel) const;
    /// Draws the caption on a line of the font's height through the middle of rect.
    void PaintCaption(QPainter& painter, const QRect& rect);

    bool FTransparent = false;
    TPanelBevel FBevelOuter = bvRaised;
    TPanelBevel FBevelInner = bvNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    QColor FColor;
    QString FCaption;
    TAlignment FAlignment = taCenter;
};
