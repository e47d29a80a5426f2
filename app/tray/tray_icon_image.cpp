#include "tray/tray_icon_image.h"

#include "painter/bexel_painter.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

namespace bexel {
namespace {

void putU16(QByteArray& out, quint16 value) {
    value = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&value), 2);
}

void putU32(QByteArray& out, quint32 value) {
    value = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&value), 4);
}

// A BITMAPINFOHEADER image: BGRA rows bottom-up, then the 1-bit AND mask (all clear: the alpha
// channel decides), its rows padded to 32 bits.
QByteArray encodeBitmap(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    QByteArray out;
    putU32(out, 40);
    putU32(out, quint32(side));
    putU32(out, quint32(side * 2));  // colour rows plus mask rows
    putU16(out, 1);
    putU16(out, 32);
    putU32(out, 0);  // BI_RGB
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);
    for (int y = side - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x) putU32(out, row[x]);  // ARGB32 is BGRA in little endian
    }
    const int maskRowBytes = ((side + 31) / 32) * 4;
    out.append(QByteArray(maskRowBytes * side, '\0'));
    return out;
}

QByteArray encodePng(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? out : QByteArray();
}

}  // namespace

QImage renderTrayIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    // The shadow and glint are lost at tray sizes and only blur the small outline.
    const bool polished = side >= 32;
    drawBexel(canvas, {side / 2.0, side / 2.0}, "ruby", side * 0.86, {.polished = polished});
    canvas.end();
    return image;
}

QList<QImage> renderTrayIcons() {
    QList<QImage> images;
    for (int side : kTrayIconSizes) images.append(renderTrayIcon(side));
    return images;
}

QByteArray encodeIco(const QList<QImage>& images) {
    QList<QByteArray> payloads;
    for (const QImage& image : images) {
        if (image.isNull() || image.width() != image.height() || image.width() > 256) return {};
        payloads.append(image.width() == 256 ? encodePng(image) : encodeBitmap(image));
        if (payloads.back().isEmpty()) return {};
    }
    QByteArray out;
    putU16(out, 0);
    putU16(out, 1);  // icon
    putU16(out, quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int side = images[i].width();
        out.append(char(side == 256 ? 0 : side));  // 0 stands for 256
        out.append(char(side == 256 ? 0 : side));
        out.append(char(0));  // no palette
        out.append(char(0));
        putU16(out, 1);   // planes
        putU16(out, 32);  // bits per pixel
        putU32(out, quint32(payloads[i].size()));
        putU32(out, offset);
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray& payload : payloads) out.append(payload);
    return out;
}

}  // namespace bexel
