#include "painter/emblem_sprites.h"

#include "painter/bexel_painter.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace bexel {
namespace {

// Resolutions 8, 11.3, 16, ..., 512 pixels per emblem unit, a factor of root two apart. The
// smallest particle is 5.4 pixels, the largest main emblem about 165 pixels, so 512 leaves room for
// a device pixel ratio of 3.
constexpr double kBasePixelsPerUnit = 8.0;
constexpr double kLevelStep = 1.4142135623730951;  // shrinking by under 1.41 keeps edges crisp
constexpr int kLevelCount = 13;

constexpr int kThemeCount = 3;
constexpr std::array<std::string_view, kThemeCount> kThemeNames{"ruby", "rose", "gold"};

// A Gaussian's tail beyond three sigma stays below 1/255 of the layer's alpha.
constexpr double kBlurReach = 3.0;

double levelScale(int level) {
    return kBasePixelsPerUnit * std::pow(kLevelStep, level);
}

int levelFor(double pixelsPerUnit) {
    int level = 0;
    while (level + 1 < kLevelCount && levelScale(level) < pixelsPerUnit) ++level;
    return level;
}

QRectF outlineBounds() {
    return bexelPath().boundingRect();
}

QRectF shadowBounds() {
    const double reach = kBlurReach * kShadowSigma;
    return outlineBounds().translated(0, kShadowOffset).adjusted(-reach, -reach, reach, reach);
}

QRectF highlightBounds() {
    const double reach = kBlurReach * kHighlightSigma;
    return kHighlightOval.adjusted(-reach, -reach, reach, reach);
}

QRectF strokeBounds() {
    const double halfWidth = std::max(kGlintWidth, kRimWidth) / 2;
    return outlineBounds().adjusted(-halfWidth, -halfWidth, halfWidth, halfWidth);
}

// A pixel-aligned frame around `unitRect` at `pixelsPerUnit`, one spare pixel on each side, and a
// transparent image of its size.
struct Canvas {
    QImage image;
    QRectF unitRect;
    QTransform toPixels;

    Canvas(const QRectF& unit, double pixelsPerUnit) {
        const int left = static_cast<int>(std::floor(unit.left() * pixelsPerUnit)) - 1;
        const int top = static_cast<int>(std::floor(unit.top() * pixelsPerUnit)) - 1;
        const int right = static_cast<int>(std::ceil(unit.right() * pixelsPerUnit)) + 1;
        const int bottom = static_cast<int>(std::ceil(unit.bottom() * pixelsPerUnit)) + 1;
        image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        unitRect = QRectF(left / pixelsPerUnit, top / pixelsPerUnit, (right - left) / pixelsPerUnit,
                          (bottom - top) / pixelsPerUnit);
        toPixels = QTransform::fromTranslate(-left, -top).scale(pixelsPerUnit, pixelsPerUnit);
    }

    std::vector<float> coverage(const QPainterPath& shape) const {
        QImage mask(image.size(), QImage::Format_Alpha8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(toPixels);
        painter.fillPath(shape, Qt::white);
        painter.end();
        std::vector<float> values(static_cast<size_t>(mask.width()) * mask.height());
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* line = mask.constScanLine(y);
            for (int x = 0; x < mask.width(); ++x) values[y * mask.width() + x] = line[x] / 255.0f;
        }
        return values;
    }
};

std::vector<float> gaussianKernel(double sigma) {
    const int radius = static_cast<int>(std::ceil(4 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += kernel[i + radius];
    }
    for (float& k : kernel) k = static_cast<float>(k / sum);
    return kernel;
}

// Separable Gaussian blur of a w x h plane with zeros outside it.
std::vector<float> gaussianBlur(const std::vector<float>& plane, int w, int h, double sigma) {
    const std::vector<float> kernel = gaussianKernel(sigma);
    const int radius = static_cast<int>(kernel.size() / 2);
    std::vector<float> rows(plane.size()), out(plane.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int i = std::max(-radius, -x); i <= std::min(radius, w - 1 - x); ++i) {
                sum += kernel[i + radius] * plane[y * w + x + i];
            }
            rows[y * w + x] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int i = std::max(-radius, -y); i <= std::min(radius, h - 1 - y); ++i) {
                sum += kernel[i + radius] * rows[(y + i) * w + x];
            }
            out[y * w + x] = sum;
        }
    }
    return out;
}

// Writes `alpha` (0..1 per pixel) as `colour` into a premultiplied image.
void paintAlpha(QImage& image, const std::vector<float>& alpha, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const float a = std::clamp(alpha[y * image.width() + x], 0.0f, 1.0f);
            const auto channel = [a](int c) { return static_cast<int>(std::lround(c * a)); };
            line[x] = qRgba(channel(colour.red()), channel(colour.green()), channel(colour.blue()),
                            channel(255));
        }
    }
}

EmblemSprite shadowSprite(int theme, double pixelsPerUnit) {
    Canvas canvas(shadowBounds(), pixelsPerUnit);
    const auto mask = canvas.coverage(bexelPath().translated(0, kShadowOffset));
    const auto blurred = gaussianBlur(mask, canvas.image.width(), canvas.image.height(),
                                      kShadowSigma * pixelsPerUnit);
    paintAlpha(canvas.image, blurred, bexelColors(kThemeNames[theme])[2]);
    return {canvas.image, canvas.unitRect};
}

// An image keeps the raster engine that painted it, over 5 KB, for as long as it lives: a cached
// layer is a copy without one.
EmblemSprite finished(Canvas& canvas) {
    return {canvas.image.copy(), canvas.unitRect};
}

EmblemSprite bodySprite(int theme, double pixelsPerUnit) {
    Canvas canvas(outlineBounds(), pixelsPerUnit);
    const auto colours = bexelColors(kThemeNames[theme]);
    QLinearGradient gradient(-0.38, -0.46, 0.30, 0.40);
    gradient.setStops({{0.05, colours[0]}, {0.48, colours[1]}, {1.0, colours[2]}});
    QPainter painter(&canvas.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(canvas.toPixels);
    painter.fillPath(bexelPath(), gradient);
    painter.end();
    return finished(canvas);
}

EmblemSprite highlightSprite(double pixelsPerUnit) {
    Canvas canvas(highlightBounds(), pixelsPerUnit);
    QPainterPath oval;
    oval.addEllipse(kHighlightOval);
    auto alpha = gaussianBlur(canvas.coverage(oval), canvas.image.width(), canvas.image.height(),
                              kHighlightSigma * pixelsPerUnit);
    // The clip to the outline: its anti-aliased coverage scales the blurred oval.
    const auto clip = canvas.coverage(bexelPath());
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] *= clip[i];
    paintAlpha(canvas.image, alpha, Qt::white);
    return {canvas.image, canvas.unitRect};
}

EmblemSprite glintAndRimSprite(double pixelsPerUnit) {
    // The two strokes never touch (the glint runs well inside the outline), so one image with
    // each stroke at its own alpha paints what two separate layers would.
    Canvas canvas(strokeBounds(), pixelsPerUnit);
    QPainter painter(&canvas.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(canvas.toPixels);
    const QPainterPath outline = bexelPath();

    painter.save();
    painter.setClipPath(outline);
    QPainterPath glint({0.26, -0.37});
    glint.cubicTo({0.46, -0.27}, {0.40, -0.05}, {0.29, 0.07});
    QPen glintPen(QColor::fromRgbF(1, 1, 1, 0.35f), kGlintWidth);
    glintPen.setCapStyle(Qt::RoundCap);
    painter.strokePath(glint, glintPen);
    painter.restore();

    painter.strokePath(outline, QPen(QColor::fromRgbF(1, 1, 1, 0.18f), kRimWidth));
    painter.end();
    return finished(canvas);
}

struct SpriteCache {
    std::array<std::array<std::optional<EmblemSprite>, kLevelCount>, kThemeCount> shadow, body,
        whole;
    std::array<std::optional<EmblemSprite>, kLevelCount> highlight, glintAndRim;
};

// The four layers of one level meet on the same pixel grid, so they compose pixel by pixel,
// without resampling. In floating point, since rounding each step to 8 bits would lose a
// noticeable part of the faint shadow tail. The layers are made for this and let go: at full
// opacity the main emblem needs only the whole, and its layers would hold some 300 KB.
EmblemSprite wholeSprite(int theme, double pixelsPerUnit) {
    Canvas canvas(emblemPaintBounds(true), pixelsPerUnit);
    const int width = canvas.image.width();
    std::vector<std::array<float, 4>> sum(static_cast<size_t>(width) * canvas.image.height());
    const auto compose = [&](const EmblemSprite& sprite, float alpha) {
        const QPointF at = canvas.toPixels.map(sprite.unitRect.topLeft());
        const int left = static_cast<int>(std::lround(at.x()));
        const int top = static_cast<int>(std::lround(at.y()));
        for (int y = 0; y < sprite.image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(sprite.image.constScanLine(y));
            for (int x = 0; x < sprite.image.width(); ++x) {
                const float scale = alpha / 255.0f;
                const std::array<float, 4> src{qRed(line[x]) * scale, qGreen(line[x]) * scale,
                                               qBlue(line[x]) * scale, qAlpha(line[x]) * scale};
                auto& dst = sum[(top + y) * width + left + x];
                for (int c = 0; c < 4; ++c) dst[c] = src[c] + dst[c] * (1.0f - src[3]);
            }
        }
    };
    compose(shadowSprite(theme, pixelsPerUnit), kShadowAlpha);
    compose(bodySprite(theme, pixelsPerUnit), 1.0f);
    compose(highlightSprite(pixelsPerUnit), kHighlightAlpha);
    compose(glintAndRimSprite(pixelsPerUnit), 1.0f);
    for (int y = 0; y < canvas.image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto& p = sum[y * width + x];
            const auto channel = [](float v) {
                return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            };
            line[x] = qRgba(channel(p[0]), channel(p[1]), channel(p[2]), channel(p[3]));
        }
    }
    return {canvas.image, canvas.unitRect};
}

}  // namespace

int themeIndex(std::string_view theme) {
    if (theme == "rose") return 1;
    if (theme == "gold") return 2;
    return 0;
}

const EmblemSprite& emblemSprite(EmblemLayer layer, int theme, double pixelsPerUnit) {
    thread_local SpriteCache cache;
    const int level = levelFor(pixelsPerUnit);
    const double scale = levelScale(level);
    theme = std::clamp(theme, 0, kThemeCount - 1);
    const auto build = [&](std::optional<EmblemSprite>& slot, auto make) -> const EmblemSprite& {
        if (!slot) slot = make();
        return *slot;
    };
    switch (layer) {
        case EmblemLayer::shadow:
            return build(cache.shadow[theme][level], [&] { return shadowSprite(theme, scale); });
        case EmblemLayer::body:
            return build(cache.body[theme][level], [&] { return bodySprite(theme, scale); });
        case EmblemLayer::highlight:
            return build(cache.highlight[level], [&] { return highlightSprite(scale); });
        case EmblemLayer::glintAndRim:
            return build(cache.glintAndRim[level], [&] { return glintAndRimSprite(scale); });
        case EmblemLayer::whole:
            return build(cache.whole[theme][level], [&] { return wholeSprite(theme, scale); });
    }
    std::abort();  // every layer is handled above
}

QRectF emblemPaintBounds(bool polished) {
    // Asked for every particle of every frame: flattening the outline each time would cost more
    // than the bounds are worth.
    static const QRectF flat = outlineBounds();
    static const QRectF whole = shadowBounds() | strokeBounds();
    return polished ? whole : flat;
}

}  // namespace bexel
