/*
 * Checks the emblem outline from bexelPath and the theme palettes from bexelColors. It pins the
 * path's exact element list and its left-right symmetry, and its extent once scaled to a pixel
 * size. It also pins which theme names choose which three-colour palette. The tests read only
 * returned values, so any change to the outline or the colours must show up here.
 */
#include "painter/bexel_painter.h"

#include <gtest/gtest.h>

#include <QPainterPath>

namespace bexel {
namespace {

TEST(BexelPath, HasTheThirteenPointsOfTheOutline) {
    // The start point, then each cubic's first control point, second control point and end point.
    const QPointF points[] = {
        {0, 0.48},                                       // move to
        {-0.12, 0.34},  {-0.53, 0.04},  {-0.49, -0.23},  // lower left flank
        {-0.46, -0.50}, {-0.12, -0.54}, {0, -0.28},      // left lobe into the notch
        {0.12, -0.54},  {0.46, -0.50},  {0.49, -0.23},   // right lobe
        {0.53, 0.04},   {0.12, 0.34},   {0, 0.48},       // lower right flank
    };
    const QPainterPath path = bexelPath();
    // Thirteen elements are one move plus four cubics of three elements each (1 + 4 × 3).
    ASSERT_EQ(path.elementCount(), 13);
    for (int i = 0; i < 13; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        EXPECT_DOUBLE_EQ(element.x, points[i].x()) << i;
        EXPECT_DOUBLE_EQ(element.y, points[i].y()) << i;
        // Qt stores each cubic as a CurveToElement holding the first control point, followed by
        // two CurveToDataElement entries. So indices 1, 4, 7 and 10 are CurveTo and every other
        // index after 0 is data.
        const auto type = i == 0       ? QPainterPath::MoveToElement
                          : i % 3 == 1 ? QPainterPath::CurveToElement
                                       : QPainterPath::CurveToDataElement;
        EXPECT_EQ(element.type, type) << i;
    }
}

TEST(BexelPath, IsItsOwnMirrorImage) {
    const QPainterPath path = bexelPath();
    // Scaling x by -1 mirrors the outline about the vertical line x = 0, which is the axis the
    // outline is built around.
    const QPainterPath mirrored = QTransform::fromScale(-1, 1).map(path);
    // The mirror runs the other way round, so compare the areas the two enclose.
    EXPECT_TRUE(path.subtracted(mirrored).isEmpty());
    EXPECT_TRUE(mirrored.subtracted(path).isEmpty());
    for (double y : {-0.4, -0.2, 0.0, 0.3}) {
        for (double x : {0.1, 0.3, 0.45}) {
            // The fill test must agree at x and -x, whether the sample point lies inside or
            // outside the outline.
            EXPECT_EQ(path.contains(QPointF(x, y)), path.contains(QPointF(-x, y))) << x << "," << y;
        }
    }
}

TEST(BexelPath, ScaledFitsJustUnderTheSizeCentredNearTheCentre) {
    const double size = 104;
    // Scaling by 104 turns the unit outline into pixels, so the bounds below are fractions of the
    // emblem's pixel size.
    const QRectF box = QTransform::fromScale(size, size).map(bexelPath()).boundingRect();
    EXPECT_LT(box.width(), size);
    EXPECT_GT(box.width(), 0.97 * size);
    EXPECT_LT(box.height(), size);
    EXPECT_GT(box.height(), 0.9 * size);
    EXPECT_NEAR(box.center().x(), 0, 1e-9);
    // The top reaches just past -0.45 and the bottom sits at 0.48, so the box centre is slightly
    // positive, that is, below the origin in Qt's downward y.
    EXPECT_GT(box.center().y(), 0);  // a little below the centre
    EXPECT_LT(box.center().y(), 0.03 * size);
    // The start and end point (0, 0.48) is the lowest point of the outline, so the bottom is
    // exactly 0.48 × 104 = 49.92.
    EXPECT_NEAR(box.bottom(), 0.48 * size, 1e-9);
    EXPECT_LT(box.top(), -0.45 * size);
}

// Theme names match exactly. A different case ("Rose", "GOLD"), a trailing space, the empty string
// or an unknown name all fall back to the ruby palette.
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
    // Every colour of the gold palette must be fully opaque.
    for (const QColor& colour : bexelColors("gold")) EXPECT_EQ(colour.alpha(), 255);
}

}  // namespace
}  // namespace bexel
