#include "painter/bexel_painter.h"
#include "painter/device_space.h"
#include "painter/emblem_sprites.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bexel {
namespace {

// Qt's raster engine hands every fill of more than 96 rows to its global thread pool in parts
// and waits for them all. For one sprite of the main emblem (about 150 rows) the hand-offs and
// wake-ups cost more than the drawing itself; bands of at most this many device rows stay on the
// painting thread.
constexpr int kBandRows = 64;

// Device pixels per logical pixel under the painter's transform (rotation and shear aside).
double deviceScale(const QPainter& canvas) {
    return std::sqrt(std::abs(canvas.deviceTransform().determinant()));
}

// canvas.drawImage(target, image), in horizontal bands clipped in device space: the same pixels,
// since each band's clip meets the next on a whole device row.
void drawImageInBands(QPainter& canvas, const QRectF& target, const QImage& image) {
    const QRectF device = canvas.deviceTransform().mapRect(target);
    if (device.height() <= kBandRows || canvas.paintEngine()->type() != QPaintEngine::Raster) {
        canvas.drawImage(target, image);
        return;
    }
    const QTransform world = canvas.worldTransform();
    const QTransform toCanvas = fromDevice(canvas);
    const int left = static_cast<int>(std::floor(device.left()));
    const int right = static_cast<int>(std::ceil(device.right()));
    const int bottom = static_cast<int>(std::ceil(device.bottom()));
    for (int top = static_cast<int>(std::floor(device.top())); top < bottom; top += kBandRows) {
        const QRectF band(left, top, right - left, std::min(kBandRows, bottom - top));
        canvas.save();
        canvas.resetTransform();
        canvas.setClipRect(toCanvas.mapRect(band), Qt::IntersectClip);
        canvas.setWorldTransform(world);
        canvas.drawImage(target, image);
        canvas.restore();
    }
}

}  // namespace

void drawBexel(QPainter& canvas, QPointF centre, std::string_view theme, double size,
               BexelStyle style) {
    const double opacity = std::min(style.opacity, 1.0);
    // Also turns away NaN: nothing to paint.
    if (!(size > 0.0) || !(opacity > 0.0)) return;

    const int palette = themeIndex(theme);
    const double pixelsPerUnit = size * deviceScale(canvas);

    canvas.save();
    // Every sprite has a transparent border, so its edges need no anti-aliasing, which would only
    // make the raster engine trace each image as a polygon.
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.translate(centre);
    canvas.scale(size, size);
    const double callerOpacity = canvas.opacity();
    const auto paintLayer = [&](EmblemLayer layer, double alpha) {
        const EmblemSprite& sprite = emblemSprite(layer, palette, pixelsPerUnit);
        canvas.setOpacity(callerOpacity * alpha * opacity);
        drawImageInBands(canvas, sprite.unitRect, sprite.image);
    };
    if (style.polished && callerOpacity * opacity >= 1.0) {
        paintLayer(EmblemLayer::whole, 1.0);
    } else {
        if (style.polished) paintLayer(EmblemLayer::shadow, kShadowAlpha);
        paintLayer(EmblemLayer::body, 1.0);
        if (style.polished) {
            paintLayer(EmblemLayer::highlight, kHighlightAlpha);
            paintLayer(EmblemLayer::glintAndRim, 1.0);
        }
    }
    canvas.restore();
}

}  // namespace bexel
