// The process-wide pseudo-random generator.
//
// Every random decision of the program (shred and speckle patterns, random
// squares, picture order, style choice, random placement, music order) draws
// from this one generator, so a run seeded with a fixed value is reproducible.
//
// REQUIRES: called from one thread at a time (the main thread in the program).
// Drawing is on the hot path of the random styles (thousands of draws per
// frame), so it takes no lock.
#pragma once

#include <cstdint>

namespace tovrin {

// A uniform integer in 0..n-1; 0 when n <= 0.
int32_t Random(int32_t n);

// Reseeds from the clock (and a per-call counter, so two reseeds in the same
// clock tick still differ).
void RandomizeFromClock();

// Reseeds with a fixed value, for tests and tools.
void RandomizeWithSeed(uint64_t seed);

}  // namespace tovrin
