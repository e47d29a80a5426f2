/*
 * Checks drawBexel, which paints the emblem from prerendered sprites that emblemSprite gives per
 * layer, theme index and pixel size. Pictures are compared with referenceEmblem under per-region
 * tolerances, through shadow moments, or by exact equality. A RecordingDevice captures the image
 * draws so that their order, sprites and opacities can be checked. At full opacity a polished
 * emblem paints like the single whole-layer sprite. Below full opacity it paints shadow, body,
 * highlight and glint-and-rim one by one, and an unpolished emblem paints the body alone.
 */
#include "painter/bexel_painter.h"
#include "painter/emblem_sprites.h"
#include "recording_device.h"
#include "reference_emblem.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace bexel {
namespace {

using testing::maxChannelDifference;
using testing::outlineMask;
using testing::RecordedOp;
using testing::RecordingDevice;
using testing::referenceEmblem;

// Transparent premultiplied canvas: images compared with == share this format, and an untouched
// canvas equals blank().
QImage blank(QSize size = {160, 160}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawn(QPointF centre, std::string_view theme, double size, BexelStyle style = {},
             QSize canvas = {160, 160}) {
    QImage image = blank(canvas);
    QPainter painter(&image);
    drawBexel(painter, centre, theme, size, style);
    return image;
}

// The sprites paint the layer description within a few levels of resampling error; a lost layer,
// a wrong blur or a misplaced sprite is off by far more.
TEST(DrawBexel, PaintsTheLayerDescription) {
    struct Case {
        std::string_view theme;
        double size;
        double opacity;
        bool polished;
        QPointF centre;
    };
    for (const Case& c :
         {Case{"ruby", 104, 1.0, true, {80, 80}}, Case{"rose", 104, 0.5, true, {80.5, 79.25}},
          Case{"gold", 37.3, 0.8, true, {60.3, 70.6}}, Case{"ruby", 18.5, 0.7, false, {40, 40}},
          Case{"gold", 12, 1.0, true, {30.7, 30.2}}, Case{"rose", 130, 1.0, false, {80, 80}}}) {
        // The style braces give opacity first, then polished.
        const QImage actual = drawn(c.centre, c.theme, c.size, {c.opacity, c.polished});
        const QImage expected =
            referenceEmblem({160, 160}, c.centre, c.theme, c.size, c.opacity, c.polished);
        // Pixels at the edge may be off by up to 48 levels, where resampling shifts the outline by
        // a fraction of a pixel; every other pixel by 6.
        const auto difference = testing::emblemDifference(actual, expected, c.centre, c.size);
        EXPECT_LE(difference.edges, 48)
            << c.theme << " size " << c.size << " opacity " << c.opacity;
        EXPECT_LE(difference.elsewhere, 6)
            << c.theme << " size " << c.size << " opacity " << c.opacity;
    }
}

// Outside the outline only the shadow paints. Its weight, centre and spread there pin its blur and
// offset, which change single pixels by too little to show.
struct ShadowMoments {
    // Alpha total, alpha-weighted mean row and alpha-weighted mean distance from the centre, all
    // taken over pixels outside the outline.
    double weight = 0, meanY = 0, spread = 0;
};

ShadowMoments shadowMoments(const QImage& image, QPointF centre, double size) {
    // The mask is non-zero inside the outline; only pixels where it is zero are counted.
    const QImage inside = outlineMask(image.size(), centre, size, 1.5);
    double w = 0, sy = 0, sd = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inside.constScanLine(y)[x] != 0) continue;
            const double a = qAlpha(image.pixel(x, y));
            // Rows and distances are measured at pixel centres, hence the + 0.5.
            const double d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            w += a;
            sy += a * (y + 0.5);
            sd += a * d;
        }
    }
    // If nothing outside the outline has alpha, w is 0 and both means come out NaN, so the caller
    // checks the weight first.
    return {w, sy / w, sd / w};
}

TEST(DrawBexel, ShadowOutsideTheOutlineMatchesTheBlurredOutline) {
    const QPointF centre{80.3, 70.6};
    // 1.0 takes the single whole-sprite path; 0.9999 and 0.6 take the layer-by-layer path, so both
    // paths must cast the same shadow.
    for (double opacity : {1.0, 0.9999, 0.6}) {
        const auto actual =
            shadowMoments(drawn(centre, "ruby", 104, {.opacity = opacity}), centre, 104);
        const auto expected = shadowMoments(
            referenceEmblem({160, 160}, centre, "ruby", 104, opacity, true), centre, 104);
        // More than 10000 alpha levels outside the outline keeps the ratio and the means below
        // from resting on a tiny weight.
        EXPECT_GT(expected.weight, 10000);
        // Resampling an 8-bit sprite rounds the faint tail down a little; a blur or offset
        // 10 % off moves the centre by well over a pixel.
        EXPECT_NEAR(actual.weight / expected.weight, 1.0, 0.09) << "opacity " << opacity;
        EXPECT_NEAR(actual.meanY, expected.meanY, 0.75) << "opacity " << opacity;
        EXPECT_NEAR(actual.spread, expected.spread, 0.45) << "opacity " << opacity;
    }
}

TEST(DrawBexel, DefaultsAreFullOpacityAndPolished) {
    const QImage byDefault = drawn({80, 80}, "rose", 104);
    // BexelStyle{} means opacity 1 and polished; turning off either one alone changes the picture.
    EXPECT_EQ(byDefault, drawn({80, 80}, "rose", 104, {.opacity = 1.0, .polished = true}));
    EXPECT_NE(byDefault, drawn({80, 80}, "rose", 104, {.polished = false}));
    EXPECT_NE(byDefault, drawn({80, 80}, "rose", 104, {.opacity = 0.9}));
}

TEST(DrawBexel, UnknownThemePaintsRuby) {
    EXPECT_EQ(drawn({80, 80}, "emerald", 60), drawn({80, 80}, "ruby", 60));
    // Theme names match case-sensitively: "Gold" falls back to ruby, like an unknown name.
    EXPECT_EQ(drawn({80, 80}, "Gold", 60), drawn({80, 80}, "ruby", 60));
    EXPECT_NE(drawn({80, 80}, "gold", 60), drawn({80, 80}, "ruby", 60));
}

TEST(DrawBexel, ZeroOpacityOrSizePaintsNothing) {
    // An opacity at or below zero, a zero size and a NaN size each leave the canvas exactly as
    // blank() made it.
    EXPECT_EQ(drawn({80, 80}, "ruby", 104, {.opacity = 0.0}), blank());
    EXPECT_EQ(drawn({80, 80}, "ruby", 104, {.opacity = -1.0}), blank());
    EXPECT_EQ(drawn({80, 80}, "ruby", 0.0), blank());
    EXPECT_EQ(drawn({80, 80}, "ruby", std::nan("")), blank());
}

TEST(DrawBexel, UnpolishedIsOneGradientFillInsideTheOutline) {
    RecordingDevice device;
    {
        QPainter painter(&device);
        drawBexel(painter, {100, 100}, "gold", 50, {.opacity = 0.4, .polished = false});
    }
    // Unpolished is exactly one image draw: the gold body sprite, index 2 at 50 px, at the style's
    // opacity 0.4, with no shadow, highlight or rim.
    ASSERT_EQ(device.ops().size(), 1u);
    const RecordedOp& op = device.ops()[0];
    EXPECT_EQ(op.kind, RecordedOp::image);
    EXPECT_EQ(op.imageKey, emblemSprite(EmblemLayer::body, 2, 50).image.cacheKey());
    EXPECT_DOUBLE_EQ(op.opacity, 0.4);

    // Nothing outside the outline (give or take the resampled edge): no shadow, no rim.
    const QImage image = drawn({80, 80}, "gold", 100, {.polished = false});
    const QImage inside = outlineMask({160, 160}, {80, 80}, 100, 1.5);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) {
            // Stops at the first stray pixel rather than reporting every pixel of a large area.
            if (inside.constScanLine(y)[x] == 0 && qAlpha(image.pixel(x, y)) != 0) {
                ADD_FAILURE() << "paint outside the outline at " << x << "," << y;
                return;
            }
        }
    }
}

TEST(DrawBexel, PolishedLayersInOrderShadowBodyHighlightGlintAndRim) {
    RecordingDevice device;
    {
        QPainter painter(&device);
        drawBexel(painter, {100, 100}, "rose", 40, {.opacity = 0.5});
    }
    // Rose sprites are index 1; the key compares sprite identity through QImage::cacheKey, not
    // pixels.
    const auto key = [](EmblemLayer layer) { return emblemSprite(layer, 1, 40).image.cacheKey(); };
    // At opacity 0.5 the layers draw at 0.1, 0.5, 0.32 and 0.5: shadow and highlight multiply
    // their own alpha by the style's.
    const std::vector<std::pair<qint64, double>> expected{{key(EmblemLayer::shadow), 0.2 * 0.5},
                                                          {key(EmblemLayer::body), 0.5},
                                                          {key(EmblemLayer::highlight), 0.64 * 0.5},
                                                          {key(EmblemLayer::glintAndRim), 0.5}};
    std::vector<std::pair<qint64, double>> seen;
    for (const RecordedOp& op : device.ops()) seen.emplace_back(op.imageKey, op.opacity);
    EXPECT_EQ(seen, expected);
}

TEST(DrawBexel, ShadowSpillsOutsideTheOutlineTheHighlightDoesNot) {
    // The shadow row is 80 + 0.48 · 104 + 6 = 135.92, rounded to 136.
    const QImage image = drawn({80, 80}, "ruby", 104);
    // Under the bottom point, outside the outline: the shadow.
    EXPECT_GT(qAlpha(image.pixel(80, qRound(80 + 0.48 * 104 + 6))), 0);
    // The highlight layer on its own: every pixel outside the outline is empty.
    const EmblemSprite& highlight = emblemSprite(EmblemLayer::highlight, 0, 104);
    QImage alone = blank();
    {
        QPainter painter(&alone);
        painter.translate(80, 80);
        painter.scale(104, 104);
        painter.drawImage(highlight.unitRect, highlight.image);
    }
    const QImage inside = outlineMask({160, 160}, {80, 80}, 104, 1.5);
    int lit = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) {
            const int alpha = qAlpha(alone.pixel(x, y));
            lit += alpha > 0;
            if (inside.constScanLine(y)[x] == 0) {
                EXPECT_EQ(alpha, 0) << x << "," << y;
            }
        }
    }
    // More than 200 lit pixels keeps the outside check from passing on an empty sprite.
    EXPECT_GT(lit, 200);
}

TEST(DrawBexel, LeavesTheCallersStateAsItWas) {
    QImage image = blank({200, 200});
    QPainter painter(&image);
    // The caller's own save comes first, so the final restore can show whether drawBexel's saves
    // and restores balance.
    painter.save();
    painter.translate(100, 90);
    painter.rotate(30);
    painter.setClipRect(QRectF(-50, -50, 100, 80));
    painter.setOpacity(0.8);
    painter.setPen(QPen(Qt::green, 3));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Transform and clip are captured after the caller's changes, to compare with them once
    // drawBexel returns.
    const QTransform transform = painter.transform();
    const QPainterPath clip = painter.clipPath();

    drawBexel(painter, {10, 5}, "gold", 60);

    EXPECT_EQ(painter.transform(), transform);
    EXPECT_EQ(painter.clipPath(), clip);
    EXPECT_EQ(painter.opacity(), 0.8);
    EXPECT_EQ(painter.pen(), QPen(Qt::green, 3));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    // Saves and restores are balanced: the caller's own restore brings back its own state.
    painter.restore();
    EXPECT_TRUE(painter.transform().isIdentity());
    EXPECT_FALSE(painter.hasClipping());
}

TEST(DrawBexel, CallersTransformPlacesAndTurnsTheEmblem) {
    // Drawn at (0, 0) under translate + rotate 180 degrees: the emblem stands on its head.
    QImage turned = blank();
    {
        QPainter painter(&turned);
        painter.translate(80, 80);
        painter.rotate(180);
        drawBexel(painter, {0, 0}, "ruby", 80, {.polished = false});
    }
    const QImage upright = drawn({80, 80}, "ruby", 80, {.polished = false});
    // Turning by 180 degrees about the centre equals mirroring both axes; 40 levels allow for
    // resampling of the turned sprite.
    EXPECT_LE(maxChannelDifference(turned, upright.mirrored(true, true)), 40);
    // Row 80 − 0.45 · 80 = 44: the turned emblem is solid there, the upright one empty.
    EXPECT_GT(qAlpha(turned.pixel(80, qRound(80 - 0.45 * 80))), 200);  // bottom point now on top
    EXPECT_EQ(qAlpha(upright.pixel(80, qRound(80 - 0.45 * 80))), 0);   // notch side was empty
}

TEST(DrawBexel, HighDensityCanvasGetsAFinerSprite) {
    // Twice the device pixels: the picture matches the emblem drawn at twice the size.
    QImage dense = blank({320, 320});
    // A ratio of 2 makes the painter work in 160 × 160 logical units on 320 × 320 pixels;
    // resetting it to 1 lets the reference be drawn in device pixels at centre (160, 160) and size
    // 120.
    dense.setDevicePixelRatio(2);
    {
        QPainter painter(&dense);
        drawBexel(painter, {80, 80}, "rose", 60);
    }
    dense.setDevicePixelRatio(1);
    const QImage expected = referenceEmblem({320, 320}, {160, 160}, "rose", 120, 1.0, true);
    const auto difference = testing::emblemDifference(dense, expected, {160, 160}, 120);
    EXPECT_LE(difference.edges, 48);
    EXPECT_LE(difference.elsewhere, 6);
}

// A large emblem is drawn in bands to keep the raster engine on this thread; the bands must meet
// without a seam or an overlap, under any placement, turn and pixel ratio.
TEST(DrawBexel, LargeEmblemPaintsWhatOneImageDrawPaints) {
    struct Case {
        double size;
        double degrees;
        double ratio;
        QPointF centre;
        double opacity;
    };
    for (const Case& c :
         {Case{140, 0, 1, {120, 130}, 1.0}, Case{118.3, 2.4, 1, {120.4, 129.7}, 1.0},
          Case{104, -1.1, 1.5, {110.25, 120.5}, 1.0}, Case{90, 0, 2, {100.5, 100}, 0.55},
          Case{140, 30, 1.25, {115, 125}, 1.0}}) {
        // Paints one case either through drawBexel or as unbanded sprite draws chosen the same
        // way: the whole sprite at full opacity, the four layers otherwise.
        const auto paint = [&](bool banded) {
            QImage image = blank({250, 260});
            image.setDevicePixelRatio(c.ratio);
            QPainter painter(&image);
            painter.translate(c.centre);
            painter.rotate(c.degrees);
            if (banded) {
                drawBexel(painter, {0, 0}, "rose", c.size, {.opacity = c.opacity});
            } else {
                // Exact equality below needs this path to resample like drawBexel, hence the
                // smooth transform.
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.scale(c.size, c.size);
                const auto layer = [&](EmblemLayer which, double alpha) {
                    // The sprite is picked for size × ratio device pixels, e.g. 104 · 1.5 = 156,
                    // so both paths use the same sprite.
                    const EmblemSprite& sprite = emblemSprite(which, 1, c.size * c.ratio);
                    painter.setOpacity(alpha * c.opacity);
                    painter.drawImage(sprite.unitRect, sprite.image);
                };
                if (c.opacity < 1) {
                    layer(EmblemLayer::shadow, kShadowAlpha);
                    layer(EmblemLayer::body, 1);
                    layer(EmblemLayer::highlight, kHighlightAlpha);
                    layer(EmblemLayer::glintAndRim, 1);
                } else {
                    layer(EmblemLayer::whole, 1);
                }
            }
            painter.end();
            return image;
        };
        const QImage banded = paint(true), whole = paint(false);
        // Zero difference: a seam between bands, or an overlap painted twice, would leave at least
        // one level off somewhere.
        EXPECT_EQ(maxChannelDifference(banded, whole), 0)
            << "size " << c.size << " turned " << c.degrees << " ratio " << c.ratio;
        // A painted pixel at the image's centre keeps two empty pictures from passing as equal.
        EXPECT_GT(qAlpha(banded.pixel(banded.width() / 2, banded.height() / 2)), 0);
    }
}

}  // namespace
}  // namespace bexel
