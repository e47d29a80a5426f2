#include "painter/bexel_painter.h"

#include <gtest/gtest.h>

#include <QPainterPath>

namespace bexel {
namespace {

TEST(BexelPath, PassesThroughTheBottomFlanksAndNotch) {
    const QPainterPath path = bexelPath();
    ASSERT_EQ(path.elementCount(), 1 + 4 * 3);  // move, then four cubics of three points each
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    const auto endOf = [&](int segment) { return QPointF(path.elementAt(3 * segment)); };
    EXPECT_EQ(endOf(0), QPointF(0, 0.48));
    EXPECT_EQ(endOf(1), QPointF(-0.49, -0.23));
    EXPECT_EQ(endOf(2), QPointF(0, -0.28));
    EXPECT_EQ(endOf(3), QPointF(0.49, -0.23));
    EXPECT_EQ(endOf(4), QPointF(0, 0.48));  // closed where it started
    // Clockwise on screen: bottom, left, top, right.
    EXPECT_LT(path.elementAt(1).x, 0);
}

TEST(BexelPath, IsItsOwnMirrorImage) {
    const QPainterPath path = bexelPath();
    const QPainterPath mirrored = QTransform::fromScale(-1, 1).map(path);
    // The mirror runs the other way round, so compare the areas the two enclose.
    EXPECT_TRUE(path.subtracted(mirrored).isEmpty());
    EXPECT_TRUE(mirrored.subtracted(path).isEmpty());
    for (double y : {-0.4, -0.2, 0.0, 0.3}) {
        for (double x : {0.1, 0.3, 0.45}) {
            EXPECT_EQ(path.contains(QPointF(x, y)), path.contains(QPointF(-x, y))) << x << "," << y;
        }
    }
}

TEST(BexelPath, ScaledFitsJustUnderTheSizeCentredNearTheCentre) {
    const double size = 104;
    const QRectF box = QTransform::fromScale(size, size).map(bexelPath()).boundingRect();
    EXPECT_LT(box.width(), size);
    EXPECT_GT(box.width(), 0.97 * size);
    EXPECT_LT(box.height(), size);
    EXPECT_GT(box.height(), 0.9 * size);
    EXPECT_NEAR(box.center().x(), 0, 1e-9);
    EXPECT_GT(box.center().y(), 0);  // a little below the centre
    EXPECT_LT(box.center().y(), 0.03 * size);
    EXPECT_NEAR(box.bottom(), 0.48 * size, 1e-9);
    EXPECT_LT(box.top(), -0.45 * size);
}

TEST(BexelColors, ExactNamesPickTheirPaletteEverythingElseIsRuby) {
    const std::array<QColor, 3> ruby{QColor(0xFFFFA1B0), QColor(0xFFEC365F), QColor(0xFF920E39)};
    const std::array<QColor, 3> rose{QColor(0xFFFFD1E5), QColor(0xFFF66CAA), QColor(0xFFB7256E)};
    const std::array<QColor, 3> gold{QColor(0xFFFFEFB9), QColor(0xFFF8BD54), QColor(0xFFB86A25)};
    struct Case {
        std::string_view theme;
        std::array<QColor, 3> palette;
    };
    for (const Case& c :
         {Case{"ruby", ruby}, Case{"rose", rose}, Case{"gold", gold}, Case{"Rose", ruby},
          Case{"GOLD", ruby}, Case{"", ruby}, Case{"emerald", ruby}, Case{"rose ", ruby}}) {
        EXPECT_EQ(bexelColors(c.theme), c.palette) << "theme \"" << c.theme << "\"";
    }
    for (const QColor& colour : bexelColors("gold")) EXPECT_EQ(colour.alpha(), 255);
}

}  // namespace
}  // namespace bexel
