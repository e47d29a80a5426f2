#pragma once

#include <QPointF>
#include <QRgb>

class QPainter;

// The plus sign a gold particle carries: two strokes, unturned and unscaled with the particle.

namespace bexel {

inline constexpr double kSparkleArm = 2.5;  // pixels from the centre to either end of a stroke
inline constexpr double kSparkleWidth = 1.2;
inline constexpr QRgb kSparkleColour = 0xFFFFEDBD;
inline constexpr double kSparkleAlpha = 0.8;  // times the particle's opacity

// The sparkle centred at `centre`, its colour at `alpha`, stroked as two round-capped lines.
void strokeSparkle(QPainter& canvas, QPointF centre, double alpha);

// The same picture as strokeSparkle(canvas, centre, kSparkleAlpha * opacity). On a raster canvas
// it is blended from a stroke made once, placed to an eighth of a device pixel.
void drawSparkle(QPainter& canvas, QPointF centre, double opacity);

}  // namespace bexel
