/*
 * Builds two auto-repeating arrow buttons stacked with no gaps. Each click, every repeat of a held
 * arrow included, steps the position by one through SetPosition, which keeps it inside the limits
 * and fires OnChange only on a real change.
 */
#include "UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace {

/// Time before a held arrow starts to repeat, and between repeats.
constexpr int REPEAT_DELAY_MS = 400;
constexpr int REPEAT_INTERVAL_MS = 50;

QToolButton* ArrowButton(QWidget* parent, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(REPEAT_DELAY_MS);
    button->setAutoRepeatInterval(REPEAT_INTERVAL_MS);
    // NoFocus keeps a click on an arrow from taking the keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return button;
}

}  // namespace

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), FUp(ArrowButton(this, Qt::UpArrow)), FDown(ArrowButton(this, Qt::DownArrow)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FUp);
    layout->addWidget(FDown);
    FUp->setObjectName(QStringLiteral("upButton"));
    FDown->setObjectName(QStringLiteral("downButton"));
    connect(FUp, &QToolButton::clicked, this, [this] { SetPosition(FPosition + 1); });
    connect(FDown, &QToolButton::clicked, this, [this] { SetPosition(FPosition - 1); });
}

void TUpDown::SetRange(int minimum, int maximum) {
    FMinimum = minimum;
    FMaximum = maximum;
    // Narrowing the limits pulls the position inside them without firing OnChange; e.g. position
    // 50 with limits 1 to 10 becomes 10.
    FPosition = std::clamp(FPosition, minimum, maximum);
}

void TUpDown::SetPosition(int value) {
    if (value < FMinimum || value > FMaximum || value == FPosition) return;
    FPosition = value;
    emit OnChange(value);
}
