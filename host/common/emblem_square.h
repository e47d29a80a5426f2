#pragma once

#include "painter/geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace bexel {

// Where the emblem sits in the 440 x 440 window, in logical pixels: the same centre and hit square
// at which the app draws and hit-tests it.
namespace emblem_square {
inline constexpr double kCentreX = kEmblemCentreX;
inline constexpr double kCentreY = kEmblemCentreY;
inline constexpr double kHalfSidePerSize = kHitSquareFactor / 2;
inline constexpr double kDefaultSize = 104.0;
}  // namespace emblem_square

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// A rectangle of whole physical pixels, left/top inclusive.
struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// Whether a pointer at (x, y) logical pixels of the window is over the hit square; its edges count
// as inside.
bool InHitSquare(double x, double y, double emblemSize);

// The pixels whose centre-facing corner lies in the hit square, at `scale` physical pixels per
// logical pixel, clipped to a window of `windowWidth` x `windowHeight` physical pixels. Empty
// (zero width) for a size or scale that is not a positive finite number.
PhysicalRect HitSquarePixels(double emblemSize, double scale, std::int32_t windowWidth,
                             std::int32_t windowHeight);

// A double truncated toward zero, or nothing when it is not finite or does not fit 32 bits.
std::optional<std::int32_t> TruncateToPixel(double value);

// For restoring a window position: the physical corner (x, y) x scale and the point where the
// emblem's centre then lies, or nothing when a coordinate is not a usable number.
struct RestoreTarget {
    PhysicalPoint corner;
    PhysicalPoint emblemCentre;
};
std::optional<RestoreTarget> RestoreTargetFor(double x, double y, double scale);

// A monitor as the UI toolkit maps it: its top-left corner is the same point in logical and
// physical pixels, and logical lengths on it are physical ones divided by its scale.
struct MonitorLayout {
    PhysicalRect bounds;  // physical pixels
    double scale = 1.0;   // physical pixels per logical pixel
};

// For restoring a position stored in the toolkit's logical coordinates (x, y the window's corner)
// on monitors of their own scales: the monitor whose logical area holds the emblem's centre maps
// the corner and the centre to physical pixels, rounded as the toolkit rounds. Nothing when the
// centre is on no monitor or a coordinate is not a usable number.
std::optional<RestoreTarget> RestoreTargetOn(double x, double y,
                                             const std::vector<MonitorLayout>& monitors);

// Whether a full-screen window over `area` (physical pixels) is in front on the monitor that holds
// the emblem. A full-screen window covers its monitor (or the monitors it spans) whole, so it is
// exactly when it covers the emblem's centre.
bool CoversEmblem(const PhysicalRect& area, PhysicalPoint emblemCentre);

}  // namespace bexel
