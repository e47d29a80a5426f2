#pragma once

#include <cstdint>

namespace bexel {

// The generator behind a burst's particles: SplitMix64 (Steele, Lea and Flood, 2014; the
// reference code is Vigna's splitmix64.c), its 64-bit state starting at the beat's seed. A uniform
// number in [0, 1) is the top 53 bits of one output times 2^-53.
// Every device and every version must draw the same numbers from the same seed, or a beat would
// look different where it is received: never change this. Tests pin the first outputs.
class BurstRandom {
  public:
    explicit BurstRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  private:
    std::uint64_t state_;
};

}  // namespace bexel
