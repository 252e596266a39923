#pragma once

#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

/// Writes frames (all of one size, one ink colour over transparency) as a looping animated GIF:
/// each pixel becomes ink blended over matte by its opacity, and fully clear pixels stay
/// transparent. delayMs is the time each frame shows. Returns false when the file cannot be
/// written.
bool WriteGifAnimation(const QString& file, const std::vector<QImage>& frames, QColor matte, QColor ink,
                       int delayMs);
