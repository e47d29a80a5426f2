/*
 * Tests BexelPainter and Preview by painting onto a RecordingDevice and regrouping its image draws
 * into emblems. Consecutive image ops with one shared transform are taken as the layers of one
 * emblem, and the last emblem is the main one. The tests cover the idle breathing, the main
 * emblem's looks, the beat swell and shake, particle order and layer counts, burst time windows,
 * the emblem count for six bursts, and the painted region. Sparkle stamps are compared against
 * strokes, and the repaint rules and the preview's placement are checked.
 */
#include "painter/bexel_painter.h"
#include "painter/burst_motion.h"
#include "painter/emblem_sprites.h"
#include "painter/sparkle.h"
#include "recording_device.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

namespace bexel {
namespace {

using testing::RecordedOp;
using testing::RecordingDevice;

// Makes a burst from a seed, a start time and a theme, with the event's first field left empty.
Burst burst(std::int64_t seed, double start, std::string theme = "ruby") {
    return {BexelEvent{"", std::move(theme), seed}, start};
}

// Every emblem drawn, as one record per drawBexel call: its transform, opacity and how many
// layers it had.
struct EmblemCall {
    QPointF centre;
    double size;
    double angle;
    double opacity;
    int layers;
};

// main() requires at least one emblem. It is the last one because the main emblem is painted on
// top of all particles.
struct Recorded {
    std::vector<EmblemCall> emblems;
    std::vector<RecordedOp> lines;
    const EmblemCall& main() const { return emblems.back(); }
};

// The QPainter is scoped so painting ends before the recorded ops are read.
Recorded record(const BexelPainter& painter) {
    RecordingDevice device;
    {
        QPainter canvas(&device);
        painter.paint(canvas, QSizeF(440, 440));
    }
    Recorded recorded;
    // last starts as the identity, but the empty check makes the first image always open a new
    // emblem.
    QTransform last;
    for (const RecordedOp& op : device.ops()) {
        if (op.kind == RecordedOp::line) {
            recorded.lines.push_back(op);
        } else if (op.kind == RecordedOp::image) {
            // The layers of one emblem share one transform; a new transform is a new emblem.
            if (recorded.emblems.empty() || op.transform != last) {
                // Layers are drawn around the origin of their transform, so mapping (0, 0) gives
                // the emblem centre and op.scale() gives its pixel size.
                const QPointF centre = op.transform.map(QPointF(0, 0));
                recorded.emblems.push_back({centre, op.scale(), op.angle(), 0.0, 0});
            }
            // The body, drawn at the emblem's opacity, is the most opaque layer.
            EmblemCall& emblem = recorded.emblems.back();
            emblem.opacity = std::max(emblem.opacity, op.opacity);
            ++emblem.layers;
            last = op.transform;
        }
    }
    return recorded;
}

// Builds the painter from its three inputs and records it.
Recorded record(double clock, const std::vector<Burst>& bursts, EmblemLook look) {
    return record(BexelPainter(clock, bursts, std::move(look)));
}

// The idle size is 104 × (1 + 0.018 sin 2.2t). For example, at t = 0.7, sin 1.54 ≈ 0.9995, so the
// size is about 105.87 px while the centre stays at the anchor (220, 302).
TEST(BexelPainter, IdleEmblemBreathesAtTheAnchor) {
    for (double clock : {0.0, 0.7, 2.0, 13.1}) {
        const Recorded r = record(clock, {}, {.theme = "gold", .size = 104});
        ASSERT_EQ(r.emblems.size(), 1u);
        EXPECT_EQ(r.main().centre, QPointF(220, 302));
        EXPECT_NEAR(r.main().size, 104 * (1 + 0.018 * std::sin(2.2 * clock)), 1e-9) << clock;
        EXPECT_DOUBLE_EQ(r.main().angle, 0.0);
        EXPECT_DOUBLE_EQ(r.main().opacity, 1.0);
        EXPECT_EQ(r.main().layers, 1);  // full opacity: the composed polished sprite
        EXPECT_TRUE(r.lines.empty());
    }
}

// At clock 0.6 the pulse is 1 + 0.018 sin 1.32 ≈ 1.0174. Calm and paused drop the pulse, hovering
// adds 0.025 to the scale, and paused dims the emblem to 0.55.
TEST(BexelPainter, MainEmblemLooks) {
    const double clock = 0.6;
    const double pulse = 1 + 0.018 * std::sin(2.2 * clock);
    struct Case {
        const char* name;
        EmblemLook look;
        double scale;
        double opacity;
    };
    const Case cases[] = {
        {"calm", {.size = 100, .reducedMotion = true}, 1.0, 1.0},
        {"calm hovered", {.size = 100, .reducedMotion = true, .hovered = true}, 1.025, 1.0},
        {"hovered", {.size = 100, .hovered = true}, pulse + 0.025, 1.0},
        {"paused", {.size = 100, .paused = true}, 1.0, 0.55},
        {"paused hovered", {.size = 100, .paused = true, .hovered = true}, 1.025, 0.55},
    };
    for (const Case& c : cases) {
        const Recorded r = record(clock, {}, c.look);
        ASSERT_EQ(r.emblems.size(), 1u) << c.name;
        EXPECT_NEAR(r.main().size, 100 * c.scale, 1e-9) << c.name;
        EXPECT_NEAR(r.main().opacity, c.opacity, 1e-6) << c.name;
        EXPECT_DOUBLE_EQ(r.main().angle, 0.0) << c.name;
        // Dimmed, the four layers are drawn one by one, each at its own alpha.
        EXPECT_EQ(r.main().layers, c.opacity < 1 ? 4 : 1) << c.name;
    }
}

// With the burst at 1.0 and the clock at 1.02 the age is 0.02, so e = exp(−0.1) ≈ 0.905. The swell
// adds 0.13e ≈ 0.118. The shake is 0.045e sin(66.3) ≈ −0.013 rad, which is why its magnitude
// exceeds 0.01.
TEST(BexelPainter, BeatSwellsAndShakesTheMainEmblem) {
    const std::vector<Burst> bursts{burst(5, 1.0)};
    const double clock = 1.02, e = std::exp(-5 * 0.02);
    const Recorded r = record(clock, bursts, {.size = 104});
    EXPECT_NEAR(r.main().size, 104 * (1 + 0.018 * std::sin(2.2 * clock) + 0.13 * e), 1e-9);
    EXPECT_NEAR(r.main().angle, 0.045 * e * std::sin(65 * clock), 1e-9);
    EXPECT_GT(std::abs(r.main().angle), 0.01);

    // Calm: the swell stays, the shake and the particles go.
    const Recorded calm = record(clock, bursts, {.size = 104, .reducedMotion = true});
    ASSERT_EQ(calm.emblems.size(), 1u);
    EXPECT_NEAR(calm.main().size, 104 * (1 + 0.13 * e), 1e-9);
    EXPECT_DOUBLE_EQ(calm.main().angle, 0.0);
    EXPECT_TRUE(calm.lines.empty());

    // Paused: live bursts keep their particles, swell and shake; no idle pulse.
    const Recorded paused = record(clock, bursts, {.size = 104, .paused = true});
    EXPECT_GT(paused.emblems.size(), 1u);
    EXPECT_NEAR(paused.main().size, 104 * (1 + 0.13 * e), 1e-9);
    EXPECT_NEAR(paused.main().angle, 0.045 * e * std::sin(65 * clock), 1e-9);
    EXPECT_NEAR(paused.main().opacity, 0.55, 1e-6);
}

// Sixty-one emblems are two bursts of 30 particles plus the main emblem. Particles are recorded in
// the order forEachParticle yields them, oldest burst first.
TEST(BexelPainter, ParticlesOldestBurstFirstThenTheMainEmblemOnTop) {
    // Age 0.5 and 0.2: every particle alive (lives are at least 1.3 s).
    const std::vector<Burst> bursts{burst(11, 0.0, "rose"), burst(12, 0.3, "gold")};
    const Recorded r = record(0.5, bursts, {.theme = "ruby", .size = 104});
    ASSERT_EQ(r.emblems.size(), 61u);
    EXPECT_EQ(r.main().centre, QPointF(220, 302));

    std::vector<QPointF> expected;
    forEachParticle(bursts, 0.5, [&](const ParticleLook& p) { expected.push_back(p.centre); });
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(r.emblems[i].centre.x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(r.emblems[i].centre.y(), expected[i].y(), 1e-9) << i;
    }
    // Per burst: 10 polished particles of 4 layers (opacity below 1), 20 flat ones of 1.
    int layers = 0;
    for (size_t i = 0; i < 60; ++i) layers += r.emblems[i].layers;
    EXPECT_EQ(layers, 2 * (10 * 4 + 20));
    // A sparkle per gold particle: two strokes each, 1.2 wide, round caps, unrotated.
    ASSERT_EQ(r.lines.size(), 2u * 12);
    const RecordedOp& stroke = r.lines[0];
    EXPECT_DOUBLE_EQ(stroke.pen.widthF(), 1.2);
    EXPECT_EQ(stroke.pen.capStyle(), Qt::RoundCap);
    EXPECT_TRUE(stroke.transform.isIdentity());
    EXPECT_EQ(stroke.pen.color().rgb() & 0xFFFFFF, 0xFFEDBDu);
    EXPECT_NEAR(stroke.pen.color().alphaF(), 0.8 * r.emblems[0].opacity, 1.0 / 255);
    // The first sparkle is a horizontal and then a vertical 5-pixel stroke centred (12, −13) from
    // the first recorded emblem.
    const QPointF sparkleCentre = r.emblems[0].centre + QPointF(12, -13);
    EXPECT_NEAR(stroke.lineAt.x1(), sparkleCentre.x() - 2.5, 1e-9);
    EXPECT_NEAR(stroke.lineAt.x2(), sparkleCentre.x() + 2.5, 1e-9);
    EXPECT_NEAR(r.lines[1].lineAt.y1(), sparkleCentre.y() - 2.5, 1e-9);
    EXPECT_NEAR(r.lines[1].lineAt.y2(), sparkleCentre.y() + 2.5, 1e-9);
}

// A burst paints only within its window. At clock 0.9 it has not started, and at 3.6, aged 2.6, it
// has ended, so only the main emblem remains.
TEST(BexelPainter, BurstsOutsideTheirWindowPaintNothing) {
    const Recorded early = record(0.9, {burst(1, 1.0)}, {});
    EXPECT_EQ(early.emblems.size(), 1u);
    const Recorded late = record(3.6, {burst(1, 1.0)}, {});
    EXPECT_EQ(late.emblems.size(), 1u);
}

// Bursts start at 0, 0.2, … 1.0, so at clock 1.2 their ages run from 1.2 down to 0.2, all alive.
// That gives 6 × 30 particles + 1 main emblem = 181 emblems and 6 bursts × 6 sparkles × 2 strokes
// = 72 lines.
TEST(BexelPainter, SixBurstsMakeAtMost181Emblems) {
    std::vector<Burst> bursts;
    for (int i = 0; i < 6; ++i) bursts.push_back(burst(100 + i, 0.2 * i));
    const Recorded r = record(1.2, bursts, {});
    EXPECT_EQ(r.emblems.size(), 181u);
    EXPECT_EQ(r.lines.size(), 6u * 6 * 2);
}

// Paints onto a real transparent image, so the painted-region test can check actual pixels.
QImage paintScene(const BexelPainter& painter) {
    QImage image(440, 440, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(440, 440));
    return image;
}

// Every pixel with nonzero alpha must fall inside paintedRegion, at every clock, size and look
// tried.
TEST(BexelPainter, PaintedRegionHoldsEveryPaintedPixel) {
    std::vector<Burst> bursts{burst(1, 0.0, "gold"), burst(77, 0.4), burst(2024, 0.9, "rose")};
    struct Case {
        double clock;
        EmblemLook look;
    };
    for (const Case& c : {Case{0.0, {}}, Case{0.3, {.size = 140, .hovered = true}},
                          Case{1.0, {.size = 72}}, Case{1.1, {.size = 140, .paused = true}},
                          Case{1.6, {.reducedMotion = true}}, Case{2.2, {}}}) {
        const BexelPainter painter(c.clock, bursts, c.look);
        const QRegion region = painter.paintedRegion();
        const QImage image = paintScene(painter);
        for (int y = 0; y < 440; ++y) {
            for (int x = 0; x < 440; ++x) {
                if (qAlpha(image.pixel(x, y)) != 0 && !region.contains(QPoint(x, y))) {
                    ADD_FAILURE() << "clock " << c.clock << ": pixel " << x << "," << y
                                  << " outside the painted region";
                    // Stops scanning this case at its first stray pixel, so one fault gives one
                    // failure rather than thousands.
                    y = 440;
                    break;
                }
            }
        }
    }
    // Idle, only the emblem's neighbourhood needs repainting.
    const std::vector<Burst> none;
    // Idle, the region must stay within 170 px in each direction yet still contain the anchor.
    const QRect idle = BexelPainter(0.0, none, {.size = 104}).paintedRegion().boundingRect();
    EXPECT_LT(idle.width(), 170);
    EXPECT_LT(idle.height(), 170);
    EXPECT_TRUE(idle.contains(QPoint(220, 302)));
}

// The sparkle is blended from a stroke made once; it must stay the picture the strokes make, at
// any position within a pixel and on screens of any pixel ratio.
TEST(Sparkle, StampMatchesTheStrokes) {
    // The image is 24×24 logical pixels, with a physical size scaled by the ratio, so the sparkle
    // is rasterised at the screen's density.
    const auto draw = [](double ratio, QPointF centre, auto paint) {
        QImage image(QSize(24, 24) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        paint(canvas, centre);
        return image;
    };
    for (const double ratio : {1.0, 1.5, 2.0}) {
        for (const double opacity : {1.0, 0.45}) {
            for (int step = 0; step < 9; ++step) {
                // Each step moves the centre by 0.13 px in x and −0.29 px in y, sweeping
                // fractional positions within a pixel.
                const QPointF centre(11.0 + 0.13 * step, 12.0 - 0.29 * step);
                const QImage stamped = draw(ratio, centre, [&](QPainter& canvas, QPointF c) {
                    drawSparkle(canvas, c, opacity);
                });
                const QImage stroked = draw(ratio, centre, [&](QPainter& canvas, QPointF c) {
                    // The test requires the stamp drawn at an opacity to match strokes drawn at
                    // kSparkleAlpha times that opacity.
                    strokeSparkle(canvas, c, kSparkleAlpha * opacity);
                });
                // Placed to an eighth of a pixel and blended in 8 bits: an edge pixel may differ by
                // an eighth of its ink, the total ink and its centre hardly at all.
                int worst = 0;
                double inkA = 0, inkB = 0, xA = 0, xB = 0, yA = 0, yB = 0;
                for (int y = 0; y < stamped.height(); ++y) {
                    for (int x = 0; x < stamped.width(); ++x) {
                        const QRgb a = stamped.pixel(x, y), b = stroked.pixel(x, y);
                        worst =
                            std::max({worst, std::abs(qAlpha(a) - qAlpha(b)),
                                      std::abs(qRed(a) - qRed(b)), std::abs(qBlue(a) - qBlue(b))});
                        inkA += qAlpha(a), xA += x * qAlpha(a), yA += y * qAlpha(a);
                        inkB += qAlpha(b), xB += x * qAlpha(b), yB += y * qAlpha(b);
                    }
                }
                const std::string where = "ratio " + std::to_string(ratio) + " opacity " +
                                          std::to_string(opacity) + " step " + std::to_string(step);
                // Non-zero stroke ink keeps the ratio and centroid divisions defined.
                ASSERT_GT(inkB, 0) << where;
                EXPECT_LE(worst, 32) << where;
                EXPECT_NEAR(inkA / inkB, 1.0, 0.03) << where;
                // The ink-weighted centroids of the two images must agree within 0.07 px in each
                // axis.
                EXPECT_NEAR(xA / inkA, xB / inkB, 0.07) << where;
                EXPECT_NEAR(yA / inkA, yB / inkB, 0.07) << where;
            }
        }
    }
}

TEST(BexelPainter, AlwaysRepaints) {
    const std::vector<Burst> none;
    const BexelPainter a(1.0, none, {}), b(1.0, none, {});
    // Two painters built from identical inputs still report that a repaint is needed.
    EXPECT_TRUE(a.shouldRepaint(b));
}

TEST(Preview, CentredInItsBoxSizedByTheWidth) {
    struct Case {
        QSizeF box;
        QPointF centre;
        double size;
    };
    // The emblem size is 0.8 × the box width (42 → 33.6, 100 → 80), and its centre is the box
    // centre.
    for (const Case& c : {Case{{42, 42}, {21, 21}, 33.6}, Case{{100, 50}, {50, 25}, 80.0}}) {
        RecordingDevice device;
        {
            QPainter canvas(&device);
            Preview("gold").paint(canvas, c.box);
        }
        ASSERT_EQ(device.ops().size(), 1u);  // one emblem, polished at full opacity
        const RecordedOp& op = device.ops()[0];
        // The single drawn image must be the very one emblemSprite returns for the whole layer at
        // these arguments, compared by cacheKey.
        EXPECT_EQ(op.imageKey, emblemSprite(EmblemLayer::whole, 2, c.size).image.cacheKey());
        EXPECT_EQ(op.transform.map(QPointF(0, 0)), c.centre);
        EXPECT_NEAR(op.scale(), c.size, 1e-9);
    }
}

TEST(Preview, RepaintsOnlyWhenTheThemeChanges) {
    // A preview needs repainting only when its theme differs from the old one.
    EXPECT_FALSE(Preview("rose").shouldRepaint(Preview("rose")));
    EXPECT_TRUE(Preview("rose").shouldRepaint(Preview("gold")));
}

}  // namespace
}  // namespace bexel
