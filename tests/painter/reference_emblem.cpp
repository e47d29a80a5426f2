/*
 * Paints one emblem independently of the sprites, as a reference to compare against. coverage
 * rasterises a path into a 0..1 alpha plane, blur spreads a plane with a Gaussian, and tinted
 * turns a plane into a coloured layer. referenceEmblem stacks a shadow, a gradient body, a clipped
 * highlight, a glint and a rim, in that order. emblemDifference and maxChannelDifference measure
 * the largest channel difference between two images, the first split between a band around the
 * outline and glint and the rest. outlineMask gives the outline's coverage.
 */
#include "reference_emblem.h"

#include "painter/bexel_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace bexel::testing {
namespace {

using Plane = std::vector<double>;

// Returns one value per pixel, row-major at index y × width + x. Each value is the anti-aliased
// coverage of the shape under toPixels, from 0 to 1.
Plane coverage(QSize image, const QTransform& toPixels, const QPainterPath& shape) {
    QImage mask(image, QImage::Format_Alpha8);
    // A new QImage is uninitialised, so it must be cleared before painting coverage into it.
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(toPixels);
    painter.fillPath(shape, Qt::white);
    painter.end();
    Plane plane(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha8 has one byte per pixel, so byte x of the scan line is pixel x.
            plane[y * image.width() + x] = mask.constScanLine(y)[x] / 255.0;
        }
    }
    return plane;
}

// Direct two-pass Gaussian, kernel to five sigma, zeros outside the image.
Plane blur(const Plane& in, QSize image, double sigma) {
    const int w = image.width(), h = image.height();
    // For example, the shadow uses σ = 0.07 × 104 = 7.28, giving radius ceil(36.4) = 37 and 75
    // taps.
    const int radius = static_cast<int>(std::ceil(5 * sigma));
    std::vector<double> kernel;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += kernel.back();
    }
    // Normalising keeps a uniform area unchanged. Near the image border, taps that fall outside
    // are dropped without renormalising, so values fade there as if the image were surrounded by
    // zeros.
    for (double& k : kernel) k /= sum;
    // The Gaussian is separable: the horizontal pass writes into mid and the vertical pass reads
    // it, so the cost is 2 × (2r+1) taps per pixel rather than (2r+1)².
    Plane mid(in.size()), out(in.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i) {
                if (x + i >= 0 && x + i < w) s += kernel[i + radius] * in[y * w + x + i];
            }
            mid[y * w + x] = s;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i) {
                if (y + i >= 0 && y + i < h) s += kernel[i + radius] * mid[(y + i) * w + x];
            }
            out[y * w + x] = s;
        }
    }
    return out;
}

// The layer at full alpha; it is drawn with the painter's opacity, which rounds as every
// QPainter layer at an alpha does.
QImage tinted(QSize image, const Plane& alpha, QColor colour) {
    QImage layer(image, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Clamping keeps the rounded alpha within 0..255 even if the arithmetic drifts
            // slightly past the ends.
            const double a = std::clamp(alpha[y * image.width() + x], 0.0, 1.0);
            // ARGB32 is not premultiplied, so the full colour is stored alongside the plane's
            // alpha.
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(),
                            static_cast<int>(std::lround(a * 255)));
        }
    }
    return layer;
}

}  // namespace

QImage referenceEmblem(QSize size_, QPointF centre, std::string_view theme, double size,
                       double opacity, bool polished) {
    // The target starts fully transparent, so pixels the emblem does not touch compare as zero in
    // every channel.
    QImage image(size_, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto [light, main, deep] = bexelColors(theme);
    // Maps unit outline coordinates to pixels as centre + size × point. With size 104 and centre
    // (220, 302), the point (0, 0.48) lands at (220, 351.92).
    const QTransform toPixels = QTransform::fromTranslate(centre.x(), centre.y()).scale(size, size);
    const QPainterPath outline = bexelPath();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (polished) {
        // The shadow is the outline shifted down by 0.045 units (4.68 px at size 104), blurred
        // with σ = 0.07 × size. It is painted before the body, with no transform yet, because the
        // tinted layer is already in pixels.
        const Plane shadow =
            blur(coverage(size_, toPixels, outline.translated(0, 0.045)), size_, 0.07 * size);
        painter.setOpacity(0.2 * opacity);
        painter.drawImage(0, 0, tinted(size_, shadow, deep));
        // Opacity is reset so the body carries its opacity in the stop colours rather than through
        // the painter.
        painter.setOpacity(1.0);
    }

    // From here on, coordinates are in outline units, so the gradient line and the pen widths
    // below are fractions of the emblem size.
    painter.setTransform(toPixels);
    QLinearGradient gradient(-0.38, -0.46, 0.30, 0.40);
    const auto at = [opacity](QColor c) {
        c.setAlphaF(static_cast<float>(opacity));
        return c;
    };
    // Each stop gets the emblem opacity as its alpha, so a dimmed body is one translucent fill
    // rather than a layer drawn at painter opacity.
    gradient.setStops({{0.05, at(light)}, {0.48, at(main)}, {1.0, at(deep)}});
    painter.fillPath(outline, gradient);

    if (polished) {
        QPainterPath oval;
        oval.addEllipse(QRectF(-0.40, -0.43, 0.33, 0.18));
        // The highlight is a blurred oval whose coverage is multiplied by the outline's coverage,
        // which clips the soft glow to the body pixel by pixel.
        Plane highlight = blur(coverage(size_, toPixels, oval), size_, 0.045 * size);
        const Plane clip = coverage(size_, toPixels, outline);
        for (size_t i = 0; i < highlight.size(); ++i) highlight[i] *= clip[i];
        // The tinted layer is already in pixels, so the unit transform is removed before drawing
        // it at (0, 0).
        painter.resetTransform();
        painter.setOpacity(0.64 * opacity);
        painter.drawImage(0, 0, tinted(size_, highlight, Qt::white));
        painter.setOpacity(1.0);

        painter.setTransform(toPixels);
        // save and restore confine the clip to the glint, so the rim stroke after them is not
        // clipped.
        painter.save();
        painter.setClipPath(outline);
        QPainterPath glint({0.26, -0.37});
        glint.cubicTo({0.46, -0.27}, {0.40, -0.05}, {0.29, 0.07});
        // A width of 0.014 units is 1.456 px at size 104, and the round caps soften both ends of
        // the open curve.
        QPen glintPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(0.35 * opacity)), 0.014);
        glintPen.setCapStyle(Qt::RoundCap);
        painter.strokePath(glint, glintPen);
        painter.restore();
        // The rim is a thin translucent white stroke centred on the outline, drawn last so it lies
        // over every other layer.
        painter.strokePath(
            outline, QPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(0.18 * opacity)), 0.008));
    }
    return image;
}

namespace {

// Returns the largest absolute difference over red, green, blue and alpha, from 0 to 255.
int channelDifference(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                     std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
}

}  // namespace

// The band is a 3-pixel-wide stroke, 3/size units under the size scale, covering 1.5 px on each
// side of the outline and the glint. Any pixel with nonzero band coverage counts as an edge pixel.
// Both images are walked over a's size.
EmblemDifference emblemDifference(const QImage& a, const QImage& b, QPointF centre, double size) {
    QImage band(a.size(), QImage::Format_Alpha8);
    band.fill(0);
    {
        QPainter painter(&band);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(centre);
        painter.scale(size, size);
        const QPen edge(Qt::white, 3.0 / size);
        painter.strokePath(bexelPath(), edge);
        QPainterPath glint({0.26, -0.37});
        glint.cubicTo({0.46, -0.27}, {0.40, -0.05}, {0.29, 0.07});
        painter.strokePath(glint, edge);
    }
    // Both images are converted to premultiplied form, so fully transparent pixels compare equal
    // whatever colour they carry.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EmblemDifference difference;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            // The reference picks which of the two maxima this pixel updates.
            int& worst = band.constScanLine(row)[col] > 0 ? difference.edges : difference.elsewhere;
            worst = std::max(worst, channelDifference(x.pixel(col, row), y.pixel(col, row)));
        }
    }
    return difference;
}

int maxChannelDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 256 exceeds any possible channel difference, so a size mismatch fails any tolerance check.
    if (x.size() != y.size()) return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])),
                              std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])),
                              std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return worst;
}

QImage outlineMask(QSize image, QPointF centre, double size, double growPixels) {
    QImage mask(image, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.scale(size, size);
    painter.fillPath(bexelPath(), Qt::white);
    // A zero or negative grow leaves just the plain anti-aliased fill.
    if (growPixels > 0) painter.strokePath(bexelPath(), QPen(Qt::white, 2 * growPixels / size));
    return mask;
}

}  // namespace bexel::testing
