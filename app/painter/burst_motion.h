#pragma once

#include "painter/burst.h"
#include "painter/burst_random.h"
#include "painter/geometry.h"

#include <QPointF>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

// The burst animation as plain arithmetic, shared by painting and by the repaint bounds.

namespace bexel {

inline constexpr int kParticlesPerBurst = 30;

// The six uniform numbers u1..u6 a particle draws, in draw order.
using ParticleDraws = std::array<double, 6>;

// One particle's emblem in one frame, in window coordinates.
struct ParticleLook {
    QPointF centre;
    double angle = 0.0;  // radians, clockwise on screen
    double size = 0.0;   // pixels per emblem unit
    double opacity = 0.0;
    std::string_view theme;  // "gold", "rose" or the event's theme
    bool polished = false;
    bool sparkle = false;  // a plus sign at centre + (12, -13)
};

// Particle j of a burst at `age` seconds, or nothing once the particle has outlived its life.
std::optional<ParticleLook> particleAt(int j, const ParticleDraws& u, double age,
                                       std::string_view eventTheme);

// The burst intensity e: the largest exp(-5 age) over the live bursts, 0 when none is live.
double burstIntensity(const std::vector<Burst>& bursts, double clock);

// Calls visit(const ParticleLook&) for every particle painted at `clock`, in paint order: bursts
// oldest first, particles j = 0..29. A fresh generator per burst, so the numbers depend only on
// the seed.
template <typename Visit>
void forEachParticle(const std::vector<Burst>& bursts, double clock, Visit&& visit) {
    for (const Burst& burst : bursts) {
        const double age = clock - burst.start;
        if (age < 0.0 || age > kBurstSeconds) continue;
        BurstRandom random(static_cast<std::uint64_t>(burst.event.seed));
        for (int j = 0; j < kParticlesPerBurst; ++j) {
            ParticleDraws u;
            // All six are drawn even for a particle that is gone, so the others keep their numbers.
            for (double& draw : u) draw = random.uniform();
            if (const auto particle = particleAt(j, u, age, burst.event.theme)) visit(*particle);
        }
    }
}

}  // namespace bexel
