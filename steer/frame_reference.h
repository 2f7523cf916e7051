// The reference frame, the frame written the plain way: every cell sizes and refills its distances one
// by one, draws its square through the canvas, and every cost is evaluated in
// extended precision one after the other. It is the yardstick of the fast frame:
// tests compare the two bit for bit and the benchmarks time both.
#pragma once

#include "steer/world.h"

namespace orvalis {

// One whole frame as TWorld::ApplicationEvents1Idle runs it, by the reference route.
// The markets move by the world's own MoveMarkts.
void ReferenceFrame(TWorld& world, bool& Done);

// The cells' squares redrawn with their distances refilled, and the cells given
// their cheapest markets, the markets counted and priced: each on the world's
// present state.
void ReferenceRedrawCells(TWorld& world, TCanvas& canvas);
void ReferenceAssignCells(TWorld& world);

}  // namespace orvalis
