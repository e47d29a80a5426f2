#pragma once

// Placement of the emblem in its window, in logical pixels (origin top left, y downward).
// Qt-free so the host's hit testing can share it.

namespace bexel {

inline constexpr double kWindowSide = 440.0;

// Centre of the main emblem, the hit square and the origin of the particle paths.
inline constexpr double kEmblemCentreX = 220.0;
inline constexpr double kEmblemCentreY = 302.0;

// The clickable square is centred on the emblem, its side this factor times the emblem size.
inline constexpr double kHitSquareFactor = 1.16;

// Particles start this far above the emblem centre.
inline constexpr double kLaunchHeight = 30.0;

// A burst is painted while its age lies in [0, kBurstSeconds].
inline constexpr double kBurstSeconds = 2.5;

}  // namespace bexel
