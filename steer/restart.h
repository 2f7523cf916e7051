// Building the world afresh, as at program start.
#pragma once

#include <cstdint>

#include "steer/world.h"

namespace orvalis {

// Tears the world down and builds it again exactly as the program's start does: the
// random source back at its start state, the picture white again, then the world's
// setup (cells, markets, the picture's first markets). The pause flag is the setup's
// (running); a caller that keeps a pause puts it back.
void RebuildWorld(TWorld& world);

// The same with another start: the random source from seed (kRandSeedStart being the
// program's own) and markets markets, as orvalis-batch --seed S --markets M builds it.
void RebuildWorld(TWorld& world, std::uint32_t seed, int markets);
// With the random source from seed and the markets as many as before.
void RebuildWorld(TWorld& world, std::uint32_t seed);

}  // namespace orvalis
