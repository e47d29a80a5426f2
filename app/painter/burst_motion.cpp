/*
 * Computes the look of a burst's particles from six uniform draws and the particle's age. It also
 * computes the burst intensity as the strongest exponential decay among the live bursts.
 */
#include "painter/burst_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bexel {

std::optional<ParticleLook> particleAt(int j, const ParticleDraws& u, double age,
                                       std::string_view eventTheme) {
    // The draws set rise speed 45..140 px/s, sideways drift -57.5..57.5 px/s, life 1.3..2.3 s,
    // base size 9..28 px, spin -1..1 rad/s and phase 0..2π.
    const double riseSpeed = 45.0 + 95.0 * u[0];
    const double driftSpeed = 115.0 * (u[1] - 0.5);
    const double life = 1.3 + u[2];
    const double baseSize = 9.0 + 19.0 * u[3];
    const double spin = 2.0 * (u[4] - 0.5);
    const double phase = 2.0 * std::numbers::pi * u[5];
    // With u[2] = 0.2 the life is 1.5 s, and from age 1.5 s on the particle is gone.
    if (age > life) return std::nullopt;

    // Fades in over the first 1/9 s; the fade out reaches 0 exactly at the end of its life.
    const double fadeIn = std::min(9.0 * age, 1.0);
    const double fadeOut = std::pow(1.0 - age / life, 0.6);

    ParticleLook look;
    look.opacity = std::clamp(fadeIn * fadeOut, 0.0, 1.0);
    look.centre = {kEmblemCentreX + driftSpeed * age + 7.0 * age * std::sin(phase + 3.0 * age),
                   kEmblemCentreY - kLaunchHeight - riseSpeed * age + 14.0 * age * age};
    look.size = baseSize * (0.6 + 0.4 * std::sin(std::numbers::pi * age / life));
    look.angle = spin * age;
    // Of j = 0..29, the multiples of 5 are gold sparkles, polished only at 0 and 15; other
    // multiples of 3 are rose.
    if (j % 5 == 0) {
        look.theme = "gold";
        look.polished = j % 3 == 0;
        look.sparkle = true;
    } else if (j % 3 == 0) {
        look.theme = "rose";
        look.polished = true;
    } else {
        look.theme = eventTheme;
    }
    return look;
}

double burstIntensity(const std::vector<Burst>& bursts, double clock) {
    double e = 0.0;
    for (const Burst& burst : bursts) {
        const double age = clock - burst.start;
        // Only live bursts count: at age 0 e is 1, at age 0.2 s it is about 0.37.
        if (age < 0.0 || age > kBurstSeconds) continue;
        e = std::max(e, std::exp(-5.0 * age));
    }
    return e;
}

}  // namespace bexel
