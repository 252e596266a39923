#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

class QWidget;
class TZEMBButton;

/// Returns the program's picture name, the one drawn at twice the size on dense screens.
QPixmap Picture(const QString& name);

/// Gives button the faces name-up, -hot, -down, -staydown and -staydownhot that exist, drawn
/// stretched over the whole button, and the hand cursor.
void LoadFaces(TZEMBButton* button, const QString& name);

/// Gives a dialog made from its stored design its frame: the size its layout needs, fixed, a
/// title bar with title (and a system menu when asked), and a place centred over its owner's
/// window each time it is shown.
void SetUpDialog(QWidget* dialog, const QString& title, bool systemMenu);
