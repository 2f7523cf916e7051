// The grid's choices: each cell's ChosenMarkt, one grid row per line, comma-separated.
#pragma once

#include <string>

#include "steer/world.h"

namespace orvalis {

std::string CellsText(const TWorld& world);

}  // namespace orvalis
