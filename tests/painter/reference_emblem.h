#pragma once

#include <QImage>
#include <QPointF>

#include <string_view>

namespace bexel::testing {

// One emblem painted straight from its layer description, at the image's own resolution: a
// Gaussian mask blur computed on the spot for the shadow and the highlight, the highlight and
// glint clipped to the outline, every layer with QPainter on the final pixel grid. Slow, and
// independent of the sprites that drawBexel uses.
QImage referenceEmblem(QSize image, QPointF centre, std::string_view theme, double size,
                       double opacity, bool polished);

// The largest difference of any channel of any pixel, 0..255.
int maxChannelDifference(const QImage& a, const QImage& b);

// Largest channel differences, in the band where drawing a sharp edge from a resampled sprite
// differs most (within 1.5 pixels of the outline or the glint), and everywhere else.
struct EmblemDifference {
    int edges = 0;
    int elsewhere = 0;
};
EmblemDifference emblemDifference(const QImage& a, const QImage& b, QPointF centre, double size);

// Anti-aliased coverage (0..255) of the emblem outline at `centre` and `size`, grown outward by
// `growPixels`.
QImage outlineMask(QSize image, QPointF centre, double size, double growPixels = 0);

}  // namespace bexel::testing
