#include "painter/sparkle.h"

#include "painter/device_space.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace bexel {

namespace {

enum class Stroke { across, down };

void strokeLine(QPainter& canvas, QPointF c, double alpha, Stroke stroke) {
    QColor colour = QColor::fromRgba(kSparkleColour);
    colour.setAlphaF(static_cast<float>(alpha));
    QPen pen(colour, kSparkleWidth);
    pen.setCapStyle(Qt::RoundCap);
    canvas.setPen(pen);
    if (stroke == Stroke::across) {
        canvas.drawLine(QLineF(c.x() - kSparkleArm, c.y(), c.x() + kSparkleArm, c.y()));
    } else {
        canvas.drawLine(QLineF(c.x(), c.y() - kSparkleArm, c.x(), c.y() + kSparkleArm));
    }
}

// Stroking the two short round-capped lines costs the raster engine more than the particle's
// emblem does. So each line is stroked once per device scale and position within its pixel, in
// eighths of a pixel, and then only blended: a copy at its own pixel ratio, at whole device pixels.
// The lines stay two stamps, since where they cross the second is blended over the first at the
// caller's opacity.
constexpr int kStampPhases = 8;

struct SparkleStamps {
    double scale = 0.0;
    std::array<std::array<QImage, 2>, kStampPhases * kStampPhases> stamps;
};

// The stamp's centre lies `phase` eighths of a pixel right of and below its middle pixel's corner.
const QImage& sparkleStamp(double scale, int phaseX, int phaseY, Stroke stroke) {
    // One entry per device scale met: a screen's pixel ratio, rarely more than two. A canvas
    // scaled some other way starts the cache afresh rather than growing it.
    constexpr std::size_t kScalesKept = 4;
    thread_local std::vector<SparkleStamps> cache;
    auto entry = std::find_if(cache.begin(), cache.end(),
                              [scale](const SparkleStamps& s) { return s.scale == scale; });
    if (entry == cache.end()) {
        if (cache.size() == kScalesKept) cache.clear();
        entry = cache.insert(cache.end(), SparkleStamps{scale, {}});
    }
    QImage& stamp = entry->stamps[phaseY * kStampPhases + phaseX][static_cast<int>(stroke)];
    if (stamp.isNull()) {
        const double reach = (kSparkleArm + kSparkleWidth / 2) * scale + 1.0;
        const int middle = static_cast<int>(std::ceil(reach));
        QImage canvas(2 * middle + 1, 2 * middle + 1, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(middle + static_cast<double>(phaseX) / kStampPhases,
                          middle + static_cast<double>(phaseY) / kStampPhases);
        painter.scale(scale, scale);
        strokeLine(painter, {0, 0}, kSparkleAlpha, stroke);
        painter.end();
        // Without the raster engine that painted it, which the image would keep.
        stamp = canvas.copy();
        stamp.setDevicePixelRatio(scale);
    }
    return stamp;
}

}  // namespace

void strokeSparkle(QPainter& canvas, QPointF c, double alpha) {
    strokeLine(canvas, c, alpha, Stroke::across);
    strokeLine(canvas, c, alpha, Stroke::down);
}

void drawSparkle(QPainter& canvas, QPointF centre, double opacity) {
    const QTransform device = canvas.deviceTransform();
    const QPointF at = device.map(centre);
    // The stamps hold the unturned sparkle of a raster canvas, placed in whole pixels that an int
    // holds; anything else gets the strokes.
    constexpr double kFar = 1 << 24;
    if (canvas.paintEngine()->type() != QPaintEngine::Raster ||
        device.type() > QTransform::TxScale || device.m11() != device.m22() ||
        !(device.m11() > 0.0) || !(std::abs(at.x()) < kFar && std::abs(at.y()) < kFar)) {
        strokeSparkle(canvas, centre, kSparkleAlpha * opacity);
        return;
    }
    const double scale = device.m11();
    const auto split = [](double v, int& whole) {
        const double eighths = std::round(v * kStampPhases);
        whole = static_cast<int>(std::floor(eighths / kStampPhases));
        return static_cast<int>(eighths) - whole * kStampPhases;
    };
    int x = 0, y = 0;
    const int phaseX = split(at.x(), x), phaseY = split(at.y(), y);
    const QTransform toCanvas = fromDevice(canvas);
    canvas.save();
    canvas.resetTransform();
    canvas.setOpacity(canvas.opacity() * opacity);
    for (const Stroke stroke : {Stroke::across, Stroke::down}) {
        const QImage& stamp = sparkleStamp(scale, phaseX, phaseY, stroke);
        const int middle = stamp.width() / 2;
        canvas.drawImage(toCanvas.map(QPointF(x - middle, y - middle)), stamp);
    }
    canvas.restore();
}

}  // namespace bexel
