// Building the world afresh, as at program start.
#pragma once

#include <cstdint>

#include "steer/world.h"

namespace orvalis {

// Tears the world down and builds it again with markets markets exactly as the
// program's start does: the picture white again, then the world's setup (cells,
// markets, the picture's first markets), drawn from the random source as it stands
// (a run's Restart sets it to the seed first, as orvalis-batch --seed S --markets M
// builds the world). The pause flag is the setup's (running); a caller that keeps a
// pause puts it back.
void RebuildWorld(TWorld& world, int markets);

}  // namespace orvalis
