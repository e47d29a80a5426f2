/*
 * Pins the seeded particle motion of a burst, so that every device drawing the same seed paints
 * the same burst. BurstRandom gives 64-bit outputs and uniforms in [0, 1). forEachParticle takes
 * six uniforms from the burst's seed for each of its 30 particles, in index order. It passes them
 * to particleAt, which returns a particle's look at an age, or nothing once that particle's life
 * is over. burstIntensity and BexelPainter::isLive share a window of ages from 0 to 2.5 s.
 */
#include "painter/burst_motion.h"
#include "painter/bexel_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace bexel {
namespace {

// The event's first field stays empty; the tests below vary only the seed, the theme and the start
// time.
Burst burst(std::int64_t seed, double start, std::string theme = "ruby") {
    return {BexelEvent{"", std::move(theme), seed}, start};
}

TEST(BurstRandom, MatchesTheReferenceSplitMix64) {
    // Seed 0: the first outputs of Vigna's splitmix64.c.
    BurstRandom zero(0);
    // Three successive outputs from one generator follow its state from call to call; a fresh
    // generator seeded with 1 checks the seeding.
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(zero.next(), 0x06C45D188009454Full);
    EXPECT_EQ(BurstRandom(1).next(), 0x910A2DEC89025CC1ull);
}

TEST(BurstRandom, UniformNumbersArePinnedForBeatSeeds) {
    // Every device draws these from these seeds; a change here changes every burst.
    struct Case {
        std::uint64_t seed;
        std::array<double, 3> first;
    };
    const Case cases[] = {
        {0, {0.88331080821364261, 0.43152799704850997, 0.026433771592597743}},
        {1, {0.5665615751722809, 0.74578175726270113, 0.97100275358679622}},
        {2147483647, {0.38272420460098389, 0.037024936550063448, 0.39536859012550651}},
    };
    for (const Case& c : cases) {
        BurstRandom random(c.seed);
        // Three uniforms in a row per seed, so a change in how uniform() maps an output, or in how
        // many outputs it takes, shows here.
        for (double expected : c.first) {
            const double u = random.uniform();
            EXPECT_DOUBLE_EQ(u, expected) << "seed " << c.seed;
            EXPECT_GE(u, 0.0);
            EXPECT_LT(u, 1.0);
        }
    }
}

TEST(ParticleAt, WorkedParticle) {
    // All draws at 0.5 give a life of 1.8 s and a base size of 18.5, the same 9 + 19 · u base the
    // fade-in test uses with u = 0.7.
    const ParticleDraws u{0.5, 0.5, 0.5, 0.5, 0.5, 0.0};
    const auto p = particleAt(1, u, 0.5, "ruby");
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->centre.x(), 220 + 3.5 * std::sin(1.5));
    // Worked: 272 − 46.25 + 3.5 = 229.25, so at age 0.5 the particle is 42.75 px above the launch
    // point.
    EXPECT_DOUBLE_EQ(p->centre.y(), 272 - 92.5 * 0.5 + 14 * 0.25);
    EXPECT_DOUBLE_EQ(p->angle, 0.0);
    // At age 0.5 the growth factor is 0.6 + 0.4 · sin(0.873) ≈ 0.906, so size ≈ 16.77; opacity is
    // (1 − 0.5/1.8)^0.6 ≈ 0.823.
    EXPECT_DOUBLE_EQ(p->size, 18.5 * (0.6 + 0.4 * std::sin(std::numbers::pi * 0.5 / 1.8)));
    EXPECT_DOUBLE_EQ(p->opacity, std::pow(1 - 0.5 / 1.8, 0.6));
    // Life 1.8: alive at 1.8, gone just after.
    EXPECT_TRUE(particleAt(1, u, 1.8, "ruby"));
    // The end of a life is inclusive: at exactly 1.8 the particle is still returned, a
    // ten-thousandth later it is not.
    EXPECT_FALSE(particleAt(1, u, 1.8001, "ruby"));
}

// Computed by hand from the formulas and the generator's numbers for these seeds: they pin the
// rise, drift, weave, spin, phase and size formulas and the order of the draws.
TEST(ForEachParticle, ParticlesOfPinnedSeeds) {
    struct Case {
        std::int64_t seed;
        int j;
        double age;
        double x, y, angle, size, opacity;
    };
    const Case cases[] = {
        {0, 0, 0.5, 214.65151642179723, 211.04273660985197, -0.39365330843278756, 26.63660885354021,
         0.75285873074310061},
        {1, 1, 1.0, 226.13564246130497, 157.65187475740356, -0.19171566189954858,
         23.284967097160823, 0.55007110153868366},
        {2147483647, 3, 0.25, 217.84512388756642, 246.63158837521115, 0.21839059135548655,
         16.712294374321708, 0.92859189321874558},
        {1337, 29, 1.2, 257.99486796870264, 198.54289439404019, -0.24382296689940608,
         18.347200697180895, 0.38264823382562635},
    };
    for (const Case& c : cases) {
        // Every life is at least 1.3 s, so at these ages the j-th particle painted is particle j.
        std::vector<ParticleLook> painted;
        // The burst starts at 2.0 and is seen at 2.0 + age, so only the age enters the pinned
        // values.
        forEachParticle({burst(c.seed, 2.0)}, 2.0 + c.age,
                        [&](const ParticleLook& p) { painted.push_back(p); });
        ASSERT_EQ(painted.size(), 30u) << c.seed;
        const ParticleLook& p = painted[static_cast<std::size_t>(c.j)];
        EXPECT_NEAR(p.centre.x(), c.x, 1e-9) << c.seed;
        EXPECT_NEAR(p.centre.y(), c.y, 1e-9) << c.seed;
        EXPECT_NEAR(p.angle, c.angle, 1e-12) << c.seed;
        EXPECT_NEAR(p.size, c.size, 1e-9) << c.seed;
        EXPECT_NEAR(p.opacity, c.opacity, 1e-12) << c.seed;
    }
}

TEST(ParticleAt, StartsInvisibleAtTheLaunchPointAndFadesInOverANinthOfASecond) {
    const ParticleDraws u{0.3, 0.9, 0.2, 0.7, 0.1, 0.6};
    const auto start = particleAt(2, u, 0.0, "ruby");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->centre, QPointF(220, 272));
    EXPECT_DOUBLE_EQ(start->opacity, 0.0);
    // Size 0.6 · (9 + 19 · 0.7) = 13.38: at age 0 the growth term sin(0) leaves only its 0.6
    // floor.
    EXPECT_DOUBLE_EQ(start->size, 0.6 * (9 + 19 * 0.7));
    const auto early = particleAt(2, u, 0.05, "ruby");
    // These draws give a life of 1.5 s; at 0.05 s the fade-in has reached 0.05 · 9 = 0.45 of the
    // (1 − age/life)^0.6 opacity.
    EXPECT_NEAR(early->opacity, 0.45 * std::pow(1 - 0.05 / 1.5, 0.6), 1e-12);
}

TEST(ParticleAt, ThemeAndPolishByIndex) {
    const ParticleDraws u{0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    int gold = 0, goldPolished = 0, rose = 0, own = 0, sparkles = 0;
    for (int j = 0; j < kParticlesPerBurst; ++j) {
        // Equal draws for every index, so the counts below come from the index and the burst's
        // theme alone.
        const auto p = particleAt(j, u, 0.4, "emerald");
        ASSERT_TRUE(p);
        sparkles += p->sparkle;
        if (p->theme == "gold") {
            ++gold;
            goldPolished += p->polished;
            EXPECT_EQ(p->polished, j == 0 || j == 15) << j;
            EXPECT_TRUE(p->sparkle) << j;
        } else if (p->theme == "rose") {
            ++rose;
            EXPECT_TRUE(p->polished) << j;
            // Rose takes the multiples of 3 that gold does not: of the ten from 0 to 27, indices 0
            // and 15 are gold, leaving 8.
            EXPECT_EQ(j % 3, 0) << j;
        } else {
            ++own;
            EXPECT_EQ(p->theme, "emerald");
            EXPECT_FALSE(p->polished) << j;
            EXPECT_FALSE(p->sparkle) << j;
        }
    }
    EXPECT_EQ(gold, 6);
    EXPECT_EQ(goldPolished, 2);
    EXPECT_EQ(rose, 8);
    EXPECT_EQ(own, 16);
    // 6 + 8 + 16 = 30, so each particle has exactly one theme, and the 6 sparkles are the 6 gold
    // particles.
    EXPECT_EQ(sparkles, 6);
}

TEST(ForEachParticle, DeadParticlesStillDrawSoTheOthersKeepTheirNumbers) {
    const std::int64_t seed = 424242;
    const double age = 1.9;  // some lives (1.3 to 2.3 s) are over, some not
    BurstRandom random(seed);
    std::vector<ParticleLook> expected;
    for (int j = 0; j < kParticlesPerBurst; ++j) {
        ParticleDraws u;
        // Six uniforms are taken for every index, alive or not; forEachParticle must take the same
        // sequence for the painted particles to match.
        for (double& d : u) d = random.uniform();
        if (auto p = particleAt(j, u, age, "rose")) expected.push_back(*p);
    }
    // Together these bounds make sure the chosen age kills some particles and spares others, so
    // the skipping is exercised.
    ASSERT_GT(expected.size(), 0u);
    ASSERT_LT(expected.size(), 30u);

    std::vector<ParticleLook> seen;
    forEachParticle({burst(seed, 0.0, "rose")}, age,
                    [&](const ParticleLook& p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].centre, expected[i].centre);
        EXPECT_EQ(seen[i].size, expected[i].size);
    }
}

TEST(ForEachParticle, SameSeedAndAgeGiveTheSameBurstWhateverTheStart) {
    std::vector<QPointF> first, second;
    forEachParticle({burst(99, 1.0)}, 1.7,
                    [&](const ParticleLook& p) { first.push_back(p.centre); });
    forEachParticle({burst(99, 500.0)}, 500.7,
                    [&](const ParticleLook& p) { second.push_back(p.centre); });
    EXPECT_EQ(first.size(), 30u);
    EXPECT_EQ(first, second);
}

TEST(BurstWindow, LiveFromAgeZeroToTwoAndAHalfInclusive) {
    struct Case {
        double age;
        bool live;
    };
    for (const Case& c : {Case{-0.001, false}, Case{0.0, true}, Case{1.0, true}, Case{2.5, true},
                          Case{2.5000001, false}}) {
        const Burst b = burst(7, 3.0);
        EXPECT_EQ(BexelPainter::isLive(b, 3.0 + c.age), c.live) << c.age;
        const double e = burstIntensity({b}, 3.0 + c.age);
        // While live the intensity is exp(−5 · age): 1 at age 0, about 0.0067 at 1.0 and about
        // 3.7e-6 at 2.5; outside the window it is 0.
        EXPECT_DOUBLE_EQ(e, c.live ? std::exp(-5 * c.age) : 0.0) << c.age;
        int particles = 0;
        forEachParticle({b}, 3.0 + c.age, [&](const ParticleLook&) { ++particles; });
        if (!c.live) {
            EXPECT_EQ(particles, 0) << c.age;
        }
    }
    // Exactly at 2.5 the burst still adds to e, though every particle's life is over.
    EXPECT_GT(burstIntensity({burst(7, 0.0)}, 2.5), 0.0);
}

TEST(BurstIntensity, IsTheLargestEnvelopeNotTheSum) {
    const std::vector<Burst> two{burst(1, 0.0), burst(2, 0.3)};
    // Ages 0.5 and 0.2 give exp(−2.5) ≈ 0.082 and exp(−1) ≈ 0.368; the result is the larger one,
    // not their sum ≈ 0.450.
    EXPECT_DOUBLE_EQ(burstIntensity(two, 0.5), std::exp(-5 * 0.2));
    EXPECT_DOUBLE_EQ(burstIntensity({}, 0.5), 0.0);
    // A burst that has not started yet adds nothing.
    EXPECT_DOUBLE_EQ(burstIntensity({burst(1, 0.0), burst(2, 0.9)}, 0.5), std::exp(-2.5));
}

}  // namespace
}  // namespace bexel
