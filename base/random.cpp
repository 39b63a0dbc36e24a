/*
 * Keeps one generator state for the process, which each draw advances and either reseeding call
 * overwrites whole. Until a reseed, every run draws the same sequence.
 */
#include "base/random.h"

#include <chrono>

namespace tovrin {
namespace {

// xoshiro256** : small, fast, and identical on every compiler, unlike the
// distributions of <random>.
struct Generator {
  uint64_t s[4];

  static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  void Seed(uint64_t seed) {
    // SplitMix advances `seed` through its reference, so the four words differ; an all-zero state
    // would make Next() return 0 forever.
    for (auto& v : s) v = SplitMix(seed);
  }
  // Needs k in 1..63: k = 0 would shift right by 64, which is undefined.
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t Next() {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }
};

Generator& TheGenerator() {
  static Generator g = [] {
    Generator fresh{};
    fresh.Seed(0x746f7672696eULL);
    return fresh;
  }();
  return g;
}

}  // namespace

int32_t Random(int32_t n) {
  // Leaves the sequence where it was, whereas n = 1 also gives 0 but uses up a draw.
  if (n <= 0) return 0;
  // Multiply-shift maps 32 random bits onto 0..n-1; its bias is below 2^-32·n.
  const uint64_t r = TheGenerator().Next() >> 32;
  // For r = 2^31 and n = 6 this gives 3.
  return static_cast<int32_t>((r * static_cast<uint64_t>(n)) >> 32);
}

void RandomizeFromClock() {
  static uint64_t counter = 0;
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  TheGenerator().Seed(static_cast<uint64_t>(now) ^ (++counter * 0x2545f4914f6cdd1dULL));
}

void RandomizeWithSeed(uint64_t seed) {
  TheGenerator().Seed(seed);
}

}  // namespace tovrin
