#include "painter/bexel_painter.h"
#include "painter/emblem_sprites.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bexel {
namespace {

// Device pixels per logical pixel under the painter's transform (rotation and shear aside).
double deviceScale(const QPainter& canvas) {
    return std::sqrt(std::abs(canvas.deviceTransform().determinant()));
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
        canvas.drawImage(sprite.unitRect, sprite.image);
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
