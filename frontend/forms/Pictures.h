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

/// Centres dialog over the window of its owner (its parent); a dialog without one stays put.
void CenterOnOwner(QWidget* dialog);
