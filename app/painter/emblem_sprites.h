#pragma once

#include <QImage>
#include <QRectF>

#include <string_view>

// Pre-rendered emblem layers. QPainter has no Gaussian mask blur, and blurring per call would cost
// milliseconds. Blur is linear and every length of the emblem scales with its size, so each layer
// is rendered once per theme at a few resolutions (blur included) and drawn scaled, with the
// layer's alpha times the caller's opacity: the same picture at a small fraction of the cost.

namespace bexel {

// `whole` is all four composed, each at its own alpha: source-over is associative, so at full
// opacity one image paints what the four do, at about half the pixel work.
enum class EmblemLayer { shadow, body, highlight, glintAndRim, whole };

// The layers' own alphas, which the caller's opacity scales.
inline constexpr double kShadowAlpha = 0.2;
inline constexpr double kHighlightAlpha = 0.64;

// Palette index of a theme name: 0 ruby (and every unknown name), 1 rose, 2 gold.
int themeIndex(std::string_view theme);

struct EmblemSprite {
    QImage image;     // premultiplied ARGB, the layer at full alpha
    QRectF unitRect;  // where the image goes, in emblem units
};

// The layer for a theme, rendered at the smallest cached resolution of at least `pixelsPerUnit`
// (the largest one when none is), so drawing it means shrinking by less than root two. Built on
// first use; one cache per thread. The reference stays valid for the thread's lifetime.
const EmblemSprite& emblemSprite(EmblemLayer layer, int themeIndex, double pixelsPerUnit);

// Bounds, in emblem units, of everything drawBexel can paint (blur tails included).
QRectF emblemPaintBounds(bool polished);

// The layer geometry.
inline constexpr double kShadowOffset = 0.045;
inline constexpr double kShadowSigma = 0.07;
inline constexpr double kHighlightSigma = 0.045;
inline constexpr QRectF kHighlightOval{-0.40, -0.43, 0.33, 0.18};
inline constexpr double kGlintWidth = 0.014;
inline constexpr double kRimWidth = 0.008;

}  // namespace bexel
