/*
 * Turns the emblem's logical geometry into physical pixels: a pointer test against the hit square,
 * the whole pixels of that square as an input region, and the physical corner and emblem centre
 * for restoring a stored position with one scale or per monitor. TruncateToPixel guards each
 * scaled double on its way to 32 bits, so an unusable position gives no target. CoversEmblem tests
 * a full-screen window's area against the centre that restoring or placement produced.
 */
#include "emblem_square.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bexel {

bool InHitSquare(double x, double y, double emblemSize) {
    const double h = emblem_square::kHalfSidePerSize * emblemSize;
    const double dx = x - emblem_square::kCentreX;
    const double dy = y - emblem_square::kCentreY;
    return -h <= dx && dx <= h && -h <= dy && dy <= h;
}

std::optional<std::int32_t> TruncateToPixel(double value) {
    // Converting NaN, an infinity or a value outside the int32 range to int32 is undefined, so
    // these are refused first. The trunc comes before the range test, so 2147483647.9 truncates to
    // the maximum and still fits.
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < std::numeric_limits<std::int32_t>::min() ||
        t > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(t);
}

PhysicalRect HitSquarePixels(double emblemSize, double scale, std::int32_t windowWidth,
                             std::int32_t windowHeight) {
    // The negated comparisons reject NaN as well as zero and negatives.
    if (!(emblemSize > 0) || !(scale > 0) || !std::isfinite(emblemSize * scale)) return {};
    const double h = emblem_square::kHalfSidePerSize * emblemSize;
    // Pixel p covers [p, p + 1); it takes input when its position p is inside the square.
    const double left = std::ceil((emblem_square::kCentreX - h) * scale);
    const double top = std::ceil((emblem_square::kCentreY - h) * scale);
    // Left and top round up, and right and bottom round down, so a pixel counts only when its
    // position is inside the square. The +1 below makes the far edge exclusive. For example, edges
    // at 10.5 and 20.5 take pixels 11 through 20: x0 is 11, x1 is 21 and the width is 10.
    const double right = std::floor((emblem_square::kCentreX + h) * scale);
    const double bottom = std::floor((emblem_square::kCentreY + h) * scale);
    // Clamping keeps every value inside int32 before the casts. A square wholly outside the window
    // leaves x1 <= x0 and returns the empty rectangle.
    const double x0 = std::clamp(left, 0.0, double(windowWidth));
    const double y0 = std::clamp(top, 0.0, double(windowHeight));
    const double x1 = std::clamp(right + 1, 0.0, double(windowWidth));
    const double y1 = std::clamp(bottom + 1, 0.0, double(windowHeight));
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
            static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

std::optional<RestoreTarget> RestoreTargetFor(double x, double y, double scale) {
    auto cornerX = TruncateToPixel(x * scale);
    auto cornerY = TruncateToPixel(y * scale);
    auto centreX = TruncateToPixel((x + emblem_square::kCentreX) * scale);
    auto centreY = TruncateToPixel((y + emblem_square::kCentreY) * scale);
    if (!cornerX || !cornerY || !centreX || !centreY) return std::nullopt;
    return RestoreTarget{{*cornerX, *cornerY}, {*centreX, *centreY}};
}

std::optional<RestoreTarget> RestoreTargetOn(double x, double y,
                                             const std::vector<MonitorLayout>& monitors) {
    const double centreX = x + emblem_square::kCentreX;
    const double centreY = y + emblem_square::kCentreY;
    for (const MonitorLayout& monitor : monitors) {
        if (!(monitor.scale > 0)) continue;
        const double left = monitor.bounds.x;
        const double top = monitor.bounds.y;
        // The right and bottom edges are exclusive, so a centre exactly on a shared boundary
        // belongs to the monitor to its right or below.
        const bool holdsCentre =
            centreX >= left && centreX < left + monitor.bounds.width / monitor.scale &&
            centreY >= top && centreY < top + monitor.bounds.height / monitor.scale;
        if (!holdsCentre) continue;
        // Scales only the offset from the monitor's corner, which is the same point in both units,
        // then rounds. For example, with left 1920 and scale 2, logical 2000 gives 1920 + 80 * 2 =
        // 2080.
        const auto physical = [&](double logical, double origin) {
            return TruncateToPixel(std::round(origin + (logical - origin) * monitor.scale));
        };
        auto cornerX = physical(x, left);
        auto cornerY = physical(y, top);
        auto physicalCentreX = physical(centreX, left);
        auto physicalCentreY = physical(centreY, top);
        // The first monitor holding the centre decides, and a failed conversion there ends the
        // search.
        if (!cornerX || !cornerY || !physicalCentreX || !physicalCentreY) return std::nullopt;
        return RestoreTarget{{*cornerX, *cornerY}, {*physicalCentreX, *physicalCentreY}};
    }
    return std::nullopt;
}

bool CoversEmblem(const PhysicalRect& area, PhysicalPoint emblemCentre) {
    // In 64 bits: the far edges of a rectangle near the end of the range overflow 32.
    const std::int64_t right = std::int64_t{area.x} + area.width;
    const std::int64_t bottom = std::int64_t{area.y} + area.height;
    return emblemCentre.x >= area.x && emblemCentre.x < right && emblemCentre.y >= area.y &&
           emblemCentre.y < bottom;
}

}  // namespace bexel
