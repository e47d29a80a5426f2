/*
 * The emblem's outline, in emblem units centred on the origin, and the three colours of each
 * theme's palette.
 */
#include "painter/bexel_painter.h"

namespace bexel {

// Four cubics, mirrored about x = 0, run from the bottom point (0, 0.48) up the left side to the
// notch at (0, −0.28) and back down the right; the outline spans about ±0.5 in both axes.
QPainterPath bexelPath() {
    QPainterPath path({0, 0.48});
    path.cubicTo({-0.12, 0.34}, {-0.53, 0.04}, {-0.49, -0.23});
    path.cubicTo({-0.46, -0.50}, {-0.12, -0.54}, {0, -0.28});
    path.cubicTo({0.12, -0.54}, {0.46, -0.50}, {0.49, -0.23});
    path.cubicTo({0.53, 0.04}, {0.12, 0.34}, {0, 0.48});
    path.closeSubpath();
    return path;
}

// Colours run lightest to darkest; any name but rose or gold falls through to ruby.
std::array<QColor, 3> bexelColors(std::string_view theme) {
    if (theme == "rose") return {QColor(0xFFFFD1E5), QColor(0xFFF66CAA), QColor(0xFFB7256E)};
    if (theme == "gold") return {QColor(0xFFFFEFB9), QColor(0xFFF8BD54), QColor(0xFFB86A25)};
    return {QColor(0xFFFFA1B0), QColor(0xFFEC365F), QColor(0xFF920E39)};
}

}  // namespace bexel
