#pragma once

#include <QString>

class QApplication;

/// Registers the program's pictures and skin, and dresses app in the skin: the Fusion style
/// under the program's style sheet, its texts sized from the application's (the desktop's) font.
/// Load it again after the application's font changed.
void LoadResources(QApplication& app);

/// Returns skin with each "font-size: <n>em" turned into n times basePoints points: style
/// sheets know only points and pixels, and the skin sizes its texts relative to the desktop's.
QString ResolveFontSizes(const QString& skin, qreal basePoints);
