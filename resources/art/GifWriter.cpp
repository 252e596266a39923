#include "GifWriter.h"

#include <cstdint>

#include <QFile>

namespace {

constexpr int TRANSPARENT_INDEX = 0;
constexpr int LEVELS = 255;  // palette entries 1..255: ink at rising opacity
constexpr int CLEAR_CODE = 256;
constexpr int END_CODE = 257;
// Codes stay 9 bits wide when the decoder's table is cleared before it fills up.
constexpr int CODES_PER_CLEAR = 254;

void PutU16(QByteArray& out, int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

/// The 256-entry palette: transparent first, then ink blended over matte from faint to full.
QByteArray Palette(QColor matte, QColor ink) {
    QByteArray palette(3, '\0');
    for (int i = 1; i <= LEVELS; ++i) {
        const double a = double(i - 1) / (LEVELS - 1);
        for (const auto& [m, k] : {std::pair{matte.red(), ink.red()}, std::pair{matte.green(), ink.green()},
                                  std::pair{matte.blue(), ink.blue()}})
            palette.append(char(int(m + (k - m) * a + 0.5)));
    }
    return palette;
}

/// Packs 9-bit codes, low bits first, as GIF's LZW stream wants them.
class TCodePacker {
  public:
    void Put(int code) {
        FBits |= uint32_t(code) << FBitCount;
        FBitCount += 9;
        while (FBitCount >= 8) {
            FBytes.append(char(FBits & 0xFF));
            FBits >>= 8;
            FBitCount -= 8;
        }
    }
    QByteArray Finish() {
        if (FBitCount > 0) FBytes.append(char(FBits & 0xFF));
        return FBytes;
    }

  private:
    QByteArray FBytes;
    uint32_t FBits = 0;
    int FBitCount = 0;
};

/// The image data of one frame: palette indexes as literal codes, in sub-blocks.
QByteArray FrameData(const QImage& frame) {
    const QImage image = frame.convertToFormat(QImage::Format_ARGB32);
    TCodePacker packer;
    int sinceClear = CODES_PER_CLEAR;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (sinceClear == CODES_PER_CLEAR) {
                packer.Put(CLEAR_CODE);
                sinceClear = 0;
            }
            const int alpha = qAlpha(image.pixel(x, y));
            packer.Put(alpha < 8 ? TRANSPARENT_INDEX : 1 + alpha * (LEVELS - 1) / 255);
            ++sinceClear;
        }
    }
    packer.Put(END_CODE);
    const QByteArray codes = packer.Finish();
    QByteArray data(1, char(8));  // minimum code size
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        data.append(char(block.size()));
        data.append(block);
    }
    data.append('\0');
    return data;
}

}  // namespace

bool WriteGifAnimation(const QString& file, const std::vector<QImage>& frames, QColor matte, QColor ink,
                       int delayMs) {
    if (frames.empty()) return false;
    const QSize size = frames.front().size();
    QByteArray out("GIF89a");
    PutU16(out, size.width());
    PutU16(out, size.height());
    out.append(char(0xF7));  // global palette of 256 entries
    out.append(2, '\0');
    out.append(Palette(matte, ink));
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);  // loop for ever
    PutU16(out, 0);
    out.append('\0');
    for (const QImage& frame : frames) {
        out.append("\x21\xF9\x04\x09", 4);  // clear to background after the frame; index 0 transparent
        PutU16(out, delayMs / 10);
        out.append(char(TRANSPARENT_INDEX));
        out.append('\0');
        out.append('\x2C');
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, size.width());
        PutU16(out, size.height());
        out.append('\0');
        out.append(FrameData(frame));
    }
    out.append('\x3B');
    QFile gif(file);
    return gif.open(QIODevice::WriteOnly | QIODevice::Truncate) && gif.write(out) == out.size();
}
