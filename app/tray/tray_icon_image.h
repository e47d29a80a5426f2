#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace bexel {

// The sizes in the tray icon file, in pixels.
inline constexpr int kTrayIconSizes[] = {16, 20, 24, 32, 48, 256};

// The emblem in the ruby palette, filling a transparent square of `side` pixels.
QImage renderTrayIcon(int side);

// One image per entry of kTrayIconSizes.
QList<QImage> renderTrayIcons();

// An .ico file holding every image (square, at most 256 pixels): 32-bit bitmaps below 256 pixels,
// which every reader takes, and PNG for the 256-pixel one, as Windows does. Empty when an image
// cannot be stored.
QByteArray encodeIco(const QList<QImage>& images);

}  // namespace bexel
