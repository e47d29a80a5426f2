/*
 * Paints one frame: every particle of the bursts, unless motion is reduced, each a turned and
 * scaled emblem with an optional sparkle, then the main emblem on top at the anchor. The main
 * emblem pulses, shakes and grows with the bursts' intensity. mainPose is the one source of that
 * pose for paint, mainEmblemSize and paintedRegion, so the size reported and the region marked
 * dirty agree with what is drawn. paintedRegion walks the same particles as paint and unions their
 * bounds into a few row bands.
 */
#include "painter/bexel_painter.h"
#include "painter/burst_motion.h"
#include "painter/emblem_sprites.h"
#include "painter/geometry.h"
#include "painter/sparkle.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace bexel {
namespace {

constexpr QPointF kAnchor{kEmblemCentreX, kEmblemCentreY};
// Up and to the right of the particle's centre, since y grows downward.
constexpr QPointF kSparkleOffset{12.0, -13.0};

// Anti-aliasing and bilinear sampling reach at most this far past a layer's exact bounds.
constexpr double kSpillPixels = 2.0;

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

// Where the main emblem sits and how large it is in this frame.
struct MainPose {
    double angle;  // radians
    double size;
    double opacity;
};

MainPose mainPose(double clock, double e, const EmblemLook& look) {
    const bool still = look.reducedMotion || look.paused;
    const double pulse = still ? 1.0 : 1.0 + 0.018 * std::sin(2.2 * clock);
    const double shake = look.reducedMotion ? 0.0 : 0.045 * e * std::sin(65.0 * clock);
    const double scale = pulse + 0.13 * e + (look.hovered ? 0.025 : 0.0);
    return {shake, look.size * scale, look.paused ? 0.55 : 1.0};
}

// save and restore keep each emblem's translate and rotate from carrying into the next draw.
void drawTurnedEmblem(QPainter& canvas, QPointF centre, double angle, std::string_view theme,
                      double size, BexelStyle style) {
    canvas.save();
    canvas.translate(centre);
    canvas.rotate(degrees(angle));
    drawBexel(canvas, {0, 0}, theme, size, style);
    canvas.restore();
}

// mapRect of a rotated rectangle yields its axis-aligned bounding box, so the result covers the
// turned emblem at any angle; the spill is added afterwards, in logical pixels.
QRectF turnedBounds(QPointF centre, double angle, double size, bool polished) {
    const QRectF box = QTransform::fromTranslate(centre.x(), centre.y())
                           .rotateRadians(angle)
                           .scale(size, size)
                           .mapRect(emblemPaintBounds(polished));
    return box.adjusted(-kSpillPixels, -kSpillPixels, kSpillPixels, kSpillPixels);
}

}  // namespace

BexelPainter::BexelPainter(double clock, const std::vector<Burst>& bursts, EmblemLook look)
    : clock_(clock), bursts_(bursts), look_(std::move(look)) {}

// Both ends are inclusive, and a burst whose start lies after the clock is not live.
bool BexelPainter::isLive(const Burst& burst, double clock) {
    const double age = clock - burst.start;
    return age >= 0.0 && age <= kBurstSeconds;
}

// Particles are drawn first so the main emblem covers them; the outer save and restore also undo
// the anti-aliasing hint.
void BexelPainter::paint(QPainter& canvas, const QSizeF&) const {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    if (!look_.reducedMotion) {
        forEachParticle(bursts_, clock_, [&](const ParticleLook& particle) {
            drawTurnedEmblem(canvas, particle.centre, particle.angle, particle.theme, particle.size,
                             {.opacity = particle.opacity, .polished = particle.polished});
            if (particle.sparkle)
                drawSparkle(canvas, particle.centre + kSparkleOffset, particle.opacity);
        });
    }
    const MainPose pose = mainPose(clock_, burstIntensity(bursts_, clock_), look_);
    drawTurnedEmblem(canvas, kAnchor, pose.angle, look_.theme, pose.size,
                     {.opacity = pose.opacity});
    canvas.restore();
}

double BexelPainter::mainEmblemSize() const {
    return mainPose(clock_, burstIntensity(bursts_, clock_), look_).size;
}

// Computed once per process. The curve is flattened to a polygon, and each point is measured with
// and without the downward shadow offset, giving the farthest painted radius in emblem units.
double emblemReach() {
    static const double reach = [] {
        double farthest = 0.0;
        for (const QPointF& p : bexelPath().toFillPolygon()) {
            const QPointF shadow = p + QPointF(0, kShadowOffset);
            farthest =
                std::max({farthest, std::hypot(p.x(), p.y()), std::hypot(shadow.x(), shadow.y())});
        }
        return farthest;
    }();
    return reach;
}

QRegion BexelPainter::paintedRegion() const {
    // Not the box around everything: particles are scattered, and the window clears and hands to
    // the display server all it repaints. Nor a rectangle per emblem: a region of a hundred
    // rectangles costs more to clip and send than it saves. A box per band of rows, each band short
    // enough that the raster engine clears it on this thread.
    constexpr int kBands = 8;
    // 440 / 8 = 55 pixels per band.
    constexpr double kBandHeight = kWindowSide / kBands;
    std::array<QRectF, kBands> bands;
    const QRectF window(0, 0, kWindowSide, kWindowSide);
    const auto add = [&](const QRectF& box) {
        const QRectF clipped = box & window;
        if (clipped.isEmpty()) return;
        // Example: a box from y 120 to 170 falls in bands 2 (120/55 ≈ 2.2) to 3 (170/55 ≈ 3.1).
        // The clamp keeps a bottom edge at exactly 440, which gives 8, inside the last band.
        const int first = std::clamp(static_cast<int>(clipped.top() / kBandHeight), 0, kBands - 1);
        const int last =
            std::clamp(static_cast<int>(clipped.bottom() / kBandHeight), 0, kBands - 1);
        for (int i = first; i <= last; ++i) {
            const QRectF part = clipped & QRectF(0, i * kBandHeight, kWindowSide, kBandHeight);
            // Each band holds the bounding rectangle of all its parts, not their exact union.
            if (!part.isEmpty()) bands[i] |= part;
        }
    };
    if (!look_.reducedMotion) {
        forEachParticle(bursts_, clock_, [&](const ParticleLook& particle) {
            // Fully transparent particles change no pixels, so they add nothing.
            if (particle.opacity <= 0.0) return;
            add(turnedBounds(particle.centre, particle.angle, particle.size, particle.polished));
            if (particle.sparkle) {
                // 2.5 + 0.6 + 2 = 5.1 pixels from the sparkle's centre.
                const double reach = kSparkleArm + kSparkleWidth / 2 + kSpillPixels;
                const QPointF c = particle.centre + kSparkleOffset;
                add(QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach));
            }
        });
    }
    const MainPose pose = mainPose(clock_, burstIntensity(bursts_, clock_), look_);
    // The main emblem is always marked, with the polished bounds.
    add(turnedBounds(kAnchor, pose.angle, pose.size, true));
    QRegion painted;
    for (const QRectF& band : bands) {
        // toAlignedRect rounds outward to whole pixels, so no partly covered pixel is dropped.
        if (!band.isEmpty()) painted += band.toAlignedRect();
    }
    return painted;
}

void Preview::paint(QPainter& canvas, const QSizeF& box) const {
    // Centred in the box, 80% of its width across.
    drawBexel(canvas, {box.width() / 2, box.height() / 2}, theme_, 0.8 * box.width());
}

}  // namespace bexel
